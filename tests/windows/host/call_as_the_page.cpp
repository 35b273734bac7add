// Calls a method of TellvanLauncher.exe's window.external as the page's script would, in the
// running launcher, once its window is shown (stand_in_page.h says how):
//
//   call_as_the_page.exe METHOD
//
// Then waits for the launcher to end and prints, one line each:
//   GetIDsOfNames HRESULT DISPID     what the external object answered (hexadecimal HRESULTs)
//   Invoke HRESULT
//   ended EXIT_CODE                  the launcher's exit code
// Exit code 0 once the launcher has ended, 1 when it did not (its window stayed), 2 on errors.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "stand_in_page.h"

namespace {

using stand_in_page::PageCall;

constexpr DWORD kPatienceMilliseconds = 120000;

// The launcher's window once it is shown, or null after the patience.
HWND ShownLauncherWindow() {
    for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < kPatienceMilliseconds; Sleep(50)) {
        HWND frame = FindWindowW(stand_in_page::kFrameClass, nullptr);
        if (frame != nullptr && IsWindowVisible(frame)) return frame;
    }
    return nullptr;
}

// The library beside this program.
std::wstring StandInLibrary() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring library = path;
    return library.substr(0, library.find_last_of(L'\\') + 1) + L"stand_in_page.dll";
}

int Fail(const char* what) {
    std::printf("%s (error %lu)\n", what, GetLastError());
    return 2;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv || count != 2 || std::wcslen(argv[1]) >= 64) return 2;

    HANDLE block = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(PageCall),
                                      stand_in_page::kCallBlock);
    if (block == nullptr) return Fail("no shared memory");
    auto* call = static_cast<PageCall*>(MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, sizeof(PageCall)));
    if (call == nullptr) return Fail("no shared memory");
    *call = PageCall{};
    call->namesResult = call->invokeResult = E_PENDING;
    std::wcscpy(call->method, argv[1]);

    HWND frame = ShownLauncherWindow();
    if (frame == nullptr) return Fail("the launcher's window was not shown");
    DWORD processId = 0;
    const DWORD threadId = GetWindowThreadProcessId(frame, &processId);
    HANDLE launcher = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (launcher == nullptr) return Fail("the launcher could not be opened");
    HMODULE library = LoadLibraryW(StandInLibrary().c_str());
    if (library == nullptr) return Fail("no stand_in_page.dll");
    // Through void (*)(): GetProcAddress's type says nothing of the procedure's.
    auto* hook = reinterpret_cast<HOOKPROC>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, stand_in_page::kHookProcedure)));
    HHOOK hooked = hook ? SetWindowsHookExW(WH_GETMESSAGE, hook, library, threadId) : nullptr;
    if (hooked == nullptr) return Fail("the hook was refused");
    if (!PostMessageW(frame, RegisterWindowMessageW(stand_in_page::kCallMessage), 0, 0))
        return Fail("the window took no message");

    const bool ended = WaitForSingleObject(launcher, kPatienceMilliseconds) == WAIT_OBJECT_0;
    UnhookWindowsHookEx(hooked);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(launcher, &code);
    if (!call->answered) std::printf("no answer\n");
    std::printf("GetIDsOfNames 0x%08lx %ld\nInvoke 0x%08lx\n", static_cast<unsigned long>(call->namesResult),
                static_cast<long>(call->dispid), static_cast<unsigned long>(call->invokeResult));
    if (!ended) {
        std::printf("the launcher did not end: its window stayed\n");
        return 1;
    }
    std::printf("ended %lu\n", code);
    return 0;
}
