// The whole life of the process: logging set-up, the start-up lines and the one-shot gate.
#pragma once

#include "platform/instance_handle.h"

// Only the instance handle is used; the command line is read from the process.
int wWinMain(InstanceHandle instance, InstanceHandle previousInstance, const wchar_t* commandLine, int showCommand);
