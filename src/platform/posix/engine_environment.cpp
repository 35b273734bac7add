#include "platform/engine_environment.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

struct Default {
    const char* name;
    const char* value;
};

// The view composites in software, so GL and DMA-BUF set-up only delay the first frame;
// the page's few scripts run once, so the JIT only costs the web process memory (measured with
// the window benchmark: no earlier paint, about 10 MiB more distinct pages).
// No GL context is ever made, yet the engine sets up an EGL display in the web process.
// Mesa's plain software rasteriser is the cheapest to set up: no LLVM code generator, no
// rasteriser threads, and no pinning to each CPU in turn to read its cache layout (on a busy
// machine each pin waits for that CPU).
// The engine hands keys to the input method only while a text field has the focus, and the page
// has none: GTK's own simple input method spares loading the desktop's (ibus: 0.7 MiB of
// distinct pages, without its daemon).
constexpr Default kDefaults[] = {
    {"GDK_GL", "disable"},                       // the toolkit draws no GL
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},     // the view composites in software
    {"JSC_useJIT", "0"},                         // the scripts run once
    {"GALLIUM_DRIVER", "softpipe"},              // Mesa's cheapest display
    {"GTK_IM_MODULE", "gtk-im-context-simple"},  // the page has no text field
};

// As the engine reads it: set to anything but 0.
bool DmaBufRendererOff() {
    const char* value = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    return value != nullptr && std::strcmp(value, "0") != 0;
}

std::vector<std::string>& Added() {
    static std::vector<std::string> added;
    return added;
}

}  // namespace

void ApplyEngineDefaults() {
    for (const Default& setting : kDefaults) {
        if (std::getenv(setting.name) != nullptr) continue;
        ::setenv(setting.name, setting.value, 1);
        Added().push_back(std::string(setting.name) + "=" + setting.value);
    }
}

// Without the DMA-BUF renderer the window's process draws no GL, yet the engine sets up an EGL
// display in it only to find which render node the GPU has, a node that no process then opens
// (strace), and that loads the GL driver: with no GPU Mesa's, whose LLVM alone is 8 MiB of
// private pages of relocated data. glvnd reads its list of EGL vendors once, at a process's first
// EGL call; made here with an empty list (an empty vendor file list), this process has none and
// the engine finds no display and names no node. The environment is restored at once, so the
// web process, which draws with the driver, loads it as before. A vendor list the user chose wins.
void LoadNoEglVendorInThisProcess() {
    constexpr const char* kVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
    constexpr int kEglExtensions = 0x3055;  // EGL_EXTENSIONS
    if (!DmaBufRendererOff() || std::getenv(kVendorFiles) != nullptr ||
        std::getenv("__EGL_VENDOR_LIBRARY_DIRS") != nullptr) {
        return;
    }
    // Kept loaded: the engine's EGL calls reach this same library, and its vendor list.
    void* egl = ::dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (egl == nullptr) return;  // then the engine has no EGL either
    using QueryString = const char* (*)(void* display, int name);
    const auto query = reinterpret_cast<QueryString>(::dlsym(egl, "eglQueryString"));
    if (query == nullptr) return;
    ::setenv(kVendorFiles, "", 1);
    query(nullptr, kEglExtensions);  // the client extensions: glvnd loads its vendors for them
    ::unsetenv(kVendorFiles);
}

std::vector<std::string> StartedProgramEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool added = false;
        for (const std::string& setting : Added()) added = added || setting == *entry;
        if (!added) environment.emplace_back(*entry);
    }
    return environment;
}

}  // namespace platform
