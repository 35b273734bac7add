// The log file as a text-mode stream writes it: every line feed of a record, and the one
// that ends it, reaches the file as CR LF. The size rule counts what the stream was given,
// each earlier record as its text plus one for its line end.
//
// Each record reaches the file whole, line end included, in one write at the end of its
// statement: runs that append to the same file never split each other's lines, and a write
// the disk refuses is known (thrown) while the run goes on.
#pragma once

#include <boost/log/sinks/text_file_backend.hpp>
#include <cstdint>
#include <ios>
#include <string>

class TextModeFileBackend : public boost::log::sinks::text_file_backend {
public:
    TextModeFileBackend(const std::string& fileNamePattern, std::uintmax_t rotationSize,
                        const time_based_rotation_predicate& timeBasedRotation, std::ios_base::openmode mode);

    // Hides the base's: the frontend calls the backend's own type.
    void consume(const boost::log::record_view& record, const string_type& text);

private:
    std::uintmax_t m_rotationSize;
    std::uintmax_t m_charactersWritten = 0;
    stream_type* m_file = nullptr;  // while a file is open
};
