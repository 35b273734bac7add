#include "startup/command_line_parser.h"

#include <boost/algorithm/string.hpp>
#include <locale>
#include <vector>

#include "platform/system.h"
#include "startup/brand.h"

const std::wstring g_serialOptionName = L"/" + ToUpperCopy(GetAppCode()) + L"SERIAL";

namespace {

const std::wstring kTellvanPathOption = L"/TELLVANPATH";
constexpr std::size_t kModuleBufferUnits = 260;

// The command line from just after the first occurrence of the option name, found in an
// upper-cased copy; each unit maps to one unit, so positions carry over to the original.
std::wstring RawOptionValue(const std::wstring& optionName) {
    const std::wstring commandLine = platform::GetCommandLine();
    const std::wstring upper = boost::algorithm::to_upper_copy(commandLine, std::locale());
    const auto position = upper.find(optionName);
    if (position == std::wstring::npos) return L"";
    return commandLine.substr(position + optionName.size());
}

std::wstring SwapSlashes(const std::wstring& text) {
    std::wstring swapped = text;
    if (boost::algorithm::contains(swapped, L"\\")) {
        boost::algorithm::replace_all(swapped, L"\\", L"/");
    } else {
        boost::algorithm::replace_all(swapped, L"/", L"\\");
    }
    return swapped;
}

}  // namespace

CommandLineParser& CommandLineParser::Instance() {
    static CommandLineParser instance;
    return instance;
}

std::wstring CommandLineParser::GetTellvanPath() const {
    std::wstring value = RawOptionValue(kTellvanPathOption);
    boost::algorithm::trim_if(value, boost::algorithm::is_any_of(L"\t \""));
    return value;
}

std::wstring CommandLineParser::GetSerialNumber() const {
    std::wstring value = RawOptionValue(g_serialOptionName);
    boost::algorithm::trim_if(value, boost::algorithm::is_any_of(L"\t "));
    std::vector<std::wstring> pieces;
    boost::algorithm::split(pieces, value, boost::algorithm::is_any_of(L"\t "));
    return pieces.empty() ? L"" : pieces.front();
}

std::wstring CommandLineParser::ArgumentsAfterProgramPath() const {
    const std::wstring commandLine = platform::GetCommandLine();
    const platform::ModuleFileName module = platform::GetModuleFileName(kModuleBufferUnits);
    if (module.path.empty()) return L"";
    // A cut path would be found as the start of the whole one, leaving the rest of it as an argument.
    if (module.cut) return commandLine;
    const std::wstring& programPath = module.path;

    const std::wstring quoted = L"\"" + programPath + L"\"";
    for (const std::wstring& candidate : {quoted, SwapSlashes(quoted), programPath, SwapSlashes(programPath)}) {
        const auto found = boost::algorithm::ifind_first(commandLine, candidate, std::locale());
        if (!found.empty()) {
            return std::wstring(found.end(), commandLine.end());
        }
    }
    return commandLine;
}
