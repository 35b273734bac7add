// Where the product's files lie under the system drive: plain concatenation, no
// normalisation, nothing created.
#pragma once

#include <string>

namespace product_layout {

std::wstring ProductDirectory(const std::wstring& drive);          // C:\Quillon
std::wstring LogsDirectory(const std::wstring& drive);             // C:\Quillon\logs
std::wstring LogFilePrefix(const std::wstring& drive);             // C:\Quillon\logs\launcher
std::wstring MarkerFile(const std::wstring& drive);                // C:\Quillon\LauncherNeverRan.flag
std::wstring DefaultTellvanExecutable(const std::wstring& drive);  // C:\Quillon\Quillon.exe

}  // namespace product_layout
