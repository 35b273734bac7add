// The top-level window with a browser view over its client area, and the main
// loop it runs in: what HtmlControl calls instead of the Windows user interface
// and the WebBrowser control. The GTK + WebKitGTK implementation lives in a
// module that is loaded only when a window is needed (window_loader.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch.h"

namespace platform {

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The edge or corner a resize drag starts from.
enum class WindowEdge { Left, Right, Top, TopLeft, TopRight, Bottom, BottomLeft, BottomRight };

// The compiled page bundle (GResource bytes) that the res: scheme serves.
struct ResourceBundle {
    const void* data = nullptr;
    std::size_t size = 0;
};

// What the window reports to its owner. Called on the loop's thread.
class WindowEvents {
public:
    virtual void OnCloseRequest() = 0;                            // close box, Alt+F4, the window menu's Close
    virtual void OnPageLoaded() = 0;                              // the page finished loading (or failed to)
    virtual void OnWebProcessGone() = 0;                          // the page's process crashed or was killed
    virtual void OnRefusedCaller(const std::string& origin) = 0;  // a bridge call not from the page
    // The display went away (the X server or the compositor ended, as at logout): the
    // window is no longer shown anywhere, and nothing can be shown on that display again.
    virtual void OnDisplayGone() = 0;

protected:
    ~WindowEvents() = default;
};

class Window;

struct WindowSetup {
    std::wstring pageUrl;           // res:// + module path + / + page name, not yet percent-encoded
    IDispatch* external = nullptr;  // the page's window.external
    // The external's names and their DISPIDs, as its GetIDsOfNames answers them: the page's
    // script has them from the start, and asks the program only for other names.
    std::vector<std::pair<std::wstring, DISPID>> knownIds;
    WindowEvents* events = nullptr;
    Window* owner = nullptr;  // may be null
};

// Created hidden; gone when destroyed.
class Window {
public:
    virtual ~Window() = default;

    virtual void SetTitle(const std::wstring& title) = 0;
    // The outer rectangle, frame included, as MoveWindow sets it.
    virtual void Move(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
    virtual Rect GetWindowRect() const = 0;
    virtual void Show() = 0;
    virtual void Minimize() = 0;
    virtual void Maximize() = 0;
    virtual void Restore() = 0;
    virtual void SetOpacity(std::uint8_t alpha) = 0;
    virtual void BeginMoveDrag() = 0;
    virtual void BeginResizeDrag(WindowEdge edge) = 0;
    virtual void FitBrowserToClient() = 0;
    virtual void FocusBrowser() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetForeground() = 0;

    virtual void Reload() = 0;
    // Calls the page's global function `name` with `args` (first argument first), if
    // it is a function, once the current page call has returned. `done` (optional)
    // learns whether the function existed; it is not called if the window goes first.
    virtual void CallPageFunction(const std::wstring& name, const std::vector<Variant>& args,
                                  std::function<void(bool found)> done) = 0;
    // Runs `action` once after `milliseconds`, unless the window is gone by then.
    virtual void StartTimer(unsigned milliseconds, std::function<void()> action) = 0;
    // For a call that can take long: runs `work` away from the loop's thread, then `done`
    // on it, and only then answers the page's current call to window.external. The page's
    // script waits for the answer as for any call; the loop goes on meanwhile, so the window
    // repaints and answers the desktop, but it drops all input and close requests, and the
    // page never sees them. `work` must not touch the window. `done` is not run if the window
    // goes first. Called outside a page call, it only runs the two with input dropped.
    virtual void AnswerPageCallAfter(std::function<void()> work, std::function<void()> done) = 0;
};

// One per process while windows are needed: the toolkit, the web engine, the loop.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;

    // Creates the window hidden and starts loading the page.
    virtual std::unique_ptr<Window> OpenWindow(const WindowSetup& setup) = 0;
    virtual Rect GetPrimaryMonitorRect() const = 0;
    virtual Point GetCursorPos() const = 0;
    // How much larger than asked the web view draws the page for the desktop's text scale
    // (1 at the usual size): Show grows the window by it, so the page keeps its room.
    virtual double GetTextScaleFactor() const = 0;
    // Runs the loop until QuitLoop; returns the code given to it. A QuitLoop made
    // while no loop runs ends the next one at once, like a queued quit message.
    virtual int RunLoop() = 0;
    virtual void QuitLoop(int code) = 0;
};

}  // namespace platform
