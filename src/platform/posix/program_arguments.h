// The process's own facts that the kernel tells through /proc: its arguments and its program
// file. Where /proc cannot be read (a sandbox or chroot without it), they come from what main
// was given (platform::KeepMainArguments).
#pragma once

#include <string>
#include <vector>

namespace platform::posix {

// The arguments of the process, argv[0] first: /proc/self/cmdline, else main's.
std::vector<std::string> ProcessArguments();

// The program's own file, resolved: /proc/self/exe, else argv[0] as the shell found it (a
// name with a slash against the working directory, a bare name along PATH). Empty when
// neither tells it.
std::string ProgramPath();

// argv[0] resolved as above, without /proc; empty when it names no program.
std::string ResolveProgramName(const std::string& argv0);

}  // namespace platform::posix
