/*
 * Writes formatted records to a log file opened on the first record. Each consume call first
 * decides whether the current file is finished, opens a new one if none is open, then counts and
 * appends the record. Failures are thrown to the sink's exception handler.
 */
#include "logging/text_mode_file_backend.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace {

// The bytes a text-mode stream writes for a record and its line end.
std::string InTextMode(const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size() + 2);
    for (const char c : text) {
        // "a\nb" is written as a, CR, LF, b, CR, LF.
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    bytes += "\r\n";
    return bytes;
}

}  // namespace

std::wstring LogFileName(const std::wstring& prefix, int year, int month, int day, int hour, int minute, int second) {
    wchar_t stamp[32];
    // The stamp takes 24 characters and its terminator, within the 32 available.
    std::swprintf(stamp, sizeof stamp / sizeof stamp[0], L"-%04d-%02d-%02d_%02d-%02d-%02d.log", year, month, day, hour,
                  minute, second);
    return prefix + stamp;
}

TextModeFileBackend::TextModeFileBackend(std::wstring fileNamePrefix, std::uintmax_t rotationSize, DailyRule dailyRule)
    : m_fileNamePrefix(std::move(fileNamePrefix)), m_rotationSize(rotationSize), m_dailyRule(std::move(dailyRule)) {}

void TextModeFileBackend::consume(const boost::log::record_view&, const string_type& text) {
    if (m_refused) return;
    // The daily rule is asked only when the size rule keeps the file, and never for a
    // file's first record.
    if (m_file.IsOpen() && (m_charactersWritten + text.size() >= m_rotationSize || m_dailyRule())) {
        m_file = platform::LogFile();
    }
    if (!m_file.IsOpen()) OpenFile();
    m_charactersWritten += text.size() + 1;
    // A failed write does not set m_refused, so the next record is tried again.
    if (auto written = m_file.Append(InTextMode(text)); !written.ok()) throw std::runtime_error(written.reason());
}

void TextModeFileBackend::OpenFile() {
    const auto now = boost::posix_time::second_clock::local_time();
    const auto date = now.date();
    const auto time = now.time_of_day();
    auto opened = platform::OpenLogFile(LogFileName(m_fileNamePrefix, date.year(), date.month(), date.day(),
                                                    static_cast<int>(time.hours()), static_cast<int>(time.minutes()),
                                                    static_cast<int>(time.seconds())));
    if (!opened.ok()) {
        // Set before the throw, so later records return at once instead of retrying the open.
        m_refused = true;
        throw std::runtime_error(opened.reason());
    }
    m_file = std::move(opened).value();
    // A file that already had content counts it towards the size limit.
    m_charactersWritten = m_file.SizeWhenOpened();
}
