// The web engine's settings that a window run puts into the program's own environment
// before the toolkit starts, and the environment the programs it starts get instead.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Sets each of the engine's defaults that the environment lacks (a value the user set
// wins) and remembers which ones it added.
void ApplyEngineDefaults();

// Keeps the GL driver out of this process while the engine's DMA-BUF renderer is off (it then
// draws no GL here); the engine's own processes load it as before. Call after
// ApplyEngineDefaults, before the toolkit and the engine start.
void LoadNoEglVendorInThisProcess();

// The environment for a program the launcher starts: its own, less the defaults that
// ApplyEngineDefaults added, so that a browser or Tellvan runs as the user set it up.
std::vector<std::string> StartedProgramEnvironment();

}  // namespace platform
