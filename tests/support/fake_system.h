// A scripted stand-in for the kernel services, for tests of the code above the platform.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"

struct FakeSystem {
    std::wstring commandLine;
    std::wstring moduleFileName = L"C:\\Quillon\\TellvanLauncher.exe";  // whole: the fake cuts it
    std::optional<std::wstring> systemDirectory = L"C:\\Windows\\System32";
    bool versionExSucceeds = true;
    platform::OsVersionRecord versionEx{};
    std::optional<platform::OsVersionRecord> rtlVersion;  // nullopt: ntdll has no RtlGetVersion
    std::string driveCRoot = "/";
    std::vector<std::wstring> createdFiles;
};

// The state every faked call reads; tests set it and reset it in SetUp.
FakeSystem& Fake();
void ResetFake();
