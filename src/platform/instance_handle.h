// The process's instance handle, as wWinMain receives it and the window's module set-up takes it.
#pragma once

using InstanceHandle = void*;
