/*
 * Both shell verbs append what they were given to one shared record; the elevated start records
 * first and then reports the scripted failure, if one is set.
 */
#include "fake_shell.h"

FakeShell& Shell() {
    static FakeShell shell;
    return shell;
}

namespace platform {

Result<> ShellExecuteRunas(const std::wstring& file, const std::wstring& parameters) {
    Shell().runas.emplace_back(file, parameters);
    if (Shell().failure) return Failure{*Shell().failure};
    return {};
}

Result<> ShellExecuteOpen(const std::wstring* target) {
    Shell().opened.push_back(target ? std::optional<std::wstring>(*target) : std::nullopt);
    return {};
}

}  // namespace platform
