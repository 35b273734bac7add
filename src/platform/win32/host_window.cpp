/*
 * Runs a launcher window: a frame, a child window filling its client area, and the browser control
 * inside that child. Creating the frame runs OnCreate through FrameProc, which builds the site,
 * the control and the event sink and starts the navigation. Page loads and calls into the page
 * pass through posted messages, so they run from the message loop. AnswerPageCallAfter keeps that
 * loop turning while a worker thread does slow work. Closing goes the other way round: the sink
 * and site are detached before the control closes, and the windows go last.
 */
#include <windows.h>
#include <exdisp.h>
#include <mshtml.h>
#include <ole2.h>

#include "platform/win32/host_window.h"

#include <optional>
#include <thread>
#include <utility>

#include "platform/win32/variants.h"
#include "platform/win32/win32_backend.h"

using Microsoft::WRL::ComPtr;

namespace platform::win32 {
namespace {

constexpr wchar_t kFrameClass[] = L"TellvanLauncherHtmlControl";
constexpr wchar_t kHostClass[] = L"TellvanLauncherBrowserHost";
constexpr UINT kRunPageCalls = WM_APP + 1;  // posted: the page calls queued by CallPageFunction
// Posted: the page finished loading or failed to. The control may say so while it is
// being created, before the window's owner has it.
constexpr UINT kPageLoaded = WM_APP + 2;

template <typename Object>
Object* ObjectOf(HWND window) {
    // Null before WM_NCCREATE has stored the object and after WM_NCDESTROY has cleared it, so
    // callers must check.
    return reinterpret_cast<Object*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

void HostWindow::RegisterClasses(HINSTANCE instance) {
    WNDCLASSEXW frame{};
    frame.cbSize = sizeof frame;
    frame.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    frame.lpfnWndProc = &HostWindow::FrameProc;
    frame.hInstance = instance;
    frame.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    frame.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    frame.lpszClassName = kFrameClass;
    RegisterClassExW(&frame);

    // This class has no background brush, so the system paints nothing beneath the control.
    WNDCLASSEXW host{};
    host.cbSize = sizeof host;
    host.lpfnWndProc = &HostWindow::HostProc;
    host.hInstance = instance;
    host.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    host.lpszClassName = kHostClass;
    RegisterClassExW(&host);
}

// The system refuses to unregister a class while a window of it exists, so every window has to be
// destroyed first.
void HostWindow::UnregisterClasses(HINSTANCE instance) {
    UnregisterClassW(kFrameClass, instance);
    UnregisterClassW(kHostClass, instance);
}

// ---- life ----------------------------------------------------------------------

HostWindow::HostWindow(Win32Backend& backend, const WindowSetup& setup)
    : m_backend(backend), m_events(*setup.events), m_pageUrl(setup.pageUrl) {
    // Attach takes over the count of one that a new object starts with; an assignment would add a
    // second and leak it. The object must exist before CreateWindowExW, because OnCreate already
    // uses it.
    m_external.Attach(new ExternalDispatch(*setup.external));
    const auto* owner = dynamic_cast<const HostWindow*>(setup.owner);
    // The returned handle is not needed: FrameProc stores it from WM_NCCREATE. The window starts
    // with no size and hidden until Move and Show.
    CreateWindowExW(0, kFrameClass, L"", WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0, owner ? owner->Handle() : nullptr,
                    nullptr, m_backend.Instance(), this);
    m_backend.Opened(this);
}

HostWindow::~HostWindow() {
    m_backend.Closed(this);
    CloseBrowser();
    // The window may already be gone; WM_NCDESTROY has then cleared m_window.
    if (m_window != nullptr) DestroyWindow(m_window);
    m_external->Detach();
}

void HostWindow::OnCreate() {
    RECT client{};
    GetClientRect(m_window, &client);
    m_host =
        CreateWindowExW(0, kHostClass, L"", WS_CHILD | WS_VISIBLE, client.left, client.top, client.right - client.left,
                        client.bottom - client.top, m_window, nullptr, m_backend.Instance(), this);
    m_site.Attach(new BrowserSite(m_host, m_window, m_external.Get()));  // before the control: external is there
    CreateBrowser();                                                     // for the page's first script line
}

// The control in place over the host child, subscribed, with drops refused, navigating.
void HostWindow::CreateBrowser() {
    // On failure the window stays without a control: Browser() comes back empty, and Reload and
    // the page calls find nothing to act on.
    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_browser)))) return;
    // The site comes before activation, since the control asks it for its window and rectangle
    // while being activated.
    m_browser->SetClientSite(m_site.Get());
    RECT client{};
    GetClientRect(m_host, &client);
    m_browser->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, m_site.Get(), 0, m_host, &client);

    // The sink compares this pointer with IUnknown pointers it queries from event frames, so it
    // must be the IUnknown one. The local reference ends here, but m_browser keeps the control
    // alive until CloseBrowser has detached the sink.
    ComPtr<IUnknown> identity;
    m_browser.As(&identity);
    m_sink.Attach(new BrowserEvents(identity.Get(), m_pageUrl, [this] { PostMessageW(m_window, kPageLoaded, 0, 0); }));
    ComPtr<IConnectionPointContainer> points;
    ComPtr<IConnectionPoint> point;
    if (SUCCEEDED(m_browser.As(&points)) && SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &point))) {
        // Subscribing before Navigate lets the sink see the very first navigation and its
        // completion.
        point->Advise(static_cast<::IDispatch*>(m_sink.Get()), &m_sinkCookie);
    }

    ComPtr<IWebBrowser2> browser = Browser();
    if (!browser) return;
    browser->put_RegisterAsDropTarget(VARIANT_FALSE);
    BSTR url = SysAllocStringLen(m_pageUrl.data(), m_pageUrl.size());
    // Navigate only reads the string, so it is freed here afterwards.
    browser->Navigate(url, nullptr, nullptr, nullptr, nullptr);
    SysFreeString(url);
}

