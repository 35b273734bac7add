// A sink that fails reports it once on the other sinks, but only after the record that met the
// failure has reached every sink: a record written from inside a sink would change what the sinks
// after it read of the record in hand (the trivial logger keeps its severity per thread), and would
// reach some of them before that record. (The core does not hand a record to its sinks in the
// order they were added.)
#pragma once

#include <boost/log/expressions/filter.hpp>
#include <functional>
#include <string>

// The text of the exception being handled.
std::string CurrentExceptionText();

namespace failure_reports {

// From now on, each record ends by writing, at severity error, the reports of the failures it met.
void WriteAfterEachRecord();

// The exception handler of the sink named sinkName: its first failure becomes the report
// headline + reason.
std::function<void()> HandlerFor(std::string sinkName, std::string headline);

// The filter that keeps the report of a sink's own failure away from that sink.
boost::log::filter NotAReportOfOwnFailure(const std::string& sinkName);

}  // namespace failure_reports
