// The shell's two verbs on Windows: ShellExecuteExW "runas" and ShellExecuteW "open".
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/shell.h"
#include "platform/win32/system_message.h"

namespace platform {

// The shell shows the elevation prompt and returns once it is answered; the started program
// outlives the launcher, whose handle to it is not needed.
Result<> ShellExecuteRunas(const std::wstring& file, const std::wstring& parameters) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = nullptr;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOW;
    if (!::ShellExecuteExW(&info)) return Failure{SystemMessage(::GetLastError())};
    if (info.hProcess) ::CloseHandle(info.hProcess);
    return {};
}

// ShellExecuteW's result is the instance "handle", a number above 32 on success.
Result<> ShellExecuteOpen(const std::wstring* target) {
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", target ? target->c_str() : nullptr, nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) return Failure{"the shell could not open it (" + std::to_string(result) + ")"};
    return {};
}

}  // namespace platform
