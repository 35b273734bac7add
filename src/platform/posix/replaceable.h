// Whether anybody but root and the running user could replace a program before it is
// started with administrator rights.
#pragma once

#include <string>

#include "platform/result.h"

namespace platform {

// Follows `path` (absolute, or from the working folder) through every folder and link to
// the program. Fine when the program, and every folder and link on the way, belongs to
// root or to the running user and is writable by nobody else; a folder that others may
// write is fine only when it is sticky (then no one else may rename or delete what is in
// it). Otherwise the failure says so: "<real path> can be replaced by other users (<folder>
// is writable by others)"; also when the path leads nowhere or cannot be looked at.
Result<> OnlyRootOrTheUserCanReplace(const std::string& path);

}  // namespace platform
