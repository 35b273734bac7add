#include "logging/log_config.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/log/attributes/constant.hpp>
#include <boost/log/attributes/scoped_attribute.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/syslog_backend.hpp>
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

constexpr std::uintmax_t kRotationSize = std::uintmax_t{10} * 1024 * 1024;
constexpr const char* kFileFormat = "[%TimeStamp%] %Severity% %Message%";
constexpr const char* kConsoleFormat = "%Message%";
constexpr const char* kSyslogFormat = "TellvanLauncher-%1%-%2%: %3% - %4%";

// A line that reports a sink's own failure carries that sink's name, so that it reaches
// every other sink but never re-enters the one that failed.
const char* const kFailedSinkAttribute = "FailedSink";

std::string CurrentExceptionText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Exception handler of a sink: the line is lost for this sink only; the first failure
// is reported once on the others, with its reason.
class ReportFailureOnce {
public:
    ReportFailureOnce(std::string sinkName, std::string headline)
        : m_sinkName(std::move(sinkName)), m_headline(std::move(headline)) {}

    void operator()() const {
        const std::string reason = CurrentExceptionText();
        if (std::exchange(*m_reported, true)) return;
        BOOST_LOG_SCOPED_THREAD_ATTR(kFailedSinkAttribute, logging::attributes::constant<std::string>(m_sinkName));
        BOOST_LOG_TRIVIAL(error) << m_headline << reason;
    }

private:
    std::string m_sinkName;
    std::string m_headline;
    std::shared_ptr<bool> m_reported = std::make_shared<bool>(false);
};

auto NotAReportOfOwnFailure(const std::string& sinkName) {
    return !expr::has_attr<std::string>(kFailedSinkAttribute) ||
           expr::attr<std::string>(kFailedSinkAttribute) != sinkName;
}

void AddFileSink(const std::wstring& logFilePrefix) {
    const auto nativePrefix = platform::ToNativePath(logFilePrefix);
    if (!nativePrefix) return;  // a drive with no place on this machine: no file
    // Appending keeps the lines of a run that opens the same name within the same second,
    // and of a rotation in the second the file was opened.
    auto backend = boost::make_shared<TextModeFileBackend>(*nativePrefix + "-%Y-%m-%d_%H-%M-%S.log", kRotationSize,
                                                           sinks::file::rotation_at_time_point(0, 0, 0),
                                                           std::ios_base::out | std::ios_base::app);
    auto sink = boost::make_shared<sinks::synchronous_sink<TextModeFileBackend>>(backend);
    sink->set_formatter(logging::parse_formatter(kFileFormat));
    sink->set_filter(NotAReportOfOwnFailure("file"));
    sink->set_exception_handler(ReportFailureOnce("file", "The log file could not be written: "));
    logging::core::get()->add_sink(sink);
}

void AddConsoleSink() {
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
    const auto results = resolver.resolve(boost::asio::ip::udp::v4(), host, std::to_string(port),
                                          boost::asio::ip::resolver_base::numeric_service, error);
    if (error) return platform::Failure{error.message()};
    for (const auto& entry : results) {
        if (entry.endpoint().address().is_v4()) return entry.endpoint().address().to_v4();
    }
    return platform::Failure{"no IPv4 address"};
}

}  // namespace

LogConfig& LogConfig::Instance() {
    static LogConfig instance;
    return instance;
}

void LogConfig::Init(const std::wstring& logFilePrefix, const std::wstring& serialNumber, const std::wstring& version,
                     bool joinedImprovementProgram) {
    logging::register_simple_formatter_factory<severity_level, char>("Severity");
    auto core = logging::core::get();
    core->set_exception_handler(logging::make_exception_suppressor());

    AddFileSink(logFilePrefix);
    AddConsoleSink();
    core->set_filter(logging::trivial::severity >= logging::trivial::info);
    logging::add_common_attributes();
    AddDebugOutputSink();
    if (joinedImprovementProgram) AddRemoteSyslogSink(serialNumber, version);
}

void LogConfig::AddDebugOutputSink() {
    using Sink = sinks::synchronous_sink<DebugOutputBackend>;
    auto sink = boost::make_shared<Sink>();
    sink->set_filter([](const logging::attribute_value_set&) { return platform::IsDebuggerPresent(); });
    sink->set_exception_handler(logging::make_exception_suppressor());
    logging::core::get()->add_sink(sink);
}

void LogConfig::AddRemoteSyslogSink(const std::wstring& serialNumber, const std::wstring& version) {
    // The collector is a setting of the build, given to this file alone so that a test build
    // can aim it at a collector of its own.
    const std::string host = TELLVANLAUNCHER_SYSLOG_HOST;
    const unsigned short port = TELLVANLAUNCHER_SYSLOG_PORT;
    const std::string collector = host + ":" + std::to_string(port);
    try {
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
        sink->set_formatter(expr::format(kSyslogFormat) % NarrowForLog(version) % NarrowForLog(serialNumber) %
                            logging::trivial::severity % expr::smessage);
        sink->set_filter(NotAReportOfOwnFailure("syslog"));
        sink->set_exception_handler(
            ReportFailureOnce("syslog", "Remote syslog collector " + collector + " could not be reached: "));
        logging::core::get()->add_sink(sink);
    } catch (...) {
        BOOST_LOG_TRIVIAL(error) << "Remote syslog collector " << collector
                                 << " could not be reached: " << CurrentExceptionText();
    }
}
