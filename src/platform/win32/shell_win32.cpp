// The shell's two verbs on Windows: ShellExecuteExW "runas" and ShellExecuteW "open".
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "platform/shell.h"
#include "platform/win32/system_message.h"

namespace platform {
namespace {

// The shell may hand a verb to a shell extension, which needs COM on the calling thread; the
// launch calls the shell away from the window's thread, where nothing else has started it.
class ComForTheShell {
public:
    ComForTheShell()
        : m_started(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComForTheShell() {
        if (m_started) ::CoUninitialize();
    }
    ComForTheShell(const ComForTheShell&) = delete;
    ComForTheShell& operator=(const ComForTheShell&) = delete;

private:
    bool m_started;
};

}  // namespace

// The shell shows the elevation prompt and returns once it is answered; the started program
// outlives the launcher, whose handle to it is not needed.
Result<> ShellExecuteRunas(const std::wstring& file, const std::wstring& parameters) {
    const ComForTheShell com;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = nullptr;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOW;
    const bool started = ::ShellExecuteExW(&info) != FALSE;
    const DWORD lastError = ::GetLastError();
    if (!started) {
        // The shell's own code for the failure is hInstApp, an SE_ERR_ number. Its last error is
        // not to be trusted: the error box the shell shows before it returns leaves whatever code
        // the box's own calls set (under Wine none, or once "Access denied"). A declined
        // elevation prompt shows no box, and only the last error tells it (hInstApp then says
        // access denied).
        const auto shellError = reinterpret_cast<INT_PTR>(info.hInstApp);
        if (lastError == ERROR_CANCELLED || shellError <= 0 || shellError > 32)
            return Failure{SystemMessage(lastError)};
        return Failure{"the shell could not start it (shell error " + std::to_string(shellError) + ")"};
    }
    if (info.hProcess) ::CloseHandle(info.hProcess);
    return {};
}

// ShellExecuteW's result is the instance "handle", a number above 32 on success.
Result<> ShellExecuteOpen(const std::wstring* target) {
    const ComForTheShell com;
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", target ? target->c_str() : nullptr, nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) return Failure{"the shell could not open it (" + std::to_string(result) + ")"};
    return {};
}

}  // namespace platform
