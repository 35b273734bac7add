// A window backend that runs no toolkit, for the unit tests of the code above the
// platform: the window journals what it is asked to do ("create", "show", "call
// Name(1,2)", ...), and the loop runs the test's script, then ends with the first code
// the program posted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window.h"

namespace tltest {

struct FakeWindow : platform::Window {
    explicit FakeWindow(platform::WindowSetup s, std::vector<std::string>* j) : setup(std::move(s)), journal(j) {}
    ~FakeWindow() override { journal->push_back("destroy"); }

    void SetTitle(const std::wstring& t) override { title = t, ++titleChanges; }
    void Move(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override {
        rect = {x, y, x + w, y + h};
        journal->push_back("move " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                           std::to_string(h));
    }
    platform::Rect GetWindowRect() const override { return rect; }
    void Show() override { visible = true, journal->push_back("show"); }
    void Minimize() override { journal->push_back("minimize"); }
    void Maximize() override { journal->push_back("maximize"); }
    void Restore() override { journal->push_back("restore"); }
    void SetOpacity(std::uint8_t a) override { alpha = a; }
    void BeginMoveDrag() override { journal->push_back("move drag"); }
    void BeginResizeDrag(platform::WindowEdge e) override {
        journal->push_back("resize drag " + std::to_string(static_cast<int>(e)));
    }
    void FitBrowserToClient() override { journal->push_back("fit"); }
    void FocusBrowser() override { journal->push_back("focus"); }
    void SetEnabled(bool e) override { enabled = e, journal->push_back(e ? "enable" : "disable"); }
    bool IsEnabled() const override { return enabled; }
    void SetForeground() override { journal->push_back("foreground"); }
    void Reload() override { journal->push_back("reload"); }
    void CallPageFunction(const std::wstring& name, const std::vector<platform::Variant>& args,
                          std::function<void(bool)> done) override {
        std::string list;
        for (const platform::Variant& arg : args) list += (list.empty() ? "" : ",") + std::to_string(arg.lVal);
        journal->push_back("call " + std::string(name.begin(), name.end()) + "(" + list + ")");
        if (done) done(pageHasFunctions);
    }
    void StartTimer(unsigned ms, std::function<void()> action) override {
        timers.push_back(std::move(action));
        journal->push_back("timer " + std::to_string(ms));
    }
    // The page's call waits until the test runs the held work (RunHeld).
    void AnswerPageCallAfter(std::function<void()> work, std::function<void()> done) override {
        held.emplace_back(std::move(work), std::move(done));
        journal->push_back("hold page call");
    }
    void RunHeld() {
        for (auto& [work, done] : std::exchange(held, {})) {
            work();
            done();
            journal->push_back("answer page call");
        }
    }

    platform::WindowSetup setup;
    std::vector<std::string>* journal;
    std::wstring title;
    int titleChanges = 0;
    platform::Rect rect;
    bool visible = false;
    bool enabled = true;
    int alpha = -1;
    bool pageHasFunctions = true;
    std::vector<std::function<void()>> timers;
    std::vector<std::pair<std::function<void()>, std::function<void()>>> held;
};

struct FakeBackend : platform::WindowBackend {
    std::unique_ptr<platform::Window> OpenWindow(const platform::WindowSetup& setup) override {
        auto created = std::make_unique<FakeWindow>(setup, &journal);
        window = created.get();
        journal.emplace_back("create");
        return created;
    }
    platform::Rect GetPrimaryMonitorRect() const override { return {0, 0, 1920, 1080}; }
    platform::Point GetCursorPos() const override { return {500, 300}; }
    double GetTextScaleFactor() const override { return textScale; }
    // The loop "runs" the test's script, then ends with the first code it was asked for.
    int RunLoop() override {
        journal.emplace_back("loop");
        if (whileRunning) whileRunning();
        return quitCodes.empty() ? -999 : quitCodes.front();
    }
    void QuitLoop(int code) override { quitCodes.push_back(code); }

    std::vector<std::string> journal;
    FakeWindow* window = nullptr;
    std::function<void()> whileRunning;
    std::vector<int> quitCodes;  // every QuitLoop since the test last cleared them
    double textScale = 1.0;
};

}  // namespace tltest
