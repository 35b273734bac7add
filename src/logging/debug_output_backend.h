// A sink backend that hands each message to the attached debugger, as the message text
// alone; the sink's filter makes it write only while a debugger is attached.
#pragma once

#include <boost/log/sinks/basic_sink_backend.hpp>
#include <string>

#include "platform/system.h"

class DebugOutputBackend
    : public boost::log::sinks::basic_formatted_sink_backend<char, boost::log::sinks::concurrent_feeding> {
public:
    void consume(const boost::log::record_view&, const std::string& message) { platform::OutputDebugStringA(message); }
};
