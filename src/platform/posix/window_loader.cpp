#include "platform/window_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "posix_settings.h"
#include "platform/engine_environment.h"
#include "platform/posix/program_arguments.h"

namespace platform {
namespace {

std::filesystem::path ExecutableFolder() { return std::filesystem::path(posix::ProgramPath()).parent_path(); }

// The files that loading the module maps, as the build listed them beside it, asked for all at
// once: from a cold page cache they are then read in one deep queue while the dynamic linker and
// the engine's processes come to them, instead of one page fault at a time. Only a hint: a file
// that is missing is skipped, and nothing waits for the reads. Asked from a thread of its own:
// even from a warm cache the kernel walks each file's pages (3-4 ms for the list), which the
// module's load need not wait for.
void ReadAhead(const std::string& modulePath) {
    std::thread([listPath = modulePath + ".files"] {
        std::ifstream list(listPath);
        for (std::string file; std::getline(list, file);) {
            const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
            if (descriptor < 0) continue;
            ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_WILLNEED);
            ::close(descriptor);
        }
    }).detach();
}

}  // namespace

WindowBackendResult LoadWindowBackendFrom(const std::string& modulePath, ResourceBundle bundle) {
    ApplyEngineDefaults();  // read when the toolkit and the engine start
    LoadNoEglVendorInThisProcess();
    ReadAhead(modulePath);
    // GTK cannot be unloaded, so the module never is. The module binds its own symbols as it
    // loads (linked -z now), so a library that lacks one fails here; the libraries under it
    // bind as they do in any program that links them (RTLD_NOW would bind every call of all
    // of them first: about 6 ms of a window run's start).
    void* module = dlopen(modulePath.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (module == nullptr) return Failure{std::string("the window module cannot be loaded: ") + dlerror()};
    auto create = reinterpret_cast<CreateWindowBackend>(dlsym(module, kWindowModuleEntry));
    if (create == nullptr) return Failure{"the window module " + modulePath + " has no entry point"};
    WindowBackendResult result = Failure{"the window module " + modulePath + " gave no answer"};
    create(&bundle, &result);
    return result;
}

std::string WindowDisplayName() {
    std::string name;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        name += (name.empty() ? "" : " or ") + std::string(value);
    }
    return name.empty() ? "(none)" : name;
}

WindowBackendResult LoadWindowBackend(ResourceBundle bundle) {
    const std::filesystem::path folder = ExecutableFolder();
    std::string tried;
    for (const auto& candidate :
         {folder / kWindowModuleName, folder / TELLVANLAUNCHER_MODULE_DIR_FROM_PROGRAM / kWindowModuleName}) {
        std::error_code failure;
        if (std::filesystem::exists(candidate, failure)) return LoadWindowBackendFrom(candidate.string(), bundle);
        tried += (tried.empty() ? "" : ", ") + candidate.string();
    }
    return Failure{std::string("the window module ") + kWindowModuleName +
                   " is not installed next to the program: tried " + tried};
}

}  // namespace platform
