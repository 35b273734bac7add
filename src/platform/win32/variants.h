// Between the system's automation types (VARIANT with oleaut32 BSTRs, GUID) and the
// bridge's own (platform::Variant, platform::Guid).
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <optional>
#include <vector>

#include "platform/dispatch.h"

namespace platform::win32 {

// The bridge's form of a value the page passed, following a by-reference variant;
// none for a type the bridge does not carry (an object, an array, a date ...).
std::optional<Variant> FromVariant(const VARIANT& value);

// Writes `value` into `out` (which holds nothing that needs freeing): a string as a
// new BSTR that `out` then owns.
void ToVariant(const Variant& value, VARIANT* out);

Guid FromGuid(const GUID& guid);

// The real arguments of a call, made from the bridge's, in the same (COM) order;
// every VARIANT is cleared again when this goes.
class VariantArguments {
public:
    explicit VariantArguments(const std::vector<Variant>& comOrder);
    ~VariantArguments();
    VariantArguments(const VariantArguments&) = delete;
    VariantArguments& operator=(const VariantArguments&) = delete;

    DISPPARAMS* Params() { return &m_params; }

private:
    std::vector<VARIANT> m_values;
    DISPPARAMS m_params{};
};

}  // namespace platform::win32
