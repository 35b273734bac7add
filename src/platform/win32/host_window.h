// The HTML host window on Windows: a top-level window (caption and system menu,
// created hidden and at zero size) whose client area is a host child window that
// holds the WebBrowser control, in place, through our own container objects.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <wrl/client.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/window.h"
#include "platform/win32/browser_events.h"
#include "platform/win32/browser_site.h"
#include "platform/win32/external_dispatch.h"

namespace platform::win32 {

class Win32Backend;

class HostWindow final : public Window {
public:
    HostWindow(Win32Backend& backend, const WindowSetup& setup);
    ~HostWindow() override;
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    void SetTitle(const std::wstring& title) override;
    void Move(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
    Rect GetWindowRect() const override;
    void Show() override;
    void Minimize() override;
    void Maximize() override;
    void Restore() override;
    void SetOpacity(std::uint8_t alpha) override;
    void BeginMoveDrag() override;
    void BeginResizeDrag(WindowEdge edge) override;
    void FitBrowserToClient() override;
    void FocusBrowser() override;
    void SetEnabled(bool enabled) override;
    bool IsEnabled() const override;
    void SetForeground() override;
    void Reload() override;
    void CallPageFunction(const std::wstring& name, const std::vector<Variant>& args,
                          std::function<void(bool found)> done) override;
    void StartTimer(unsigned milliseconds, std::function<void()> action) override;
    // The page's call stays on the stack meanwhile: a loop of its own runs until `work` has
    // ended on its thread, dropping input and close requests.
    void AnswerPageCallAfter(std::function<void()> work, std::function<void()> done) override;

    HWND Handle() const { return m_window; }
    HWND BrowserHost() const { return m_host; }
    // The hosted control; null if it could not be created.
    Microsoft::WRL::ComPtr<IWebBrowser2> Browser() const;
    // A key-down from the loop, offered to the control before it is dispatched.
    void OfferKeyDown(WPARAM key, LPARAM flags);

    static void RegisterClasses(HINSTANCE instance);
    static void UnregisterClasses(HINSTANCE instance);

private:
    struct PageCall {
        std::wstring name;
        std::vector<Variant> args;
        std::function<void(bool)> done;
    };

    static LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCreate();
    void CreateBrowser();
    void RunPageCalls();
    bool CallScriptFunction(const PageCall& call);
    void OnTimer(UINT_PTR id);
    void CloseBrowser();
    void PumpUntilSignalled(HANDLE event);

    Win32Backend& m_backend;
    WindowEvents& m_events;
    std::wstring m_pageUrl;
    HWND m_window = nullptr;
    HWND m_host = nullptr;
    Microsoft::WRL::ComPtr<ExternalDispatch> m_external;
    Microsoft::WRL::ComPtr<BrowserSite> m_site;
    Microsoft::WRL::ComPtr<BrowserEvents> m_sink;
    Microsoft::WRL::ComPtr<IOleObject> m_browser;
    DWORD m_sinkCookie = 0;
    std::deque<PageCall> m_pageCalls;
    std::map<UINT_PTR, std::function<void()>> m_timers;
    UINT_PTR m_nextTimer = 1;
    bool m_holding = false;  // a page call waits for its work: no input, no close requests
};

}  // namespace platform::win32
