// A small JSON reader, enough for the page bridge's call form and strict about the
// rest. Kept instead of a library because strings must carry lone surrogates as the
// page wrote them: a \u escape is a UTF-16 unit, a valid pair joins into one code
// point and a lone surrogate stays its unit.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::json {

struct Json;
using JsonArray = std::vector<Json>;
using JsonObject = std::map<std::string, Json>;  // keys narrowed: a unit above 0x7F reads as '?'

struct Json {
    std::variant<std::nullptr_t, bool, double, std::wstring, std::shared_ptr<JsonArray>, std::shared_ptr<JsonObject>>
        value;
};

template <typename T>
const T* As(const Json& json) {
    return std::get_if<T>(&json.value);
}

// Nests at most this deep.
constexpr int kMaxDepth = 8;

// The one value `text` holds, blanks around it allowed; nothing if it is not exactly one.
std::optional<Json> ReadJson(std::string_view text);

}  // namespace platform::json
