// Cases of the page bridge that the Linux tests (against the bridge's own types) and the
// Windows tests (through oleaut32's VARIANTs and BSTRs under Wine) both run.
#pragma once

#include <optional>
#include <string>

namespace bridge_cases {

using namespace std::string_literals;

// What HtmlControl registers, in this order, so with DISPIDs 100000 to 100011.
inline const wchar_t* const kHtmlControlMethods[] = {L"Show",
                                                     L"Close",
                                                     L"SetTitle",
                                                     L"DragWindow",
                                                     L"ResizeWindow",
                                                     L"MinimizeWindow",
                                                     L"ToggleMaximizeNormalWindow",
                                                     L"SetOpacity",
                                                     L"Quit",
                                                     L"LaunchTellvan",
                                                     L"UILog",
                                                     L"SpawnBrowser"};

// Names that find nothing: the lookup is exact and minds letter case.
inline const wchar_t* const kUnknownNames[] = {L"show", L"SHOW", L"Show ", L"", L"launchTellvan", L"Foo2"};

// SetOpacity's argument (none: called without one) and the window's alpha.
struct OpacityCase {
    std::optional<int> percent;
    int alpha;
};
inline const OpacityCase kOpacityCases[] = {{0, 0}, {50, 127}, {std::nullopt, 255}, {150, 126}};

// A string-mode argument as the page passes it and the bytes the handler reads, with the
// terminating zero(s).
struct NarrowingCase {
    const char* name;
    std::wstring text;
    std::string bytes;
};
inline const NarrowingCase kNarrowingCases[] = {
    {"abc", L"abc", "abc\0"s},
    {"U+00E9 alone", L"\u00E9", "\xE9\0"s},
    {"a, U+0100, b ends at U+0100", L"a\u0100b", "a\0"s},
    {"a NUL ends the text", L"a\0b"s, "a\0"s},
    {"above U+00FF first: UTF-16 bytes", L"\u0101b",
     "\x01\x01"
     "b\0\0\0"s},
    {"empty", L"", "\0"s},
};

}  // namespace bridge_cases
