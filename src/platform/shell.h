// The shell's two verbs the launcher uses.
#pragma once

#include <string>

#include "platform/result.h"

namespace platform {

// ShellExecuteExW with "runas": starts `file` with administrator rights through the
// elevation helper (TELLVANLAUNCHER_ELEVATE, default pkexec), with `parameters` split by
// the Windows argument rules; never through a shell. Like ShellExecuteExW it returns only
// once the matter is decided, the time the authentication dialog is up included: the
// program has started (ok; it outlives the launcher), or it was not started (why, in
// words for the log). The program inherits descriptors 0, 1 and 2 only.
Result<> ShellExecuteRunas(const std::wstring& file, const std::wstring& parameters);

// ShellExecuteW with "open": hands `target` to the user's default handler
// (TELLVANLAUNCHER_OPEN, default xdg-open) as its one argument, without waiting for it;
// the opener inherits descriptors 0, 1 and 2 only. A null target opens nothing. Fails
// when the opener could not be started.
Result<> ShellExecuteOpen(const std::wstring* target);

}  // namespace platform
