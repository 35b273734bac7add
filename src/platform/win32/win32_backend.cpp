/*
 * Sets up OLE and the window classes, opens windows, and runs the thread's message loop. The list
 * kept by Opened and Closed decides which window is offered a key-down: the newest one. Each
 * HostWindow holds a reference to the backend, so the backend has to outlive its windows.
 */
#include <windows.h>
#include <ole2.h>

#include "platform/win32/win32_backend.h"

#include <algorithm>

#include "platform/win32/host_window.h"

namespace platform::win32 {

Win32Backend::Win32Backend() : m_instance(GetModuleHandleW(nullptr)), m_oleReady(SUCCEEDED(OleInitialize(nullptr))) {
    HostWindow::RegisterClasses(m_instance);
}

Win32Backend::~Win32Backend() {
    HostWindow::UnregisterClasses(m_instance);
    // Only a successful OleInitialize may be balanced by OleUninitialize.
    if (m_oleReady) OleUninitialize();
}

std::unique_ptr<Window> Win32Backend::OpenWindow(const WindowSetup& setup) {
    return std::make_unique<HostWindow>(*this, setup);
}

void Win32Backend::Closed(HostWindow* window) { std::erase(m_windows, window); }

Rect Win32Backend::GetPrimaryMonitorRect() const {
    RECT desktop{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    return {desktop.left, desktop.top, desktop.right, desktop.bottom};
}

Point Win32Backend::GetCursorPos() const {
    POINT at{};
    ::GetCursorPos(&at);
    return {at.x, at.y};
}

int Win32Backend::RunLoop() {
    MSG message{};
    BOOL got = FALSE;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
        // GetMessageW returns -1 on an error, which the loop's test against 0 lets through.
        if (got == -1) return 0;
        TranslateMessage(&message);
        if (message.message == WM_CLOSE) break;
        if (message.message == WM_KEYDOWN && !m_windows.empty()) {
            m_windows.back()->OfferKeyDown(message.wParam, message.lParam);
        }
        DispatchMessageW(&message);
    }
    // After WM_QUIT this is the code given to PostQuitMessage.
    return static_cast<int>(message.wParam);
}

}  // namespace platform::win32
