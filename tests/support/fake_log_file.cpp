// The log file under the scripted platform: the unit tests that use it configure no log
// file, so none can be opened.
#include "platform/log_file.h"

namespace platform {

Result<LogFile> OpenLogFile(const std::wstring&) { return Failure{"no log file under the scripted platform"}; }

void LogFile::Close() {}

Result<> LogFile::Append(std::string_view) { return Failure{"no log file under the scripted platform"}; }

}  // namespace platform
