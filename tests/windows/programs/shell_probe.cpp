// The platform's shell verbs on the real shell, as the launcher's methods call them:
//
//   shell_probe.exe runas FILE PARAMETERS     ShellExecuteExW "runas"
//   shell_probe.exe open TARGET               ShellExecuteW "open"
//   shell_probe.exe open                      ShellExecuteW "open" with a null target
//
// Prints "ok" or the failure's reason on standard output.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "platform/shell.h"

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv || count < 2) return 2;
    const std::wstring verb = argv[1];
    platform::Result<> result = platform::Failure{"unknown verb"};
    if (verb == L"runas" && count == 4) {
        result = platform::ShellExecuteRunas(argv[2], argv[3]);
    } else if (verb == L"open" && count == 3) {
        const std::wstring target = argv[2];
        result = platform::ShellExecuteOpen(&target);
    } else if (verb == L"open" && count == 2) {
        result = platform::ShellExecuteOpen(nullptr);
    }
    std::printf("%s\n", result.ok() ? "ok" : result.reason().c_str());
    return 0;
}
