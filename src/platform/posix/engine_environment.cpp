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
constexpr Default kDefaults[] = {
    {"GDK_GL", "disable"},
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"JSC_useJIT", "0"},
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
