// A top-level window whose whole client area is a browser view showing one page
// from the program's resources. It is the page's window.external object, offers
// the page the window methods, and runs its own modal loop. A derived class
// supplies the four application methods and adds its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "htmlhost/external_methods.h"
#include "platform/dispatch.h"
#include "platform/window.h"

namespace htmlhost {

class HtmlControl : public platform::IDispatch, private platform::WindowEvents {
public:
    // How long a loaded page may take before the window is shown without it asking.
    static constexpr unsigned kShowFallbackMilliseconds = 3000;
    static constexpr std::int32_t kFallbackWidth = 782;
    static constexpr std::int32_t kFallbackHeight = 232;

    HtmlControl(platform::WindowBackend& backend, std::wstring pageName);
    virtual ~HtmlControl() = default;
    HtmlControl(const HtmlControl&) = delete;
    HtmlControl& operator=(const HtmlControl&) = delete;

    // Creates the window (owned by `parent`, which may be null), runs the loop until
    // PostQuitMessage, destroys the window and returns the quit code.
    int RunModal(platform::Window* parent);

    // The dispatch face.
    platform::HRESULT QueryInterface(const platform::Guid& riid, void** ppv) override;
    platform::ULONG AddRef() override { return 1; }
    platform::ULONG Release() override { return 1; }
    platform::HRESULT GetTypeInfoCount(unsigned* count) override;
    platform::HRESULT GetTypeInfo(unsigned index, platform::LCID lcid, void** typeInfo) override;
    platform::HRESULT GetIDsOfNames(const platform::Guid& riid, const std::wstring* names, unsigned count,
                                    platform::LCID lcid, platform::DISPID* dispids) override;
    platform::HRESULT Invoke(platform::DISPID dispid, const platform::Guid& riid, platform::LCID lcid,
                             std::uint16_t flags, platform::DispParams* params, platform::Variant* result,
                             platform::ExcepInfo* excepInfo, unsigned* argErr) override;

protected:
    // Only constructors add methods; the DISPID is 100000 + the number already added.
    void AddExternalMethod(const std::wstring& name, ExternalHandler handler);
    void AddExternalMethod(const std::wstring& name, ExternalStringHandler handler);

    // Calls the page's global function `name` once the current page call has
    // returned; silent on every failure. `params` is in COM order. The page runs
    // the function later, so `result` is left untouched.
    void CallPageFunction(const std::wstring& name, const platform::DispParams* params, platform::Variant* result);

    // For a method that can take long: `work` runs away from the window's thread, then
    // `done` on it, and only then does the page's call return, while the window stays
    // responsive and takes no input (platform::Window::AnswerPageCallAfter). Without a
    // window both run at once.
    void AnswerPageCallAfter(std::function<void()> work, std::function<void()> done);

    // Ends the loop with `code` once the current handler has returned.
    void PostQuitMessage(int code);
    void ResizeBrowserToClient();

    // The application methods, registered here with DISPIDs 100008 to 100011.
    virtual void Quit(platform::DispParams* params, platform::Variant* result) = 0;
    virtual void LaunchTellvan(platform::DispParams* params, platform::Variant* result) = 0;
    virtual void UILog(platform::DispParams* params, platform::Variant* result) = 0;
    virtual void SpawnBrowser(platform::DispParams* params, platform::Variant* result) = 0;

private:
    int PumpMessages();
    void OnCreate(platform::Window* parent);
    void OnClose();

    void Show(platform::DispParams* params);
    void SetTitle(platform::DispParams* params);
    void DragWindow();
    void ResizeWindow(platform::DispParams* params);
    void MinimizeWindow();
    void ToggleMaximizeNormalWindow();
    void SetOpacity(platform::DispParams* params);

    void OnCloseRequest() override { OnClose(); }
    void OnPageLoaded() override;
    void OnWebProcessGone() override;
    void OnRefusedCaller(const std::string& origin) override;
    void OnDisplayGone() override;

    platform::WindowBackend& m_backend;
    ExternalMethodTable m_methods;
    bool m_maximized = false;
    std::wstring m_pageName;
    // The window and the browser view it holds; exists between the two ends of RunModal.
    std::unique_ptr<platform::Window> m_browserHost;
    platform::Window* m_owner = nullptr;
    bool m_shown = false;
    bool m_fallbackArmed = false;
    bool m_reloaded = false;
    bool m_refusalLogged = false;
};

}  // namespace htmlhost
