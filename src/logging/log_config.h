// Configures the process-wide logging core once, before the first line is written:
// a file per run, standard output, the debugger while one is attached, and the remote
// collector for users who joined the improvement program.
#pragma once

#include <string>

class LogConfig {
public:
    static LogConfig& Instance();

    void Init(const std::wstring& logFilePrefix, const std::wstring& serialNumber, const std::wstring& version,
              bool joinedImprovementProgram);
    void AddDebugOutputSink();
    void AddRemoteSyslogSink(const std::wstring& serialNumber, const std::wstring& version);
};
