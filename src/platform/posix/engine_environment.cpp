#include "platform/engine_environment.h"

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
// No GL context is ever made, yet the engine sets up an EGL display in the window's process and
// in the web process. Mesa's plain software rasteriser is the cheapest to set up: no LLVM code
// generator, no rasteriser threads, and no pinning to each CPU in turn to read its cache layout
// (on a busy machine each pin waits for that CPU).
constexpr Default kDefaults[] = {
    {"GDK_GL", "disable"},
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"JSC_useJIT", "0"},
    {"GALLIUM_DRIVER", "softpipe"},
};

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
