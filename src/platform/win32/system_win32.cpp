// The kernel services on Windows: each is the Windows call it is named after.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/system.h"

namespace platform {

static_assert(sizeof(OsVersionRecord) == sizeof(OSVERSIONINFOEXW));
static_assert(offsetof(OsVersionRecord, buildNumber) == offsetof(OSVERSIONINFOEXW, dwBuildNumber));
static_assert(offsetof(OsVersionRecord, productType) == offsetof(OSVERSIONINFOEXW, wProductType));

std::wstring GetCommandLineW() { return ::GetCommandLineW(); }

ModuleFileName GetModuleFileNameW(std::size_t bufferUnits) {
    if (bufferUnits == 0) return {};
    std::vector<wchar_t> buffer(bufferUnits, L'\0');
    const DWORD written = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(bufferUnits));
    // A path that does not fit is cut to the buffer, less its last unit for the NUL.
    const bool cut = written == bufferUnits;
    return {std::wstring(buffer.data(), cut ? bufferUnits - 1 : written), cut};
}

std::optional<std::wstring> GetSystemDirectoryW() {
    wchar_t buffer[kMaxPathUnits] = {};
    const UINT length = ::GetSystemDirectoryW(buffer, kMaxPathUnits);
    // A result as large as the buffer is the size it would need: the directory did not fit.
    if (length == 0 || length >= kMaxPathUnits) return std::nullopt;
    return std::wstring(buffer, length);
}

// Windows paths need no translation; the log file's name pattern is narrow, the path narrowed
// unit by unit (the product's paths are ASCII). A unit beyond one byte has no narrow form.
std::optional<std::string> ToNativePath(const std::wstring& path) {
    std::string narrow;
    for (const wchar_t unit : path) {
        if (unit == L'\0' || unit > 0xFF) return std::nullopt;
        narrow += static_cast<char>(unit);
    }
    return narrow;
}

bool PathExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool DeleteFileW(const std::wstring& path) { return ::DeleteFileW(path.c_str()) != 0; }

Result<> CreateEmptyFile(const std::wstring& path) {
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Failure{"CreateFileW failed with error " + std::to_string(::GetLastError())};
    ::CloseHandle(file);
    return {};
}

// KEY_READ without a view flag: a 32-bit program reads the hive's 32-bit view.
std::optional<std::vector<std::uint8_t>> QueryLocalMachineValue(const std::wstring& keyPath,
                                                                const std::wstring& valueName, std::size_t maxBytes) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    std::vector<std::uint8_t> data(maxBytes, 0);
    DWORD size = static_cast<DWORD>(maxBytes);
    const LONG status = ::RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, data.data(), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    data.resize(size);
    return data;
}

bool GetVersionExW(OsVersionRecord& record) {
    OSVERSIONINFOEXW info;
    std::memcpy(&info, &record, sizeof info);
    const BOOL ok = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
    std::memcpy(&record, &info, sizeof info);
    return ok != 0;
}

bool RtlGetVersion(OsVersionRecord& record) {
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    const HMODULE ntdll = ::GetModuleHandleA("ntdll");
    const auto function =
        ntdll
            ? reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
            : nullptr;
    if (!function) return false;
    OSVERSIONINFOEXW info;
    std::memcpy(&info, &record, sizeof info);
    function(&info);
    std::memcpy(&record, &info, sizeof info);
    return true;
}

}  // namespace platform
