/*
 * Prepares the process before wWinMain runs, whose result becomes the exit code.
 */
#include "platform/process.h"
#include "startup/win_main.h"

int main() {
    platform::PrepareProcess();
    return wWinMain(nullptr, nullptr, L"", 0);
}
