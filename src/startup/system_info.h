// What the launcher needs to know about the machine and the product. Every call asks
// the system afresh; nothing is cached.
#pragma once

#include <string>

class SystemInfo {
public:
    static SystemInfo& Instance();

    // The drive part of the system directory ("C:"); never empty.
    std::wstring GetSystemDrive() const;
    // "23.7.7.0", from the build's version numbers.
    std::wstring GetVersionString() const;
    // Something (file or directory) exists at the path.
    bool FileExists(const std::wstring& path) const;
    // A value of the product's key in the local-machine hive, up to its first NUL; empty when absent.
    std::wstring ReadRegistryString(const std::wstring& valueName) const;
    // The user joined the improvement program: the value is exactly "true".
    bool IsJoinedImprovementProgram() const;
};