void HostWindow::CloseBrowser() {
    // The sink is silenced first, so nothing that happens during closing posts another page-loaded
    // message.
    if (m_sink) m_sink->Detach();
    if (m_site) m_site->Detach();
    if (!m_browser) return;
    ComPtr<IConnectionPointContainer> points;
    ComPtr<IConnectionPoint> point;
    // A cookie of zero means that Advise never succeeded and there is nothing to undo.
    if (m_sinkCookie != 0 && SUCCEEDED(m_browser.As(&points)) &&
        SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &point))) {
        point->Unadvise(m_sinkCookie);
    }
    m_browser->Close(OLECLOSE_NOSAVE);
    // The control holds a reference on the site and the site on the external object; taking the
    // site back lets both go.
    m_browser->SetClientSite(nullptr);
    m_browser.Reset();
}

ComPtr<IWebBrowser2> HostWindow::Browser() const {
    ComPtr<IWebBrowser2> browser;
    if (m_browser) m_browser.As(&browser);
    return browser;
}

// ---- messages ------------------------------------------------------------------

LRESULT CALLBACK HostWindow::FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<HostWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        // The handle is needed already now: WM_CREATE arrives before CreateWindowExW returns, and
        // OnCreate uses m_window.
        self->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    HostWindow* self = ObjectOf<HostWindow>(window);
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    // This is the window's last message. Cutting the link keeps later calls away from the object,
    // and the null handle tells the destructor and AnswerPageCallAfter that the window is gone.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->m_window = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->OnMessage(message, wParam, lParam);
}

LRESULT HostWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: OnCreate(); return 0;
        case WM_KEYDOWN: return 0;  // offered to the control by the loop (OfferKeyDown)
        // Only dragging an edge refits the child by itself; after Move or Maximize,
        // FitBrowserToClient has to be called.
        case WM_SIZING: FitBrowserToClient(); return 0;
        case WM_CLOSE:  // the page decides; the window stays
            // While a page call waits, a close request is dropped, so the owner is not asked to
            // close in the middle of it.
            if (!m_holding) m_events.OnCloseRequest();
            return 0;
        case WM_TIMER: OnTimer(wParam); return 0;
        case kRunPageCalls: RunPageCalls(); return 0;
        case kPageLoaded: m_events.OnPageLoaded(); return 0;
        default: return DefWindowProcW(m_window, message, wParam, lParam);
    }
}

