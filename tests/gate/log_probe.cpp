// Drives the program's logging configuration line by line from standard input, so that a
// test can move the clock (libfaketime) between records:
//   info TEXT | error TEXT | debug TEXT | big N (a record of N 'x')
// Each command is answered with "ok" on standard error once its record is written.
#include <boost/log/trivial.hpp>
#include <iostream>
#include <string>

#include "logging/log_config.h"
#include "platform/text/unicode.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    LogConfig::Instance().Init(platform::Utf8ToWide(argv[1]), L"", L"" TELLVANLAUNCHER_VERSION, false);
    std::string command;
    while (std::cin >> command) {
        std::string text;
        std::getline(std::cin, text);
        if (!text.empty() && text.front() == ' ') text.erase(0, 1);
        if (command == "info") {
            BOOST_LOG_TRIVIAL(info) << text;
        } else if (command == "error") {
            BOOST_LOG_TRIVIAL(error) << text;
        } else if (command == "debug") {
            BOOST_LOG_TRIVIAL(debug) << text;
        } else if (command == "big") {
            BOOST_LOG_TRIVIAL(info) << std::string(std::stoul(text), 'x');
        }
        std::cerr << "ok" << std::endl;
    }
    return 0;
}
