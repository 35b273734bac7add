/*
 * Sets up the sinks of the process-wide Boost.Log core, and each sink carries its own format,
 * filter and failure handling. Init first installs what the sinks rely on (the severity formatter,
 * the core's exception handler, the end-of-record reports), then adds the file, console and
 * debugger sinks, and the syslog sink only on request. Failures of the file and syslog sinks are
 * reported once through failure_reports on the other sinks, while those of the console and
 * debugger sinks are dropped.
 */
#include "logging/log_config.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/syslog_backend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/trivial.hpp>
#include <boost/log/utility/exception_handler.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/log/utility/setup/console.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>
#include <iostream>
#include <memory>
#include <optional>

#include "build_settings.h"
#include "logging/debug_output_backend.h"
#include "logging/failure_reports.h"
#include "logging/narrow.h"
#include "logging/text_mode_file_backend.h"
#include "platform/result.h"
#include "platform/system.h"

namespace logging = boost::log;
namespace sinks = boost::log::sinks;
namespace keywords = boost::log::keywords;
namespace expr = boost::log::expressions;
using boost::log::trivial::severity_level;

namespace {

// 10 * 1024 * 1024 = 10485760, compared by the file backend with its count of characters, which
// leaves out the carriage returns it adds.
constexpr std::uintmax_t kRotationSize = std::uintmax_t{10} * 1024 * 1024;
constexpr const char* kFileFormat = "[%TimeStamp%] %Severity% %Message%";
constexpr const char* kConsoleFormat = "%Message%";
// Filled in the order version, serial number, severity, message: version 1.2 and serial AB give
// "TellvanLauncher-1.2-AB: info - text".
constexpr const char* kSyslogFormat = "TellvanLauncher-%1%-%2%: %3% - %4%";

void AddFileSink(const std::wstring& logFilePrefix) {
    if (!platform::ToNativePath(logFilePrefix)) return;  // a drive with no place on this machine: no file
    // A run that opens the same name within the same second appends to its own user's file.
    auto backend = boost::make_shared<TextModeFileBackend>(logFilePrefix, kRotationSize,
                                                           sinks::file::rotation_at_time_point(0, 0, 0));
    auto sink = boost::make_shared<sinks::synchronous_sink<TextModeFileBackend>>(backend);
    // The format is parsed here, at run time, so the "Severity" formatter has to be registered
    // before this call.
    sink->set_formatter(logging::parse_formatter(kFileFormat));
    // The name must equal the one given to HandlerFor below; otherwise the report of a file
    // failure would come back to the file sink.
    sink->set_filter(failure_reports::NotAReportOfOwnFailure("file"));
    sink->set_exception_handler(failure_reports::HandlerFor("file", "The log file could not be written: "));
    // Added last, so no record can reach the sink before its filter and handler are in place.
    logging::core::get()->add_sink(sink);
}

void AddConsoleSink() {
    // add_console_log registers the sink with the core itself, so no add_sink follows.
    auto sink = logging::add_console_log(std::cout, keywords::format = kConsoleFormat);
    sink->set_exception_handler(logging::make_exception_suppressor());
}

// Numeric addresses need no resolver; names are resolved without the address-configuration
// check, which refuses even "localhost" on a machine that has only loopback up.
platform::Result<boost::asio::ip::address_v4> ResolveCollector(const std::string& host, unsigned short port) {
    boost::system::error_code error;
    const auto numeric = boost::asio::ip::make_address_v4(host, error);
    if (!error) return numeric;

    boost::asio::io_context io;
    boost::asio::ip::udp::resolver resolver(io);
    // Passing numeric_service replaces the resolver's default flags, and that is what turns the
    // address-configuration check off. The port goes in as decimal text, so no service name is
    // looked up.
    const auto results = resolver.resolve(boost::asio::ip::udp::v4(), host, std::to_string(port),
                                          boost::asio::ip::resolver_base::numeric_service, error);
    if (error) return platform::Failure{error.message()};
    for (const auto& entry : results) {
        if (entry.endpoint().address().is_v4()) return entry.endpoint().address().to_v4();
    }
    // Reached when the lookup succeeded but gave no IPv4 entry.
    return platform::Failure{"no IPv4 address"};
}

}  // namespace

