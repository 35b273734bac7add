#include "launcher/run_launcher.h"

// The window run (the launcher issue) fills this in.
void RunLauncher(InstanceHandle) {}
