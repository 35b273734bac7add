#include "logging/failure_reports.h"

#include <boost/log/attributes/attribute.hpp>
#include <boost/log/attributes/attribute_value.hpp>
#include <boost/log/attributes/constant.hpp>
#include <boost/log/attributes/scoped_attribute.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/trivial.hpp>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace logging = boost::log;
namespace expr = boost::log::expressions;

namespace failure_reports {
namespace {

// A report carries the name of the sink that failed, so that it reaches every other sink but
// never re-enters the one that failed.
const char* const kFailedSinkAttribute = "FailedSink";
const char* const kEndOfRecordAttribute = "EndOfRecord";

struct Report {
    std::string failedSink;
    std::string line;
};

// Sinks are fed on the thread that writes the record, so a record's failures wait on its thread.
std::vector<Report>& Waiting() {
    thread_local std::vector<Report> waiting;
    return waiting;
}

void WriteWaiting() {
    for (const Report& report : std::exchange(Waiting(), {})) {
        BOOST_LOG_SCOPED_THREAD_ATTR(kFailedSinkAttribute,
                                     logging::attributes::constant<std::string>(report.failedSink));
        BOOST_LOG_TRIVIAL(error) << report.line;
    }
}

// A value that every record carries. It ends with the record, when every sink has had it.
class EndOfRecord : public logging::attribute_value::impl {
public:
    ~EndOfRecord() override {
        try {
            WriteWaiting();
        } catch (...) {  // the reports are lost, the run goes on
        }
    }
    bool dispatch(logging::type_dispatcher&) override { return false; }
};

class EndOfRecordSource : public logging::attribute::impl {
public:
    logging::attribute_value get_value() override { return logging::attribute_value(new EndOfRecord()); }
};

}  // namespace

void WriteAfterEachRecord() {
    logging::core::get()->add_global_attribute(kEndOfRecordAttribute, logging::attribute(new EndOfRecordSource()));
}

std::function<void()> HandlerFor(std::string sinkName, std::string headline) {
    return [sinkName = std::move(sinkName), headline = std::move(headline), reported = std::make_shared<bool>(false)] {
        const std::string reason = CurrentExceptionText();
        if (std::exchange(*reported, true)) return;
        Waiting().push_back({sinkName, headline + reason});
    };
}

logging::filter NotAReportOfOwnFailure(const std::string& sinkName) {
    return !expr::has_attr<std::string>(kFailedSinkAttribute) ||
           expr::attr<std::string>(kFailedSinkAttribute) != sinkName;
}

}  // namespace failure_reports

std::string CurrentExceptionText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}
