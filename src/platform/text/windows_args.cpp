/*
 * Builds a Windows command line from an argument list, and splits argument text back into a list.
 * JoinCommandLine treats the first entry as the program name, under a simpler quoting rule.
 * SplitArguments applies the backslash rules from the first argument on, so its input should not
 * include the program name.
 */
#include "platform/text/windows_args.h"

namespace platform {
namespace {

bool NeedsQuotes(const std::wstring& argument) {
    // Without quotes an empty argument would vanish between the blanks around it.
    return argument.empty() || argument.find_first_of(L" \t\"") != std::wstring::npos;
}

// The C runtime's rule: backslashes are literal unless they precede a quote, so a run
// of them before a quote (or before the closing quote) is doubled.
std::wstring QuoteArgument(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Doubling keeps the run literal and the extra backslash escapes the quote: one
            // backslash before a quote becomes three.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    // The closing quote follows, so a trailing run is doubled too, or it would escape that quote.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

// The program name takes no backslash escapes: only quotes matter in it.
std::wstring QuoteProgramName(const std::wstring& name) {
    if (name.find_first_of(L" \t") == std::wstring::npos) return name;
    return L"\"" + name + L"\"";
}

}  // namespace

std::wstring JoinCommandLine(const std::vector<std::wstring>& argv) {
    std::wstring line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i > 0) line += L' ';
        if (i == 0) {
            line += QuoteProgramName(argv[i]);
        } else {
            line += NeedsQuotes(argv[i]) ? QuoteArgument(argv[i]) : argv[i];
        }
    }
    return line;
}

std::vector<std::wstring> SplitArguments(const std::wstring& arguments) {
    std::vector<std::wstring> argv;
    std::wstring current;
    // Kept apart from current being empty, so that a bare pair of quotes still yields an empty
    // argument.
    bool inArgument = false;
    bool inQuotes = false;
    std::size_t i = 0;
    const std::size_t n = arguments.size();
    while (i < n) {
        const wchar_t c = arguments[i];
        if (!inQuotes && (c == L' ' || c == L'\t')) {
            if (inArgument) argv.push_back(current);
            current.clear();
            inArgument = false;
            ++i;
            continue;
        }
        inArgument = true;
        if (c == L'\\') {
            std::size_t backslashes = 0;
            while (i < n && arguments[i] == L'\\') {
                ++backslashes;
                ++i;
            }
            if (i < n && arguments[i] == L'"') {
                current.append(backslashes / 2, L'\\');
                // Three backslashes and a quote give one backslash and a literal quote. After an
                // even run the quote is left for the next pass, which treats it as a delimiter.
                if (backslashes % 2 == 1) {
                    current += L'"';
                    ++i;
                }
            } else {
                current.append(backslashes, L'\\');
            }
            continue;
        }
        if (c == L'"') {
            // Inside quotes, a doubled quote is a literal quote (the rule since 2008).
            if (inQuotes && i + 1 < n && arguments[i + 1] == L'"') {
                current += L'"';
                i += 2;
                continue;
            }
            inQuotes = !inQuotes;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    // The end of the text also ends an argument whose quote was not closed.
    if (inArgument) argv.push_back(current);
    return argv;
}

}  // namespace platform
