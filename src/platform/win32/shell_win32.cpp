// The shell's two verbs on Windows: ShellExecuteExW "runas" and ShellExecuteW "open".
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/shell.h"

namespace platform {
namespace {

std::string SystemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : std::string();
    if (text) ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message + " (error " + std::to_string(code) + ")";
}

}  // namespace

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
