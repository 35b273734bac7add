// The system's own words for a Windows error code, for the log.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

inline std::string SystemMessage(DWORD code) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence
    // the cast and the LocalFree. IGNORE_INSERTS is needed because no insert arguments are passed.
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : std::string();
    if (text) ::LocalFree(text);
    // System messages usually end in a line break, which would split the log line.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message + " (error " + std::to_string(code) + ")";
}

}  // namespace platform
