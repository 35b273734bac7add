// The Windows kernel services the program uses, as this platform provides them.
// Paths and texts are wide strings, as on Windows; Windows-form paths (X:\a\b)
// are translated to native ones inside the layer (ToNativePath below). The names are
// the Windows functions' own, with their A/W ending, so that <windows.h>'s macros pass
// them by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

// The units of the path buffers the program passes to these calls, as on Windows.
constexpr std::size_t kMaxPathUnits = 260;

// The process command line, as GetCommandLineW would give it: argv joined by
// blanks, arguments quoted so that the Windows rules split it back to argv.
std::wstring GetCommandLineW();

// This program's own file as GetModuleFileNameW writes it into a buffer of bufferUnits
// units: a path that does not fit with its NUL is cut to bufferUnits - 1 units.
struct ModuleFileName {
    std::wstring path;
    bool cut = false;
};
ModuleFileName GetModuleFileNameW(std::size_t bufferUnits);

// The system directory ("C:\Windows\System32"); nullopt when the query fails.
std::optional<std::wstring> GetSystemDirectoryW();

// The directory that stands for drive C: (TELLVANLAUNCHER_DRIVE_C, default: the build's setting).
std::string DriveCRoot();

// A Windows-form path as a native one under DriveCRoot() (text/native_path.h has the rules).
std::optional<std::string> ToNativePath(const std::wstring& path);

// Something (file or directory) exists at the path: GetFileAttributesW succeeds.
bool PathExists(const std::wstring& path);

// Deletes a file; fails on a directory, a missing file, or where the user may not delete.
bool DeleteFileW(const std::wstring& path);

// Creates an empty file where nothing is (CreateFileW with CREATE_NEW), readable by all.
Result<> CreateEmptyFile(const std::wstring& path);

// Reads a value under HKEY_LOCAL_MACHINE into a buffer of maxBytes bytes.
// nullopt when the key or value is missing, the data does not fit, or the hive cannot be
// read (access denied included); nothing is reported.
std::optional<std::vector<std::uint8_t>> QueryLocalMachineValue(const std::wstring& keyPath,
                                                                const std::wstring& valueName, std::size_t maxBytes);

// The layout of OSVERSIONINFOEXW (284 bytes, its size field first).
struct OsVersionRecord {
    std::uint32_t osVersionInfoSize;
    std::uint32_t majorVersion;
    std::uint32_t minorVersion;
    std::uint32_t buildNumber;
    std::uint32_t platformId;
    std::uint16_t csdVersion[128];
    std::uint16_t servicePackMajor;
    std::uint16_t servicePackMinor;
    std::uint16_t suiteMask;
    std::uint8_t productType;
    std::uint8_t reserved;
};
static_assert(sizeof(OsVersionRecord) == 284);

constexpr std::uint32_t kPlatformWin32Nt = 2;

// GetVersionExW: false when the call fails.
bool GetVersionExW(OsVersionRecord& record);

// RtlGetVersion from ntdll: false when the function cannot be found.
bool RtlGetVersion(OsVersionRecord& record);

// The debugger calls of the stand-in: on Linux a tracer is the debugger. Windows has no
// need of them: its logging uses Boost.Log's own debugger backend, which makes these calls.
// A debugger (here: a tracer) is attached to this process right now.
bool IsDebuggerPresent();

// OutputDebugStringA: hands one message to the attached debugger.
void OutputDebugStringA(const std::string& message);

}  // namespace platform
