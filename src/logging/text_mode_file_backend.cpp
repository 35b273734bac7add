#include "logging/text_mode_file_backend.h"

#include <cerrno>
#include <limits>
#include <system_error>

#include "platform/system.h"

namespace sinks = boost::log::sinks;
namespace keywords = boost::log::keywords;

namespace {

// What the stream is given so that the file holds the bytes a text-mode stream writes for a
// record, its line end included. Where the stream is in the C runtime's text mode, that is
// the stream's own job.
std::string InTextMode(const std::string& text) {
    if constexpr (platform::kTextModeWritesCrLf) return text + '\n';
    std::string bytes;
    bytes.reserve(text.size() + 2);
    for (const char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    bytes += "\r\n";
    return bytes;
}

}  // namespace

TextModeFileBackend::TextModeFileBackend(const std::string& fileNamePattern, std::uintmax_t rotationSize,
                                         const time_based_rotation_predicate& timeBasedRotation,
                                         std::ios_base::openmode mode)
    // The base's own size rule would count the CRs; it never fires, the rule below decides.
    // The record is handed over with its line end and flushed at once, as one write.
    : sinks::text_file_backend(keywords::file_name = fileNamePattern,
                               keywords::rotation_size = std::numeric_limits<std::uintmax_t>::max(),
                               keywords::time_based_rotation = timeBasedRotation, keywords::open_mode = mode,
                               keywords::auto_newline_mode = sinks::disabled_auto_newline, keywords::auto_flush = true),
      m_rotationSize(rotationSize) {
    // A file opened again for appending already holds what an earlier run wrote.
    set_open_handler([this](stream_type& file) {
        m_file = &file;
        const auto position = file.tellp();
        m_charactersWritten = position > 0 ? static_cast<std::uintmax_t>(position) : 0;
    });
    set_close_handler([this](stream_type&) { m_file = nullptr; });
}

void TextModeFileBackend::consume(const boost::log::record_view& record, const string_type& text) {
    // After a rotation by size the base opens the next file without asking the daily rule.
    if (m_file && m_charactersWritten + text.size() >= m_rotationSize) rotate_file();
    errno = 0;
    sinks::text_file_backend::consume(record, InTextMode(text));
    const int writeError = errno;
    m_charactersWritten += text.size() + 1;
    // A stream that failed stays failed; the base closes it at the next record and opens the
    // file again.
    if (m_file && !m_file->good()) {
        throw std::system_error(writeError ? writeError : EIO, std::generic_category(),
                                get_current_file_name().string());
    }
}
