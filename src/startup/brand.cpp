/*
 * Picks the application code by comparing the brand's text, and upper-cases text unit by unit.
 */
#include "startup/brand.h"

#include <cwctype>

std::wstring GetAppCode() { return BRAND_NAME == "Quillon" ? L"qlnx" : L"blnx"; }

std::wstring ToUpperCopy(const std::wstring& text) {
    std::wstring copy = text;
    for (wchar_t& unit : copy) unit = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(unit)));
    return copy;
}
