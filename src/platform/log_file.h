// The log file of a run. It is opened so that a run's lines reach a file of the running
// user's own, in a folder that only root or that user can change, and nothing else: no
// link, FIFO, device, folder or another user's file that someone put in its place, and
// without waiting for anyone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.h"

namespace platform {

class LogFile {
public:
    LogFile() = default;  // no file
    ~LogFile() { Close(); }
    LogFile(LogFile&& other) noexcept
        : m_handle(std::exchange(other.m_handle, kNoHandle)),
          m_path(std::move(other.m_path)),
          m_sizeWhenOpened(other.m_sizeWhenOpened) {}
    LogFile& operator=(LogFile&& other) noexcept {
        if (this != &other) {
            Close();
            m_handle = std::exchange(other.m_handle, kNoHandle);
            m_path = std::move(other.m_path);
            m_sizeWhenOpened = other.m_sizeWhenOpened;
        }
        return *this;
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool IsOpen() const { return m_handle != kNoHandle; }
    // The file as opened, in the system's own form: the name actually used.
    const std::string& Path() const { return m_path; }
    // What the file held when it was opened (an earlier run's lines of the same second).
    std::uintmax_t SizeWhenOpened() const { return m_sizeWhenOpened; }

    // Adds the bytes at the file's end, all in one write where the system takes them so.
    Result<> Append(std::string_view bytes);

private:
    friend Result<LogFile> OpenLogFile(const std::wstring& path);
    static constexpr std::intptr_t kNoHandle = -1;  // a descriptor, or the system's handle
    LogFile(std::intptr_t handle, std::string path, std::uintmax_t sizeWhenOpened)
        : m_handle(handle), m_path(std::move(path)), m_sizeWhenOpened(sizeWhenOpened) {}
    void Close();  // the platform's: closes the handle, if any

    std::intptr_t m_handle = kNoHandle;
    std::string m_path;
    std::uintmax_t m_sizeWhenOpened = 0;
};

// Opens the file at `path` (a Windows-form or native path) for appending; the folders on
// the way are made where missing. The file's folder must belong to root or to the running
// user and be writable by nobody else unless it is sticky; the file must be a regular file
// of the running user's with one name, and is never left writable by others, whatever the
// process's umask. Where the name is taken by another user's file (two users in the same
// second), the next free name is used: "name-2.log", "name-3.log", ... Any other fault is a
// failure that says why in words; nothing is then created or written.
Result<LogFile> OpenLogFile(const std::wstring& path);

}  // namespace platform
