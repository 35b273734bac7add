// Prints what the program reads of its own start, one line each: the command line, its own
// file, and the tail after its path that a launch hands on to Tellvan.
#include <iostream>

#include "platform/process.h"
#include "platform/system.h"
#include "platform/text/unicode.h"
#include "startup/command_line_parser.h"

int main(int argc, char** argv) {
    platform::KeepMainArguments(argc, argv);
    std::cout << platform::WideToNative(platform::GetCommandLineW()) << '\n'
              << platform::WideToNative(platform::GetModuleFileNameW(platform::kMaxPathUnits).path) << '\n'
              << platform::WideToNative(CommandLineParser::Instance().ArgumentsAfterProgramPath()) << '\n';
    return 0;
}
