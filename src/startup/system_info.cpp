#include "startup/system_info.h"

#include <sstream>

#include "build_settings.h"
#include "platform/system.h"
#include "startup/brand.h"

namespace {

constexpr std::size_t kRegistryBufferBytes = 2048;

std::wstring ProductKey() {
    const std::wstring brand(BRAND_NAME_W);
    return L"SOFTWARE\\" + brand + L"\\" + brand;
}

}  // namespace

SystemInfo& SystemInfo::Instance() {
    static SystemInfo instance;
    return instance;
}

std::wstring SystemInfo::GetSystemDrive() const {
    std::wstring drive;
    const auto directory = platform::GetSystemDirectoryW();
    // A directory that would not fit the buffer is a failed call.
    if (directory && directory->size() < platform::kMaxPathUnits) {
        const auto backslash = directory->find(L'\\');
        if (backslash != std::wstring::npos) drive = directory->substr(0, backslash);
    }
    return drive.empty() ? L"C:" : drive;
}

std::wstring SystemInfo::GetVersionString() const {
    std::wostringstream text;
    text << TELLVANLAUNCHER_VERSION_MAJOR << L"." << TELLVANLAUNCHER_VERSION_MINOR << L"."
         << TELLVANLAUNCHER_VERSION_BUILD << L"." << TELLVANLAUNCHER_VERSION_REVISION;
    return text.str();
}

bool SystemInfo::FileExists(const std::wstring& path) const { return platform::PathExists(path); }

std::wstring SystemInfo::ReadRegistryString(const std::wstring& valueName) const {
    const auto data = platform::QueryLocalMachineValue(ProductKey(), valueName, kRegistryBufferBytes);
    if (!data) return L"";
    // The buffer is zero-filled, so an odd last byte pairs with a zero; a value that fills
    // the whole buffer without a NUL ends at the buffer's end.
    std::wstring text;
    for (std::size_t i = 0; i < data->size(); i += 2) {
        const unsigned low = (*data)[i];
        const unsigned high = i + 1 < data->size() ? (*data)[i + 1] : 0u;
        const auto unit = static_cast<wchar_t>(low | (high << 8));
        if (unit == L'\0') break;
        text += unit;
    }
    return text;
}

bool SystemInfo::IsJoinedImprovementProgram() const {
    return ReadRegistryString(L"joinedimprovementprogram") == L"true";
}
