#include "platform/process.h"
#include "entry/win_main.h"

int main() {
    platform::PrepareProcess();
    return LauncherMain(nullptr);
}
