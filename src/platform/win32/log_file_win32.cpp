// The log file on Windows: the folders made where missing, the file opened for appending
// without following a reparse point (a link or junction in the folder's or the file's
// place is refused), the next free name where the name is taken by a file the user may not
// append to. Who may write the folder is the folder's access list; it is not examined here.
#include <windows.h>

#include <string>
#include <utility>

#include "platform/log_file.h"
#include "platform/text/unicode.h"
#include "platform/win32/system_message.h"

namespace platform {
namespace {

// The last number WithSuffix is asked for: with "app.log" taken, the names tried run from
// "app-2.log" to "app-100.log".
constexpr int kLastSuffix = 100;

std::string Named(const std::wstring& path) { return WideToUtf8(path); }

// Makes each level from the top down, since CreateDirectoryW makes only the last part of a path.
// The search starts at index 3, past the root: "C:\logs\app" gives "C:\logs", then, with no
// backslash left, the whole path.
Result<> MakeFolders(const std::wstring& folder) {
    for (std::size_t slash = folder.find(L'\\', 3);; slash = folder.find(L'\\', slash + 1)) {
        const std::wstring prefix = folder.substr(0, slash);
        if (!::CreateDirectoryW(prefix.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return Failure{"the folder " + Named(prefix) + " could not be made: " + SystemMessage(::GetLastError())};
        }
        // ERROR_ALREADY_EXISTS is also what CreateDirectoryW reports when a file has the name, so
        // the attributes tell the two apart.
        const DWORD attributes = ::GetFileAttributesW(prefix.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return Failure{Named(prefix) + " is a file, not a folder"};
        }
        if (slash == std::wstring::npos) return {};
    }
}

// GetFileAttributesW describes a link itself, not its target, so a junction in the folder's place
// shows its reparse attribute here.
Result<> CheckFolder(const std::wstring& folder) {
    const std::string named = "the logs folder " + Named(folder);
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Failure{named + " could not be opened: " + SystemMessage(::GetLastError())};
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Failure{named + " is a link"};
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Failure{named + " is a file, not a folder"};
    return {};
}

// The number goes before the last dot: "app.log" with 2 becomes "app-2.log". A name without a dot,
// or whose only dot comes first, gets it at the end: ".log" becomes ".log-2".
std::wstring WithSuffix(const std::wstring& name, int suffix) {
    if (suffix == 1) return name;
    const std::size_t dot = name.rfind(L'.');
    const std::size_t at = dot == std::wstring::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, at) + L"-" + std::to_wstring(suffix) + name.substr(at);
}

}  // namespace

Result<LogFile> OpenLogFile(const std::wstring& path) {
    const std::size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos || slash + 1 == path.size()) return Failure{Named(path) + " names no file"};
    const std::wstring folder = path.substr(0, slash);
    if (::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (auto made = MakeFolders(folder); !made.ok()) return Failure{made.reason()};
    }
    // Runs for a folder just made as well as for one already there, before any file in it is
    // touched.
    if (auto checked = CheckFolder(folder); !checked.ok()) return Failure{checked.reason()};

    const std::wstring name = path.substr(slash + 1);
    for (int suffix = 1; suffix <= kLastSuffix; ++suffix) {
        const std::wstring candidate = folder + L"\\" + WithSuffix(name, suffix);
        // FILE_APPEND_DATA without FILE_WRITE_DATA makes each write land at the file's end, and
        // OPEN_ALWAYS keeps what an existing file holds. FILE_FLAG_OPEN_REPARSE_POINT opens a link
        // itself, which lets the attribute check below see it.
        const HANDLE file = ::CreateFileW(candidate.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            // Saved first, because GetFileAttributesW below may replace the thread's last error.
            const DWORD error = ::GetLastError();
            // Taken by a file this user may not append to: another user's.
            const DWORD attributes = ::GetFileAttributesW(candidate.c_str());
            // Only an existing plain file moves the search to the next name. Where the folder
            // itself denies creation there is no such file, so the call fails at once instead of
            // trying every suffix.
            if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
                continue;
            }
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                return Failure{Named(candidate) + " is a folder"};
            }
            return Failure{Named(candidate) + " could not be opened: " + SystemMessage(error)};
        }
        BY_HANDLE_FILE_INFORMATION info{};
        std::string refused;
        if (!::GetFileInformationByHandle(file, &info)) {
            refused = Named(candidate) + " could not be examined: " + SystemMessage(::GetLastError());
        } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // Links are looked for through the open handle, so the answer concerns the very file
            // that will be written, whatever happens to its name meanwhile.
            refused = Named(candidate) + " is a link";
        } else if (info.nNumberOfLinks != 1) {
            // With a second hard link, appending here would also change the file seen under its
            // other name.
            refused = Named(candidate) + " has other names (hard links)";
        }
        // No LogFile owns the handle yet, so a refusal has to close it here.
        if (!refused.empty()) {
            ::CloseHandle(file);
            return Failure{refused};
        }
        // Widened before the shift, as a DWORD cannot be shifted by 32: high 1 and low 5 give
        // 4294967301.
        const std::uintmax_t size = (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        return LogFile(reinterpret_cast<std::intptr_t>(file), Named(candidate), size);
    }
    return Failure{Named(path) + " and its next names up to -" + std::to_string(kLastSuffix) +
                   " belong to other users"};
}

void LogFile::Close() {
    // The member is set to kNoHandle before CloseHandle runs, so the object never keeps a closed
    // handle's value.
    if (IsOpen()) ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(m_handle, kNoHandle)));
}

// WriteFile may take fewer bytes than offered, so the rest is offered again: 4 written of 10
// leaves 6. After a failure, the bytes already written stay in the file. Empty input succeeds
// without a write.
Result<> LogFile::Append(std::string_view bytes) {
    if (!IsOpen()) return Failure{"no log file is open"};
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(reinterpret_cast<HANDLE>(m_handle), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                         nullptr)) {
            return Failure{m_path + ": " + SystemMessage(::GetLastError())};
        }
        // Without this a successful write of no bytes would repeat forever.
        if (written == 0) return Failure{m_path + ": nothing could be written"};
        bytes.remove_prefix(written);
    }
    return {};
}

}  // namespace platform
