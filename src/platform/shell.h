// The shell's two verbs the launcher uses.
#pragma once

#include <optional>
#include <string>

namespace platform {

// ShellExecuteExW with "runas": starts `file` with administrator rights through the
// elevation helper (TELLVANLAUNCHER_ELEVATE, default pkexec), with `parameters` split by
// the Windows argument rules; never through a shell. The child is detached, so that it
// outlives the launcher. Returns what went wrong when the start failed at once.
std::optional<std::string> ShellExecuteRunas(const std::wstring& file, const std::wstring& parameters);

// ShellExecuteW with "open": hands `target` to the user's default handler
// (TELLVANLAUNCHER_OPEN, default xdg-open) as its one argument. A null target opens nothing.
std::optional<std::string> ShellExecuteOpen(const std::wstring* target);

}  // namespace platform