// The host child keeps the control over its whole area.
LRESULT CALLBACK HostWindow::HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<HostWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    HostWindow* self = ObjectOf<HostWindow>(window);
    // While the child is being created there is no control yet; its first rectangle comes from
    // DoVerb.
    if (message == WM_SIZE && self != nullptr && self->m_browser) {
        ComPtr<IOleInPlaceObject> inPlace;
        if (SUCCEEDED(self->m_browser.As(&inPlace))) {
            RECT client{};
            GetClientRect(window, &client);
            inPlace->SetObjectRects(&client, &client);
        }
    }
    if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return DefWindowProcW(window, message, wParam, lParam);
}

void HostWindow::OfferKeyDown(WPARAM key, LPARAM flags) {
    ComPtr<IOleInPlaceActiveObject> active;
    if (!m_browser || FAILED(m_browser.As(&active))) return;
    // The loop hands over only the key and its flags, so the message is rebuilt for the control,
    // which then handles its own shortcuts.
    MSG message{};
    message.message = WM_KEYDOWN;
    message.wParam = key;
    message.lParam = flags;
    active->TranslateAccelerator(&message);
}

// ---- the window's operations ---------------------------------------------------

void HostWindow::SetTitle(const std::wstring& title) { SetWindowTextW(m_window, title.c_str()); }

void HostWindow::Move(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    MoveWindow(m_window, x, y, width, height, TRUE);
}

Rect HostWindow::GetWindowRect() const {
    RECT outer{};
    ::GetWindowRect(m_window, &outer);
    return {outer.left, outer.top, outer.right, outer.bottom};
}

void HostWindow::Show() { ShowWindow(m_window, SW_SHOW); }

void HostWindow::Minimize() { ShowWindow(m_window, SW_SHOWMINIMIZED); }

void HostWindow::Maximize() { ShowWindow(m_window, SW_SHOWMAXIMIZED); }

void HostWindow::Restore() { ShowWindow(m_window, SW_SHOWNORMAL); }

// Layered from the first call on; the style stays.
void HostWindow::SetOpacity(std::uint8_t alpha) {
    // The layered bit is added to the existing style, so the other bits survive. Alpha runs from
    // 0, invisible, to 255, opaque.
    SetWindowLongW(m_window, GWL_EXSTYLE, GetWindowLongW(m_window, GWL_EXSTYLE) | WS_EX_LAYERED);
    SetLayeredWindowAttributes(m_window, 0, alpha, LWA_ALPHA);
}

// The system moves or sizes the window as if its caption or that edge had been pressed.
void HostWindow::BeginMoveDrag() { PostMessageW(m_window, WM_NCLBUTTONDOWN, HTCAPTION, 0); }

void HostWindow::BeginResizeDrag(WindowEdge edge) {
    // The edge values must follow the system's hit-test order from HTLEFT (10): 0 is the left
    // edge, and 5 gives 15, HTBOTTOM.
    PostMessageW(m_window, WM_NCLBUTTONDOWN, HTLEFT + static_cast<int>(edge), 0);
}

void HostWindow::FitBrowserToClient() {
    RECT client{};
    GetClientRect(m_window, &client);
    MoveWindow(m_host, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
}

void HostWindow::FocusBrowser() { SetFocus(m_host); }

void HostWindow::SetEnabled(bool enabled) { EnableWindow(m_window, enabled ? TRUE : FALSE); }

bool HostWindow::IsEnabled() const { return IsWindowEnabled(m_window) != FALSE; }

void HostWindow::SetForeground() { SetForegroundWindow(m_window); }

void HostWindow::Reload() {
    if (ComPtr<IWebBrowser2> browser = Browser()) browser->Refresh();
}

// ---- calls into the page and timers --------------------------------------------

void HostWindow::CallPageFunction(const std::wstring& name, const std::vector<Variant>& args,
                                  std::function<void(bool)> done) {
    m_pageCalls.push_back({name, args, std::move(done)});
    // Posting keeps page script out of the caller's stack; done later hears whether the function
    // was found, not what it returned.
    PostMessageW(m_window, kRunPageCalls, 0, 0);
}

void HostWindow::RunPageCalls() {
    // One message empties the whole queue, and the messages posted for the other calls then find
    // nothing. Each call leaves the queue before it runs, so a nested run started by the script
    // cannot repeat it.
    while (!m_pageCalls.empty()) {
        PageCall call = std::move(m_pageCalls.front());
        m_pageCalls.pop_front();
        const bool found = CallScriptFunction(call);
        if (call.done) call.done(found);
    }
}

// Through the document's script object: the global of that name, called only if it
// is an object (a function). What the function does or throws stays in the page.
bool HostWindow::CallScriptFunction(const PageCall& call) {
    ComPtr<IWebBrowser2> browser = Browser();
    ComPtr<::IDispatch> document;
    ComPtr<IHTMLDocument2> html;
    ComPtr<::IDispatch> script;
    // The pointers are tested besides the result codes, because a call can succeed and still hand
    // back null when no document is there.
    if (!browser || FAILED(browser->get_Document(&document)) || !document || FAILED(document.As(&html)) ||
        FAILED(html->get_Script(&script)) || !script) {
        return false;
    }
    // GetIDsOfNames wants writable text, hence the copy.
    std::wstring name = call.name;
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id))) return false;

    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none{};
    // Reading the global as a property shows what it is without calling it.
    const bool isFunction = SUCCEEDED(script->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                                     &value, nullptr, nullptr)) &&
                            value.vt == VT_DISPATCH;
    // The value holds a reference if it is an object, so it is cleared before either way out.
    VariantClear(&value);
    if (!isFunction) return false;

    // DISPPARAMS lists arguments last first, so a, b, c is passed as c, b, a.
    VariantArguments arguments(std::vector<Variant>(call.args.rbegin(), call.args.rend()));
    VARIANT result;
    VariantInit(&result);
    script->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, arguments.Params(), &result, nullptr, nullptr);
    VariantClear(&result);
    // True means the function existed, even if the call itself failed.
    return true;
}

