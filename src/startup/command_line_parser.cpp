#include "startup/command_line_parser.h"

#include <boost/algorithm/string.hpp>
#include <cstdint>
#include <cwchar>
#include <locale>
#include <stdexcept>
#include <vector>

#include "platform/system.h"
#include "startup/brand.h"

const std::wstring g_serialOptionName = L"/" + ToUpperCopy(GetAppCode()) + L"SERIAL";

namespace {

const std::wstring kTellvanPathOption = L"/TELLVANPATH";

// Upper-casing as the classic locale of the Windows C runtime does it, one UTF-16 unit at a
// time: a to z below 256, the system's wide mapping (a UTF-8 locale's) from 256 up. A
// character above U+FFFF is two surrogate units there, which no mapping changes. Every unit
// maps to one unit, so positions in an upper-cased copy are positions in the original.
class UnitUpperCase : public std::ctype<wchar_t> {
public:
    UnitUpperCase() : m_system(SystemWideLocale()), m_systemCase(std::use_facet<std::ctype<wchar_t>>(m_system)) {}

protected:
    char_type do_toupper(char_type c) const override {
        if (c < 256) return c >= L'a' && c <= L'z' ? static_cast<char_type>(c - L'a' + L'A') : c;
#if WCHAR_MAX > 0xFFFF
        // Only a unit wider than UTF-16's (Linux's) holds a character above U+FFFF: it stays.
        if (static_cast<std::uint32_t>(c) > 0xFFFF) return c;
#endif
        return m_systemCase.toupper(c);
    }
    const char_type* do_toupper(char_type* begin, const char_type* end) const override {
        for (char_type* c = begin; c != end; ++c) *c = do_toupper(*c);
        return end;
    }

private:
    // C.UTF-8 is part of the C library itself; without it only a to z change.
    static std::locale SystemWideLocale() {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }

    std::locale m_system;
    const std::ctype<wchar_t>& m_systemCase;
};

// The locale the option search and the program-path search compare in.
const std::locale& SearchLocale() {
    static const std::locale locale(std::locale::classic(), new UnitUpperCase);
    return locale;
}

// The command line from just after the first occurrence of the option name, found in an
// upper-cased copy; each unit maps to one unit, so positions carry over to the original.
std::wstring RawOptionValue(const std::wstring& optionName) {
    const std::wstring commandLine = platform::GetCommandLineW();
    const std::wstring upper = boost::algorithm::to_upper_copy(commandLine, SearchLocale());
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
    std::wstring commandLine = platform::GetCommandLineW();  // not const: returned as it is
    const platform::ModuleFileName module = platform::GetModuleFileNameW(platform::kMaxPathUnits);
    if (module.path.empty()) return L"";
    // A cut path would be found as the start of the whole one, leaving the rest of it as an argument.
    if (module.cut) return commandLine;
    const std::wstring& programPath = module.path;

    const std::wstring quoted = L"\"" + programPath + L"\"";
    for (const std::wstring& candidate : {quoted, SwapSlashes(quoted), programPath, SwapSlashes(programPath)}) {
        const auto found = boost::algorithm::ifind_first(commandLine, candidate, SearchLocale());
        if (!found.empty()) {
            return std::wstring(found.end(), commandLine.end());
        }
    }
    return commandLine;
}
