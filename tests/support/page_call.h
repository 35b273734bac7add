// Calls a method of a window.external object as the page does: looked up by name, with the
// arguments in the order the page writes them, laid out as the bridge lays them out for COM
// (platform::ComArguments).
#pragma once

#include <string>
#include <vector>

#include "platform/dispatch.h"

inline platform::HRESULT CallAsThePage(platform::IDispatch& external, const std::wstring& name,
                                       std::vector<platform::Variant> pageOrder = {},
                                       platform::Variant* result = nullptr) {
    platform::DISPID id = -1;
    external.GetIDsOfNames(platform::kIID_NULL, &name, 1, platform::kLOCALE_SYSTEM_DEFAULT, &id);
    platform::ComArguments arguments(std::move(pageOrder));
    platform::DispParams params = arguments.Params();
    return external.Invoke(id, platform::kIID_NULL, platform::kLOCALE_SYSTEM_DEFAULT, platform::kDISPATCH_METHOD,
                           &params, result, nullptr, nullptr);
}