void HostWindow::StartTimer(unsigned milliseconds, std::function<void()> action) {
    const UINT_PTR id = m_nextTimer++;
    m_timers[id] = std::move(action);
    SetTimer(m_window, id, milliseconds, nullptr);
}

void HostWindow::OnTimer(UINT_PTR id) {
    // A system timer repeats until it is killed; stopping it here makes each StartTimer run once.
    KillTimer(m_window, id);
    const auto timer = m_timers.find(id);
    if (timer == m_timers.end()) return;
    // The action is moved out and its entry erased before it runs, so it may start new timers; no
    // member is touched after it.
    const std::function<void()> action = std::move(timer->second);
    m_timers.erase(timer);
    action();
}

// ---- a page call that waits --------------------------------------------------------

namespace {

// What the user does to the window, and the system's close command, while a page call waits.
bool IsInputOrClose(const MSG& message) {
    if (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) return true;
    if (message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST) return true;
    if (message.message >= WM_NCMOUSEMOVE && message.message <= WM_NCXBUTTONDBLCLK) return true;
    // The system uses the low four bits of the command itself, so they are masked off: 0xF063
    // still counts as SC_CLOSE, 0xF060.
    return message.message == WM_CLOSE || (message.message == WM_SYSCOMMAND && (message.wParam & 0xFFF0) == SC_CLOSE);
}

}  // namespace

void HostWindow::AnswerPageCallAfter(std::function<void()> work, std::function<void()> done) {
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The old value is kept because a message handled during the wait can start another such call;
    // the inner one then restores true and the outer wait stays protected.
    const bool wasHolding = std::exchange(m_holding, true);
    // The shell, which the work may call, wants COM on its thread.
    std::thread worker([&work, finished] {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        work();
        if (SUCCEEDED(com)) CoUninitialize();
        SetEvent(finished);
    });
    PumpUntilSignalled(finished);
    // The event is set just before the thread ends; joining ensures that the thread is finished
    // with the handle, and with the borrowed work, before either goes away.
    worker.join();
    CloseHandle(finished);
    m_holding = wasHolding;
    // The window may have been destroyed while messages were pumped; there is then no one to
    // answer.
    if (m_window != nullptr && done) done();
}

// Sent messages and everything posted but input run as in the main loop; a quit message is
// kept for the main loop.
void HostWindow::PumpUntilSignalled(HANDLE event) {
    std::optional<int> quit;
    // MWMO_INPUTAVAILABLE also wakes the wait for messages that were seen earlier but left in the
    // queue; without it they could lie there until the event is set.
    while (MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = static_cast<int>(message.wParam);
            } else if (!IsInputOrClose(message)) {
                // Input and close messages have been removed by now and are dropped, not saved for
                // after the wait.
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }
    // Posted again only after the loop: inside it, PeekMessageW would fetch the same quit message
    // over and over.
    if (quit) PostQuitMessage(*quit);
}

}  // namespace platform::win32
