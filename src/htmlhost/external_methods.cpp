/*
 * Carries a page's call from a method name to its handler. Registration creates or reuses an
 * entry; the caller then turns the name into a DISPID and comes back with that number. Raw
 * handlers get the argument block itself, string-mode handlers get 8-bit copies that live until
 * the call returns, and their answer is widened back.
 */
#include "htmlhost/external_methods.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/text/unicode.h"

namespace htmlhost {

ExternalMethod& ExternalMethodTable::Entry(const std::wstring& name) {
    auto [it, added] = m_entries.try_emplace(name);
    // The size already counts the new entry: the first name gets 100000, the second 100001.
    // Entries are never removed, so no number is given out twice.
    if (added) it->second.dispid = FIRST_EXTERNAL_DISPID + static_cast<platform::DISPID>(m_entries.size() - 1);
    return it->second;
}

void ExternalMethodTable::Add(const std::wstring& name, ExternalHandler handler) {
    ExternalMethod& method = Entry(name);
    method.handler = std::move(handler);
    method.stringHandler = nullptr;
    method.stringMode = false;
}

void ExternalMethodTable::Add(const std::wstring& name, ExternalStringHandler handler) {
    ExternalMethod& method = Entry(name);
    method.handler = nullptr;
    method.stringHandler = std::move(handler);
    method.stringMode = true;
}

platform::HRESULT ExternalMethodTable::GetIDOfName(const std::wstring& name, platform::DISPID* dispid) const {
    auto it = m_entries.find(name);
    if (it == m_entries.end()) return platform::kDISP_E_UNKNOWNNAME;
    *dispid = it->second.dispid;
    return platform::kS_OK;
}

std::vector<std::pair<std::wstring, platform::DISPID>> ExternalMethodTable::Ids() const {
    std::vector<std::pair<std::wstring, platform::DISPID>> ids;
    for (const auto& [name, method] : m_entries) ids.emplace_back(name, method.dispid);
    return ids;
}

platform::HRESULT ExternalMethodTable::Invoke(platform::DISPID dispid, platform::DispParams* params,
                                              platform::Variant* result) const {
    if (dispid < FIRST_EXTERNAL_DISPID) return platform::kE_NOTIMPL;
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [dispid](const auto& entry) { return entry.second.dispid == dispid; });
    if (it == m_entries.end()) return platform::kE_NOTIMPL;
    const ExternalMethod& method = it->second;

    platform::DispParams none;
    // Lets a raw handler dereference params without a null check.
    if (params == nullptr) params = &none;
    if (!method.stringMode) {
        method.handler(params, result);
        return platform::kS_OK;
    }

    const std::uint32_t count = params->rgvarg == nullptr ? 0 : params->cArgs;
    if (count > MAX_STRING_ARGS) return platform::kE_INVALIDARG;
    std::vector<std::string> texts;
    // args points into these strings; a growing vector would move them and leave earlier pointers
    // dangling, so the room is reserved first.
    texts.reserve(count);
    std::array<const char*, MAX_STRING_ARGS> args{};
    for (std::uint32_t k = 0; k < count; ++k) {
        texts.push_back(NarrowStringArgument(platform::PageArgument(*params, k)));
        args[k] = texts.back().c_str();
    }
    const char* answer = method.stringHandler(static_cast<int>(count), args.data());
    // The answer is copied while texts is still alive, so a handler may return one of its own
    // arguments.
    if (result != nullptr) *result = platform::Variant::String(WidenStringResult(answer));
    return platform::kS_OK;
}

std::string NarrowStringArgument(const platform::Variant& argument) {
    if (argument.vt != platform::VT_BSTR || !argument.bstrVal) return std::string(1, '\0');
    const std::u16string units = platform::WideToUtf16(*argument.bstrVal);
    std::string bytes;
    if (units.empty() || units.front() <= 0x00FF) {
        for (char16_t unit : units) {
            const char low = static_cast<char>(unit & 0xFF);
            bytes.push_back(low);
            // A zero low byte ends the text even inside a non-zero unit: 0041 0100 0042 gives the
            // bytes 41 00.
            if (low == '\0') return bytes;
        }
        bytes.push_back('\0');
        return bytes;
    }
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    // The terminator is a whole 16-bit unit: U+4E2D alone gives 2D 4E 00 00.
    bytes.append(2, '\0');
    return bytes;
}

platform::Bstr WidenStringResult(const char* text) {
    if (text == nullptr) return std::nullopt;
    std::wstring wide;
    // Without the unsigned cast a byte such as E9 could be sign-extended. UTF-8 is not decoded: C3
    // A9 becomes two units.
    for (const char* p = text; *p != '\0'; ++p) wide.push_back(static_cast<unsigned char>(*p));
    return wide;
}

}  // namespace htmlhost
