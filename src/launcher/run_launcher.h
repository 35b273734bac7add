// The launcher run: the window, its message loop and the launch of Tellvan.
#pragma once

#include "platform/instance_handle.h"

// Returns when the launcher window has ended.
void RunLauncher(InstanceHandle instance);
