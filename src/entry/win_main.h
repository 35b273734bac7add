// The whole life of the process: logging set-up, the start-up lines and the one-shot gate.
// What wWinMain does on Windows; main() calls it here. Only the instance handle is used:
// the command line is read from the process.
#pragma once

#include "platform/instance_handle.h"

int LauncherMain(InstanceHandle instance);
