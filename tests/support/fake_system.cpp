/*
 * Answers the platform's system calls from one state shared by the whole process, or with fixed
 * replies such as no path existing and no registry value found. Tests script that state before the
 * code under test runs. It outlives a test, so ResetFake has to put the defaults back.
 */
#include "fake_system.h"

#include "platform/text/native_path.h"

FakeSystem& Fake() {
    static FakeSystem state;
    return state;
}

void ResetFake() { Fake() = FakeSystem{}; }

namespace platform {

std::wstring GetCommandLineW() { return Fake().commandLine; }
ModuleFileName GetModuleFileNameW(std::size_t bufferUnits) {
    ModuleFileName module{Fake().moduleFileName};
    // The terminating zero needs a unit too, so a 10-character name with bufferUnits 10 is cut to
    // 9.
    if (module.path.size() >= bufferUnits) {
        module.path.resize(bufferUnits - 1);
        module.cut = true;
    }
    return module;
}
std::string DriveCRoot() { return Fake().driveCRoot; }
std::optional<std::string> ToNativePath(const std::wstring& path) { return ToNativePath(path, DriveCRoot()); }
std::optional<std::wstring> GetSystemDirectoryW() { return Fake().systemDirectory; }
bool PathExists(const std::wstring&) { return false; }
bool DeleteFileW(const std::wstring&) { return false; }
Result<> CreateEmptyFile(const std::wstring& path) {
    Fake().createdFiles.push_back(path);
    return {};
}
std::optional<std::vector<std::uint8_t>> QueryLocalMachineValue(const std::wstring&, const std::wstring&, std::size_t) {
    return std::nullopt;
}

bool GetVersionExW(OsVersionRecord& record) {
    if (!Fake().versionExSucceeds) return false;
    // The caller's size field is kept, because copying the scripted record overwrites it.
    const auto size = record.osVersionInfoSize;
    record = Fake().versionEx;
    record.osVersionInfoSize = size;
    return true;
}

bool RtlGetVersion(OsVersionRecord& record) {
    if (!Fake().rtlVersion) return false;
    record = *Fake().rtlVersion;
    return true;
}

bool IsDebuggerPresent() { return false; }
void OutputDebugStringA(const std::string&) {}

}  // namespace platform
