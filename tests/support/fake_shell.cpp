#include "fake_shell.h"

FakeShell& Shell() {
    static FakeShell shell;
    return shell;
}

namespace platform {

std::optional<std::string> ShellExecuteRunas(const std::wstring& file, const std::wstring& parameters) {
    Shell().runas.emplace_back(file, parameters);
    return Shell().failure;
}

std::optional<std::string> ShellExecuteOpen(const std::wstring* target) {
    Shell().opened.push_back(target ? std::optional<std::wstring>(*target) : std::nullopt);
    return std::nullopt;
}

}  // namespace platform
