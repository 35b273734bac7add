/*
 * Finds the window module beside the program or in its installed folder, loads it and asks its
 * entry point for a backend. LoadWindowBackend picks the path and hands it to
 * LoadWindowBackendFrom, which does the loading. Failure is a null pointer, with the reason in the
 * caller's error string if one was given.
 */
#include "platform/window_loader.h"

#include <dlfcn.h>

#include <filesystem>

#include "build_settings.h"
#include "platform/engine_environment.h"

namespace platform {
namespace {

using CreateBackend = WindowBackend* (*)(const ResourceBundle*, std::string*);

std::filesystem::path ExecutableFolder() {
    std::error_code failure;
    return std::filesystem::read_symlink("/proc/self/exe", failure).parent_path();
}

}  // namespace

std::unique_ptr<WindowBackend> LoadWindowBackendFrom(const std::string& modulePath, ResourceBundle bundle,
                                                     std::string* error) {
    ApplyEngineDefaults();  // read when the toolkit and the engine start
    // GTK cannot be unloaded, so the module never is.
    void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (module == nullptr) {
        if (error != nullptr) *error = std::string("The window module cannot be loaded: ") + dlerror();
        return nullptr;
    }
    auto create = reinterpret_cast<CreateBackend>(dlsym(module, "tl_create_window_backend"));
    if (create == nullptr) {
        if (error != nullptr) *error = "The window module " + modulePath + " has no entry point";
        return nullptr;
    }
    // The module gets the same error string, so it can give its own reason. A null from it becomes
    // an empty pointer.
    return std::unique_ptr<WindowBackend>(create(&bundle, error));
}

std::unique_ptr<WindowBackend> LoadWindowBackend(ResourceBundle bundle, std::string* error) {
    const std::filesystem::path folder = ExecutableFolder();
    std::string tried;
    for (const auto& candidate :
         {folder / kWindowModuleName, folder / TELLVANLAUNCHER_MODULE_DIR_FROM_PROGRAM / kWindowModuleName}) {
        std::error_code failure;
        // The first file that exists decides: if it fails to load, that error is returned and the
        // second folder is not tried. The error_code overload keeps a failed look-up from
        // throwing.
        if (std::filesystem::exists(candidate, failure))
            return LoadWindowBackendFrom(candidate.string(), bundle, error);
        tried += (tried.empty() ? "" : ", ") + candidate.string();
    }
    if (error != nullptr) {
        *error = std::string("The window module ") + kWindowModuleName +
                 " is not installed next to the program: tried " + tried;
    }
    return nullptr;
}

}  // namespace platform
