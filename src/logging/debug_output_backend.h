// The debugger sink's backend and its filter: each message goes to the attached debugger as
// its text alone, only while a debugger is attached (asked at every record). Where Boost.Log
// has its own (Windows: OutputDebugStringA and IsDebuggerPresent), both are Boost's; elsewhere
// ours hand the message to the platform's stand-in.
#pragma once

#include <boost/log/detail/config.hpp>

#if !defined(BOOST_LOG_WITHOUT_DEBUG_OUTPUT)

#include <boost/log/expressions/predicates/is_debugger_present.hpp>
#include <boost/log/sinks/debug_output_backend.hpp>

using DebugOutputBackend = boost::log::sinks::debug_output_backend;

inline auto DebuggerIsAttached() { return boost::log::expressions::is_debugger_present(); }

#else

#include <boost/log/attributes/attribute_value_set.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <string>

#include "platform/system.h"

class DebugOutputBackend
    : public boost::log::sinks::basic_formatted_sink_backend<char, boost::log::sinks::concurrent_feeding> {
public:
    void consume(const boost::log::record_view&, const std::string& message) { platform::OutputDebugStringA(message); }
};

inline auto DebuggerIsAttached() {
    return [](const boost::log::attribute_value_set&) { return platform::IsDebuggerPresent(); };
}

#endif
