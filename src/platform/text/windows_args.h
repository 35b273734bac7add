// The Windows rules for writing an argument vector as one command line and for
// splitting a command line back (CommandLineToArgvW / the C runtime).
#pragma once

#include <string>
#include <vector>

namespace platform {

// Joins argv into one command line. argv[0] is written as the process got it (in
// plain quotes when it holds a blank or tab); every later argument holding a blank,
// tab or quote, or an empty one, is quoted with the runtime's backslash rules.
std::wstring JoinCommandLine(const std::vector<std::wstring>& argv);

// Splits an argument text (no program name in front) by the Windows rules.
std::vector<std::wstring> SplitArguments(const std::wstring& arguments);

}  // namespace platform
