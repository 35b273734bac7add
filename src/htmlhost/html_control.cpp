/*
 * Joins a page to the native window that shows it, for the length of one modal run. The page's
 * calls arrive by DISPID, pass through the method table and end in the window methods, which act
 * on the browser host. The window reports back through the On... handlers, which show a page that
 * stays hidden, reload it after a crash or end the loop. The host exists only between OnCreate and
 * the end of RunModal, so the methods check for it before they use it.
 */
#include "htmlhost/html_control.h"

#include <boost/log/trivial.hpp>

#include "htmlhost/window_arithmetic.h"
#include "logging/narrow.h"
#include "platform/system.h"

namespace htmlhost {

using platform::DispParams;
using platform::Variant;

// Registers the built-in methods in raw mode: the lambdas take an argument block and a result,
// which fits only that overload. They capture this, so the control must stay at its address while
// the table is in use. The order sets the numbers: Show is 100000, Close 100001.
HtmlControl::HtmlControl(platform::WindowBackend& backend, std::wstring pageName)
    : m_backend(backend), m_pageName(std::move(pageName)) {
    AddExternalMethod(L"Show", [this](DispParams* p, Variant*) { Show(p); });
    AddExternalMethod(L"Close", [this](DispParams*, Variant*) { OnClose(); });
    AddExternalMethod(L"SetTitle", [this](DispParams* p, Variant*) { SetTitle(p); });
    AddExternalMethod(L"DragWindow", [this](DispParams*, Variant*) { DragWindow(); });
    AddExternalMethod(L"ResizeWindow", [this](DispParams* p, Variant*) { ResizeWindow(p); });
    AddExternalMethod(L"MinimizeWindow", [this](DispParams*, Variant*) { MinimizeWindow(); });
    AddExternalMethod(L"ToggleMaximizeNormalWindow", [this](DispParams*, Variant*) { ToggleMaximizeNormalWindow(); });
    AddExternalMethod(L"SetOpacity", [this](DispParams* p, Variant*) { SetOpacity(p); });
    AddExternalMethod(L"Quit", [this](DispParams* p, Variant* r) { Quit(p, r); });
    AddExternalMethod(L"LaunchTellvan", [this](DispParams* p, Variant* r) { LaunchTellvan(p, r); });
    AddExternalMethod(L"UILog", [this](DispParams* p, Variant* r) { UILog(p, r); });
    AddExternalMethod(L"SpawnBrowser", [this](DispParams* p, Variant* r) { SpawnBrowser(p, r); });
}

void HtmlControl::AddExternalMethod(const std::wstring& name, ExternalHandler handler) {
    m_methods.Add(name, std::move(handler));
}

void HtmlControl::AddExternalMethod(const std::wstring& name, ExternalStringHandler handler) {
    m_methods.Add(name, std::move(handler));
}

// ---- the modal loop -------------------------------------------------------------

int HtmlControl::RunModal(platform::Window* parent) {
    // Remembered so that a parent that was already disabled before the run is not enabled by it.
    const bool parentWasEnabled = parent != nullptr && parent->IsEnabled();
    if (parentWasEnabled) parent->SetEnabled(false);

    OnCreate(parent);
    // Without a window nothing could end the loop, so it is not entered and the result is 0.
    const int result = m_browserHost ? PumpMessages() : 0;

    if (parent != nullptr) parent->SetForeground();
    m_browserHost.reset();
    // Show takes its reference rectangle from m_owner, so the pointer must not outlast the run.
    m_owner = nullptr;
    if (parentWasEnabled) parent->SetEnabled(true);
    return result;
}

int HtmlControl::PumpMessages() { return m_backend.RunLoop(); }

void HtmlControl::PostQuitMessage(int code) { m_backend.QuitLoop(code); }

void HtmlControl::OnCreate(platform::Window* parent) {
    m_owner = parent;
    // These three flags belong to one window; clearing them before it opens gives each run its own
    // fallback timer and its own single reload.
    m_shown = false;
    m_fallbackArmed = false;
    m_reloaded = false;
    platform::WindowSetup setup;
    setup.pageUrl = L"res://" + platform::GetModuleFileNameW(platform::kMaxPathUnits).path + L"/" + m_pageName;
    setup.external = this;
    // A copy taken now: methods must be registered before the window opens to be in this list.
    setup.knownIds = m_methods.Ids();
    setup.events = this;
    setup.owner = parent;
    m_browserHost = m_backend.OpenWindow(setup);
    if (!m_browserHost) {
        BOOST_LOG_TRIVIAL(error) << "The window for the page " << NarrowForLog(m_pageName) << " could not be created";
        return;
    }
    m_browserHost->FocusBrowser();
}

// The close request only asks the page; the page decides how to end. A page that
// cannot be asked would leave the user no way out, so then the loop ends.
void HtmlControl::OnClose() {
    if (!m_browserHost) return;
    m_browserHost->CallPageFunction(L"DisplayCloseModal", {}, [this](bool found) {
        if (found) return;
        BOOST_LOG_TRIVIAL(error) << "The page has no DisplayCloseModal function: closing the window";
        PostQuitMessage(0);
    });
}

// Without a window both steps run at once on the caller's stack, work before done; otherwise the
// host takes over both.
void HtmlControl::AnswerPageCallAfter(std::function<void()> work, std::function<void()> done) {
    if (m_browserHost) return m_browserHost->AnswerPageCallAfter(std::move(work), std::move(done));
    work();
    done();
}

void HtmlControl::ResizeBrowserToClient() {
    if (m_browserHost) m_browserHost->FitBrowserToClient();
}

void HtmlControl::CallPageFunction(const std::wstring& name, const DispParams* params, Variant*) {
    if (!m_browserHost) return;
    std::vector<Variant> args;
    if (params != nullptr && params->rgvarg != nullptr) {
        // The block holds the last argument first; PageArgument counts from the page's side, so
        // args ends up in calling order. The result parameter is left untouched, and the null
        // callback means a missing page function goes unreported here.
        for (std::uint32_t k = 0; k < params->cArgs; ++k) args.push_back(platform::PageArgument(*params, k));
    }
    m_browserHost->CallPageFunction(name, args, nullptr);
}

// ---- what the window reports ----------------------------------------------------

void HtmlControl::OnPageLoaded() {
    // A reload makes the page load again; the armed flag keeps that from starting a second timer.
    if (m_shown || m_fallbackArmed || !m_browserHost) return;
    m_fallbackArmed = true;
    m_browserHost->StartTimer(kShowFallbackMilliseconds, [this] {
        // The page may have called Show while the timer was running; its own placement then
        // stands.
        if (m_shown) return;
        BOOST_LOG_TRIVIAL(error) << "The page " << NarrowForLog(m_pageName)
                                 << " did not show its window: showing it centred at " << kFallbackWidth << " x "
                                 << kFallbackHeight;
        // Takes the same path as a call from the page, with a block of just width and height, so
        // placement and the shown flag are handled in one place.
        platform::ComArguments size({Variant::I4(kFallbackWidth), Variant::I4(kFallbackHeight)});
        DispParams params = size.Params();
        Show(&params);
    });
}

void HtmlControl::OnWebProcessGone() {
    // One reload per run: the first loss sets the flag and returns, the next one falls through and
    // ends the loop, so a page that keeps crashing cannot reload forever.
    if (!m_reloaded && m_browserHost) {
        m_reloaded = true;
        BOOST_LOG_TRIVIAL(error) << "The page's web process ended: reloading the page once";
        m_browserHost->Reload();
        return;
    }
    BOOST_LOG_TRIVIAL(error) << "The page's web process ended again: closing the window";
    PostQuitMessage(0);
}

// As when the user closes the run from the page: the loop ends and the run ends normally.
void HtmlControl::OnDisplayGone() {
    BOOST_LOG_TRIVIAL(error) << "The display went away: the window is gone, ending the run";
    PostQuitMessage(0);
}

void HtmlControl::OnRefusedCaller(const std::string& origin) {
    // Only the first refusal is logged, so a page that calls in a loop cannot flood the log; later
    // origins are not recorded.
    if (m_refusalLogged) return;
    m_refusalLogged = true;
    BOOST_LOG_TRIVIAL(error) << "Refused a call to window.external from origin [" << origin
                             << "], which is not the program's page";
}

// ---- the dispatch face ----------------------------------------------------------

platform::HRESULT HtmlControl::QueryInterface(const platform::Guid& riid, void** ppv) {
    // All three identities are served by the same dispatch pointer. The cast comes before the
    // conversion to void* because the caller reads the pointer back as that interface.
    if (riid == platform::kIID_IUnknown || riid == platform::kIID_IDispatch ||
        riid == platform::kDIID_DWebBrowserEvents2) {
        *ppv = static_cast<platform::IDispatch*>(this);
        return platform::kS_OK;
    }
    *ppv = nullptr;
    return platform::kE_NOINTERFACE;
}

platform::HRESULT HtmlControl::GetTypeInfoCount(unsigned*) { return platform::kE_NOTIMPL; }

platform::HRESULT HtmlControl::GetTypeInfo(unsigned, platform::LCID, void**) { return platform::kE_NOTIMPL; }

platform::HRESULT HtmlControl::GetIDsOfNames(const platform::Guid&, const std::wstring* names, unsigned count,
                                             platform::LCID, platform::DISPID* dispids) {
    if (names == nullptr || dispids == nullptr || count == 0) return platform::kDISP_E_UNKNOWNNAME;
    // Only the first name is resolved; further entries of dispids are left as they were.
    return m_methods.GetIDOfName(names[0], dispids);
}

// The interface id, locale and flags are ignored, so whatever kind of access the caller states, a
// known DISPID runs its handler.
platform::HRESULT HtmlControl::Invoke(platform::DISPID dispid, const platform::Guid&, platform::LCID, std::uint16_t,
                                      DispParams* params, Variant* result, platform::ExcepInfo*, unsigned*) {
    return m_methods.Invoke(dispid, params, result);
}

// ---- the window methods ---------------------------------------------------------

void HtmlControl::Show(DispParams* params) {
    if (!m_browserHost) return;
    // Placement is relative to the owner's window if there is one, else to the primary monitor.
    const platform::Rect reference = m_owner != nullptr ? m_owner->GetWindowRect() : m_backend.GetPrimaryMonitorRect();
    const auto placement = ShowPlacement(
        *params, reference, [this] { return m_backend.GetCursorPos(); }, m_backend.GetTextScaleFactor());
    // With no placement the window stays hidden and m_shown stays false, so the fallback timer can
    // still show it.
    if (!placement) return;
    m_shown = true;
    // Moved and fitted before it is shown, so the window first appears at its final place and
    // size.
    m_browserHost->Move(placement->x, placement->y, placement->width, placement->height);
    ResizeBrowserToClient();
    m_browserHost->Show();
}

void HtmlControl::SetTitle(DispParams* params) {
    if (!m_browserHost || params->rgvarg == nullptr || params->cArgs != 1) return;
    // An argument that holds no string sets an empty title.
    m_browserHost->SetTitle(platform::PageArgument(*params, 0).bstrVal.value_or(std::wstring()));
}

void HtmlControl::DragWindow() {
    if (m_browserHost) m_browserHost->BeginMoveDrag();
}

void HtmlControl::ResizeWindow(DispParams* params) {
    // The arguments become a hit-test code and the code an edge; a code that names no edge starts
    // no drag.
    const auto edge = EdgeForHitTest(ResizeHitTest(*params));
    if (m_browserHost && edge) m_browserHost->BeginResizeDrag(*edge);
}

void HtmlControl::MinimizeWindow() {
    if (m_browserHost) m_browserHost->Minimize();
}

void HtmlControl::ToggleMaximizeNormalWindow() {
    if (!m_browserHost) return;
    // Goes by the control's own flag, not by asking the window, so the flag has to flip with every
    // call that reaches the host.
    if (m_maximized) {
        m_browserHost->Restore();
    } else {
        m_browserHost->Maximize();
    }
    m_maximized = !m_maximized;
    ResizeBrowserToClient();
}

void HtmlControl::SetOpacity(DispParams* params) {
    if (m_browserHost) m_browserHost->SetOpacity(OpacityAlpha(*params));
}

}  // namespace htmlhost
