/*
 * Reads the system version into one process-wide record and turns it into a display name. Query
 * must run before GetName, which only reads that record; a zeroed record matches no name and gives
 * the unknown text.
 */
#include "startup/os_version.h"

#include <cstring>

#include "platform/system.h"

namespace {

constexpr std::uint32_t kShortRecordSize = 276;  // OSVERSIONINFOW

platform::OsVersionRecord g_osVersion{};

const wchar_t* NameOf(std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
    // Tested before the plain major 10 branch, because both names share major version 10 and only
    // the build tells them apart.
    if (major >= 10 && build >= 22000) return L"Windows 11";
    if (major == 10) {
        if (build <= 14901) return L"Windows 10";
        if (build <= 19044) return L"Windows 10 Creators";
        return nullptr;
    }
    if (major == 5) {
        static const wchar_t* const names[] = {L"Windows 2000", L"Windows XP", L"Windows Server 2003"};
        return minor < 3 ? names[minor] : nullptr;
    }
    if (major == 6) {
        static const wchar_t* const names[] = {L"Windows Vista", L"Windows 7", L"Windows 8", L"Windows 8.1"};
        // The minor version is the index, so 6.1 gives "Windows 7"; the bound keeps a larger minor
        // from reading past the table.
        return minor < 4 ? names[minor] : nullptr;
    }
    return nullptr;
}

}  // namespace

void OsVersion::Query() {
    std::memset(&g_osVersion, 0, sizeof g_osVersion);
    g_osVersion.osVersionInfoSize = kShortRecordSize;
    if (!platform::GetVersionExW(g_osVersion)) return;
    if (g_osVersion.platformId != platform::kPlatformWin32Nt || g_osVersion.majorVersion < 5) return;

    // GetVersionExW lies about newer systems; ntdll tells the truth.
    std::memset(&g_osVersion, 0, sizeof g_osVersion);
    g_osVersion.osVersionInfoSize = sizeof g_osVersion;
    // A failed call may leave fields half set, so the record goes back to zeros.
    if (!platform::RtlGetVersion(g_osVersion)) std::memset(&g_osVersion, 0, sizeof g_osVersion);
}

std::wstring OsVersion::GetName() const {
    const wchar_t* name = NameOf(g_osVersion.majorVersion, g_osVersion.minorVersion, g_osVersion.buildNumber);
    return name ? name : L"Windows version unknown";
}
