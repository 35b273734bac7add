// The launcher run: the window, its message loop and the launch of Tellvan.
#pragma once

// The process's instance handle, passed through to the window's module set-up.
using InstanceHandle = void*;

// Returns when the launcher window has ended.
void RunLauncher(InstanceHandle instance);
