// What the launcher's option parser reads from this process's own command line and module
// path on the real Windows calls, one value a line in UTF-8 on standard output: the serial
// number, the Tellvan path, the argument tail after the program's path.
#include <windows.h>

#include <cstdio>
#include <string>

#include "startup/command_line_parser.h"

namespace {

void PrintLine(const std::wstring& text) {
    std::string utf8(text.size() * 3 + 1, '\0');
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), int(utf8.size()), nullptr, nullptr);
    utf8.resize(size);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace

int main() {
    const CommandLineParser& parser = CommandLineParser::Instance();
    PrintLine(parser.GetSerialNumber());
    PrintLine(parser.GetTellvanPath());
    PrintLine(parser.ArgumentsAfterProgramPath());
    return 0;
}
