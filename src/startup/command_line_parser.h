// The launcher's options, read from the whole process command line on every call.
// Names match without regard to case; values keep the case they were written in.
#pragma once

#include <string>

// "/QLNXSERIAL" in this build: built from the application code before main runs.
extern const std::wstring g_serialOptionName;

class CommandLineParser {
public:
    static CommandLineParser& Instance();

    // Everything after "/TELLVANPATH" to the end, blanks, tabs and quotes trimmed; or empty.
    std::wstring GetTellvanPath() const;
    // The first blank-separated token after the serial option; or empty.
    std::wstring GetSerialNumber() const;
    // The command line after the program's own path, unchanged; the whole line when the
    // path is not in it; empty when the program's path cannot be had.
    std::wstring ArgumentsAfterProgramPath() const;
};
