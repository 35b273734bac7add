// The process's instance handle, as wWinMain receives it (LauncherMain here) and the window's module set-up takes it.
#pragma once

using InstanceHandle = void*;
