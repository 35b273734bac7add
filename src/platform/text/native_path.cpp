/*
 * Turns a path into this platform's bytes: a text without a drive letter is only re-encoded, a
 * drive C: path moves under the given root with its backslashes turned, and another drive has no
 * result.
 */
#include "platform/text/native_path.h"

#include "platform/text/unicode.h"

namespace platform {

std::optional<std::string> ToNativePath(const std::wstring& path, const std::string& driveCRoot) {
    if (path.find(L'\0') != std::wstring::npos) return std::nullopt;
    const bool hasDrive = path.size() >= 2 && path[1] == L':' &&
                          ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
    if (!hasDrive) return WideToNative(path);
    if (path[0] != L'C' && path[0] != L'c') return std::nullopt;

    std::string rest = WideToNative(path.substr(2));
    for (char& c : rest) {
        if (c == '\\') c = '/';
    }
    // Root "/srv/" and "C:\a" give "/srv/a"; a lone "/" stays.
    std::string root = driveCRoot;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (rest.empty()) return root;
    if (rest.front() != '/') rest.insert(rest.begin(), '/');  // "C:a" is relative to the drive's root here
    return root == "/" ? rest : root + rest;
}

}  // namespace platform
