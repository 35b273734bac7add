// The log file as a text-mode stream writes it: every line feed of a record, and the one
// that ends it, reaches the file as CR LF. One file per run, named from the local time it
// is opened; rotated by size (the text each earlier record was given, plus one for its
// line end) and daily. The platform opens each file (platform/log_file.h); a file it
// refuses is thrown (reported once), and the run then writes no file at all.
//
// Each record reaches the file whole, line end included, in one write at the end of its
// statement: runs that append to the same file never split each other's lines, and a write
// the disk refuses is known (thrown) while the run goes on.
#pragma once

#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/frontend_requirements.hpp>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/log_file.h"

class TextModeFileBackend
    : public boost::log::sinks::basic_formatted_sink_backend<char, boost::log::sinks::synchronized_feeding> {
public:
    using DailyRule = std::function<bool()>;

    // `fileNamePrefix` is completed by "-YYYY-MM-DD_HH-MM-SS.log".
    TextModeFileBackend(std::wstring fileNamePrefix, std::uintmax_t rotationSize, DailyRule dailyRule);

    void consume(const boost::log::record_view& record, const string_type& text);

private:
    void OpenFile();

    std::wstring m_fileNamePrefix;
    std::uintmax_t m_rotationSize;
    DailyRule m_dailyRule;
    platform::LogFile m_file;
    std::uintmax_t m_charactersWritten = 0;
    bool m_refused = false;
};

// The file name for a run opened at that local time: prefix + "-2023-11-20_14-03-05.log".
std::wstring LogFileName(const std::wstring& prefix, int year, int month, int day, int hour, int minute, int second);
