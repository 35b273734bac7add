// The baseline of the start-up benchmark: a program that only configures the same
// Boost.Log file and console sinks as the launcher and writes the same three lines.
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/trivial.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/log/utility/setup/console.hpp>
#include <boost/log/utility/setup/file.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>
#include <cstdlib>
#include <iostream>
#include <string>

namespace logging = boost::log;
namespace keywords = boost::log::keywords;

// The function-level try covers the whole body, so a std::exception from setting up the sinks or
// writing a line goes to standard error and gives exit status 1.
int main(int argc, char** argv) try {
    const char* drive = std::getenv("TELLVANLAUNCHER_DRIVE_C");
    // With the variable set to /tmp/c the prefix is /tmp/c/Quillon/logs/launcher; without it the
    // path starts at the root.
    const std::string prefix = std::string(drive ? drive : "/") + "/Quillon/logs/launcher";
    // This must come before the file sink is added: its format string is parsed there, and
    // %Severity% needs this factory to print the trivial levels by name.
    logging::register_simple_formatter_factory<logging::trivial::severity_level, char>("Severity");
    // A new file begins after 10485760 bytes (10 MiB) or at midnight, whichever comes first.
    logging::add_file_log(keywords::file_name = prefix + "-%Y-%m-%d_%H-%M-%S.log", keywords::rotation_size = 10485760,
                          keywords::time_based_rotation = logging::sinks::file::rotation_at_time_point(0, 0, 0),
                          keywords::format = "[%TimeStamp%] %Severity% %Message%\r",
                          keywords::open_mode = std::ios_base::out | std::ios_base::app);
    logging::add_console_log(std::cout, keywords::format = "%Message%");
    // The filter sits on the core, so it applies to both sinks.
    logging::core::get()->set_filter(logging::trivial::severity >= logging::trivial::info);
    // This supplies the TimeStamp attribute that the file format prints.
    logging::add_common_attributes();

    std::string command = argv[0];
    for (int i = 1; i < argc; ++i) command += std::string(" ") + argv[i];
    BOOST_LOG_TRIVIAL(info) << "QuillonLauncher v." TELLVANLAUNCHER_VERSION
                               " starting on Windows version unknown through command ["
                            << command << "]";
    BOOST_LOG_TRIVIAL(info) << "Tellvan path in args is detected at []";
    BOOST_LOG_TRIVIAL(info) << "QuillonLauncher was ran in repetition. Ignoring this launch and exiting now...";
    return 0;
} catch (const std::exception& failure) {
    std::cerr << failure.what() << "\n";
    return 1;
}
