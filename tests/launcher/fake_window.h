// A window backend that runs no toolkit: the loop runs a scripted step and ends with
// the code the program posted; the window records the page functions it is asked to call.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"

// The setters change nothing and the getters give fixed answers: after SetEnabled(false),
// IsEnabled() is still true.
class FakeWindow : public platform::Window {
public:
    explicit FakeWindow(std::vector<std::wstring>& pageCalls) : m_pageCalls(pageCalls) {}
    void SetTitle(const std::wstring&) override {}
    void Move(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    platform::Rect GetWindowRect() const override { return {}; }
    void Show() override {}
    bool IsVisible() const override { return true; }
    void Minimize() override {}
    void Maximize() override {}
    void Restore() override {}
    void SetOpacity(std::uint8_t) override {}
    void BeginMoveDrag() override {}
    void BeginResizeDrag(platform::WindowEdge) override {}
    void FitBrowserToClient() override {}
    void FocusBrowser() override {}
    void SetEnabled(bool) override {}
    bool IsEnabled() const override { return true; }
    void SetForeground() override {}
    void Reload() override {}
    // The arguments and the completion callback are dropped: the name is all that is kept, and
    // code waiting for the callback never hears back.
    void CallPageFunction(const std::wstring& name, const std::vector<platform::Variant>&,
                          std::function<void(bool)>) override {
        m_pageCalls.push_back(name);
    }
    // The callback is discarded, so no timer ever fires here.
    void StartTimer(unsigned, std::function<void()>) override {}

private:
    // Borrowed from the backend that creates the window, so that backend must outlive it.
    std::vector<std::wstring>& m_pageCalls;
};

class FakeBackend : public platform::WindowBackend {
public:
    std::unique_ptr<platform::Window> CreateWindow(const platform::WindowSetup&) override {
        return std::make_unique<FakeWindow>(pageCalls);
    }
    platform::Rect GetPrimaryMonitorRect() const override { return {0, 0, 1920, 1080}; }
    platform::Point GetCursorPos() const override { return {}; }
    int RunLoop() override {
        // Runs on the caller's stack, once per loop. QuitLoop() only records its code, so the step
        // goes on to its end after posting one.
        if (duringLoop) duringLoop();
        // The last code wins: {-1, 0} returns 0. A code posted before the loop began counts as
        // well.
        return quitCodes.empty() ? 0 : quitCodes.back();
    }
    void QuitLoop(int code) override { quitCodes.push_back(code); }

    std::function<void()> duringLoop;
    std::vector<int> quitCodes;
    std::vector<std::wstring> pageCalls;
};
