// Records the shell verbs instead of starting anything.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell.h"

struct FakeShell {
    std::vector<std::pair<std::wstring, std::wstring>> runas;  // file, parameters
    std::vector<std::optional<std::wstring>> opened;
    std::optional<std::string> failure;  // what a start reports
};

FakeShell& Shell();
