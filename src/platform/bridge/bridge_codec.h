// The wire form of the page bridge: the injected script sends one JSON call per
// request and reads one JSON answer. The call travels percent-encoded (UTF-8) in the
// request header kCallHeader of a POST without a body: a header costs the engine less
// than a body, and only the page's own scripts can set one (a form cannot). Pure
// functions, so that every malformed or hostile payload is tested without a browser.
//
//   {"n":"Show"}                          ->  {"hr":0,"id":100000}
//   {"d":100000,"a":[["i",782],["s","x"]]} ->  {"hr":0,"r":["u"]}
//
// A value is [tag] or [tag, value]: "i" 32-bit integer, "r" other number (a JSON
// number, or the text "NaN", "Infinity" or "-Infinity"), "s" string, "b" boolean,
// "n" null, "u" undefined, "o" anything else (an object, array, function, symbol or big
// integer: only its kind crosses).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dispatch.h"

namespace platform::bridge {

inline constexpr const char* kCallHeader = "X-External-Call";

// The call's JSON from the header's value, as the script writes it (encodeURIComponent);
// nothing if it has another character, a % not followed by two hex digits, or bytes that
// are not UTF-8.
std::optional<std::string> DecodeCallHeader(std::string_view value);

// Answers one call through `external`; a payload that is not a call gets {"error":...}.
std::string Answer(IDispatch& external, std::string_view callJson);

// A value as JavaScript source (a literal), for calls into the page.
std::string ToScriptLiteral(const Variant& value);

// A wide text as a JSON string literal; lone surrogates stay as \u escapes.
std::string QuoteJson(const std::wstring& text);

// The script that calls the page's global function `name` with `args` (first argument
// first) if it is a function, and evaluates to whether it was. What the function throws
// stays in the page.
std::string PageCallScript(const std::wstring& name, const std::vector<Variant>& args);

// The injected script that defines window.external over this wire form; the names in
// `knownIds` resolve to their DISPIDs without asking the program.
std::string ExternalScript(const std::vector<std::pair<std::wstring, DISPID>>& knownIds);

}  // namespace platform::bridge
