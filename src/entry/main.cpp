/*
 * Readies the process and keeps its arguments before the launcher starts.
 */
#include "platform/process.h"
#include "entry/win_main.h"

int main(int argc, char** argv) {
    platform::PrepareProcess();
    platform::KeepMainArguments(argc, argv);
    return LauncherMain(nullptr);
}
