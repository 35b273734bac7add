// Windows and the message loop on Windows: OLE for the browser control, the window
// classes, and the thread's GetMessage loop.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/window.h"

namespace platform::win32 {

class HostWindow;

class Win32Backend final : public WindowBackend {
public:
    // OLE is initialised and the window classes are registered for the backend's life,
    // on the thread that makes it and runs its loop.
    Win32Backend();
    ~Win32Backend() override;
    Win32Backend(const Win32Backend&) = delete;
    Win32Backend& operator=(const Win32Backend&) = delete;

    std::unique_ptr<Window> OpenWindow(const WindowSetup& setup) override;
    Rect GetPrimaryMonitorRect() const override;
    Point GetCursorPos() const override;
    // The control draws the page at the pixels it is given: a program that does not declare
    // itself DPI-aware sees 96 dpi, and the system scales its whole window.
    double GetTextScaleFactor() const override { return 1.0; }
    // GetMessage until the quit message, or a WM_CLOSE posted to any window of the
    // thread (ends the loop undispatched, with its wParam).
    int RunLoop() override;
    void QuitLoop(int code) override { PostQuitMessage(code); }

    HINSTANCE Instance() const { return m_instance; }
    void Opened(HostWindow* window) { m_windows.push_back(window); }
    void Closed(HostWindow* window);

private:
    HINSTANCE m_instance;
    bool m_oleReady;
    std::vector<HostWindow*> m_windows;  // the newest last
};

}  // namespace platform::win32
