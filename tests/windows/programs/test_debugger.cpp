// A debugger on the Win32 debug API: starts a program under it and keeps every string the
// program hands to the debugger.
//
//   test_debugger.exe OUTPUT_FILE APPLICATION [ARGUMENTS...]
//
// OUTPUT_FILE receives each OUTPUT_DEBUG_STRING_EVENT's string as its length (4 bytes, little
// endian) and its bytes (narrow strings without their NUL; wide ones in UTF-16LE, length in
// bytes, marked by the top bit of the length). The exit code is the program's.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::wstring Quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    for (std::size_t i = 0; i < argument.size(); ++i) {
        std::size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') ++backslashes, ++i;
        if (i == argument.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (argument[i] == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        out.push_back(argument[i]);
    }
    return out + L"\"";
}

void Append(HANDLE out, std::uint32_t header, const std::string& bytes) {
    DWORD written = 0;
    WriteFile(out, &header, sizeof header, &written, nullptr);
    WriteFile(out, bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

void KeepDebugString(HANDLE out, HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
    const std::size_t unitSize = info.fUnicode ? 2 : 1;
    std::vector<char> buffer(std::size_t(info.nDebugStringLength) * unitSize);
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, info.lpDebugStringData, buffer.data(), buffer.size(), &read)) read = 0;
    // The length counts the terminating NUL.
    const std::size_t length = read >= unitSize ? read - unitSize : 0;
    Append(out, std::uint32_t(length) | (info.fUnicode ? 0x80000000u : 0u), std::string(buffer.data(), length));
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv || count < 3) return 254;
    HANDLE out = CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 253;
    std::wstring commandLine = Quoted(argv[2]);
    for (int i = 3; i < count; ++i) commandLine += L" " + Quoted(argv[i]);
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[2], writable.data(), nullptr, nullptr, TRUE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr,
                        &startup, &process))
        return 255;
    DWORD exitCode = 255;
    for (bool running = true; running;) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, INFINITE)) break;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
            case OUTPUT_DEBUG_STRING_EVENT: KeepDebugString(out, process.hProcess, event.u.DebugString); break;
            case EXCEPTION_DEBUG_EVENT:
                // The loader's first breakpoint is ours to swallow; everything else is the program's.
                if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                    status = DBG_EXCEPTION_NOT_HANDLED;
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
                break;
            case CREATE_PROCESS_DEBUG_EVENT:
                if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                exitCode = event.u.ExitProcess.dwExitCode;
                running = false;
                break;
            default: break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    CloseHandle(out);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(exitCode);
}