LogConfig& LogConfig::Instance() {
    static LogConfig instance;
    return instance;
}

void LogConfig::Init(const std::wstring& logFilePrefix, const std::wstring& serialNumber, const std::wstring& version,
                     bool joinedImprovementProgram) {
    // Must come before AddFileSink, whose format names %Severity%.
    logging::register_simple_formatter_factory<severity_level, char>("Severity");
    auto core = logging::core::get();
    // Catches what no sink's own handler took, so that a log statement does not throw into the
    // code that wrote it.
    core->set_exception_handler(logging::make_exception_suppressor());
    // Reports only queue up on their thread until a record carrying this attribute ends, so it is
    // installed before any sink can fail.
    failure_reports::WriteAfterEachRecord();

    AddFileSink(logFilePrefix);
    AddConsoleSink();
    // Set on the core, this drops trace and debug records for all sinks at once.
    core->set_filter(logging::trivial::severity >= logging::trivial::info);
    // Supplies the TimeStamp attribute that the file format prints.
    logging::add_common_attributes();
    AddDebugOutputSink();
    // Comes last, so that a collector that cannot be resolved is logged to the sinks added above.
    if (joinedImprovementProgram) AddRemoteSyslogSink(serialNumber, version);
}

void LogConfig::AddDebugOutputSink() {
    using Sink = sinks::synchronous_sink<DebugOutputBackend>;
    // No formatter is set, so the sink passes on the bare message text.
    auto sink = boost::make_shared<Sink>();
    sink->set_filter(DebuggerIsAttached());
    sink->set_exception_handler(logging::make_exception_suppressor());
    logging::core::get()->add_sink(sink);
}

void LogConfig::AddRemoteSyslogSink(const std::wstring& serialNumber, const std::wstring& version) {
    // The collector is a setting of the build, given to this file alone so that a test build
    // can aim it at a collector of its own.
    const std::string host = TELLVANLAUNCHER_SYSLOG_HOST;
    const unsigned short port = TELLVANLAUNCHER_SYSLOG_PORT;
    const std::string collector = host + ":" + std::to_string(port);
    // Whatever throws during the setup ends as one error line, and the run goes on without the
    // remote sink.
    try {
        // The UDP implementation is asked for because the target address set below has no effect
        // on the native syslog one.
        auto backend = boost::make_shared<sinks::syslog_backend>(keywords::facility = sinks::syslog::local0,
                                                                 keywords::use_impl = sinks::syslog::udp_socket_based);
        const auto target = ResolveCollector(host, port);
        if (!target.ok()) {
            BOOST_LOG_TRIVIAL(error) << "Remote syslog collector " << collector
                                     << " could not be reached: " << target.reason();
            return;
        }
        backend->set_target_address(boost::asio::ip::address(target.value()), port);
        backend->set_severity_mapper(sinks::syslog::direct_severity_mapping<int>("LoggingLevel"));

        using Sink = sinks::synchronous_sink<sinks::syslog_backend>;
        auto sink = boost::make_shared<Sink>(backend);
        // The version and serial number are narrowed once, here, and stay fixed for the run;
        // severity and message are read anew from each record.
        sink->set_formatter(expr::format(kSyslogFormat) % NarrowForLog(version) % NarrowForLog(serialNumber) %
                            logging::trivial::severity % expr::smessage);
        sink->set_filter(failure_reports::NotAReportOfOwnFailure("syslog"));
        sink->set_exception_handler(
            failure_reports::HandlerFor("syslog", "Remote syslog collector " + collector + " could not be reached: "));
        logging::core::get()->add_sink(sink);
    } catch (...) {
        // CurrentExceptionText rethrows the exception in hand, so it may be called only inside a
        // handler like this one.
        BOOST_LOG_TRIVIAL(error) << "Remote syslog collector " << collector
                                 << " could not be reached: " << CurrentExceptionText();
    }
}
