// HtmlControl against a fake window: the method table it registers, the window
// methods' effects, the modal loop with and without an owner, and the mends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "bridge_cases.h"
#include "fake_window.h"
#include "page_call.h"
#include "htmlhost/html_control.h"

namespace {

using platform::DispParams;
using platform::Variant;
using tltest::FakeBackend;
using tltest::FakeWindow;

// An HtmlControl that records which application methods the page reached. Quit and LaunchTellvan
// post different codes, 0 and -1, so RunModal's result tells which of them ended a run.
class TestControl : public htmlhost::HtmlControl {
public:
    explicit TestControl(platform::WindowBackend& backend) : HtmlControl(backend, L"page.html") {
        // The base constructor has already registered its own methods by now, so Extra takes the
        // next free id.
        AddExternalMethod(L"Extra", [](int, const char* const*) -> const char* { return "ok"; });
    }
    std::vector<std::string> reached;

protected:
    void Quit(DispParams*, Variant*) override { reached.emplace_back("Quit"), PostQuitMessage(0); }
    void LaunchTellvan(DispParams*, Variant*) override { reached.emplace_back("LaunchTellvan"), PostQuitMessage(-1); }
    void UILog(DispParams* p, Variant*) override { reached.push_back("UILog/" + std::to_string(p->cArgs)); }
    void SpawnBrowser(DispParams*, Variant*) override { reached.emplace_back("SpawnBrowser"); }
};

class HtmlControlTest : public ::testing::Test {
protected:
    // Looks the name up through the dispatch interface, as a page call would; -1 stands for a name
    // that was not found.
    platform::DISPID Id(const std::wstring& name) {
        platform::DISPID id = -1;
        control.GetIDsOfNames(platform::kIID_NULL, &name, 1, 0, &id);
        return id;
    }
    // Calls a method by name, as the page would, with arguments in page order.
    platform::HRESULT Call(const std::wstring& name, std::vector<Variant> pageOrder = {}, Variant* result = nullptr) {
        return CallAsThePage(control, name, std::move(pageOrder), result);
    }
    // Runs the modal loop with `script` inside it; returns RunModal's result.
    int RunWith(std::function<void()> script, platform::Window* parent = nullptr) {
        // The script runs once the window exists, so backend.window may be used inside it. A test
        // that runs the loop again must first clear quitCodes, or a code left from the earlier run
        // could count for this one.
        backend.whileRunning = std::move(script);
        return control.RunModal(parent);
    }
    // Returns what was journalled after the first "loop" entry, including the closing "destroy",
    // or nothing when the loop was never entered. A test with several runs has to clear the
    // journal between them, or it reads the first run again.
    std::vector<std::string> JournalAfterLoop() const {
        auto at = std::find(backend.journal.begin(), backend.journal.end(), "loop");
        return {at == backend.journal.end() ? at : at + 1, backend.journal.end()};
    }

    // Declared before control, which is built on a reference to it and must be destroyed first.
    FakeBackend backend;
    TestControl control{backend};
};

TEST_F(HtmlControlTest, RegistersTheTwelveMethodsInOrderThenTheDerivedOnes) {
    int k = 0;
    // The message prints k after the increment, so a failure names the method's position counting
    // from 1.
    for (const wchar_t* name : bridge_cases::kHtmlControlMethods) EXPECT_EQ(Id(name), 100000 + k++) << k;
    // The twelve built-in methods take 100000 to 100011. Inserting one among them would shift
    // every later id, including those of derived classes.
    EXPECT_EQ(Id(L"Extra"), 100012);
    for (const wchar_t* name : bridge_cases::kUnknownNames) EXPECT_EQ(Id(name), -1) << std::wstring(name).size();
}

TEST_F(HtmlControlTest, DispatchFaceAnswers) {
    const struct {
        platform::Guid iid;
        platform::HRESULT hr;
    } kCases[] = {{platform::kIID_IUnknown, platform::kS_OK},
                  {platform::kIID_IDispatch, platform::kS_OK},
                  {platform::kDIID_DWebBrowserEvents2, platform::kS_OK},
                  {platform::kIID_NULL, platform::kE_NOINTERFACE}};
    for (const auto& c : kCases) {
        // Starts non-null, so the null expected for kIID_NULL proves that a refused query clears
        // the pointer.
        void* face = &control;
        EXPECT_EQ(control.QueryInterface(c.iid, &face), c.hr);
        // The cast to IDispatch matters: a base part may lie at another address than the object
        // itself, and a void pointer keeps no type to correct that.
        EXPECT_EQ(face, c.hr == platform::kS_OK ? static_cast<platform::IDispatch*>(&control) : nullptr);
    }
    // Both answer 1 whatever was called before, so references are not counted and do not decide
    // how long the control lives.
    EXPECT_EQ(control.AddRef(), 1u);
    EXPECT_EQ(control.Release(), 1u);
    unsigned count = 0;
    EXPECT_EQ(control.GetTypeInfoCount(&count), platform::kE_NOTIMPL);
    EXPECT_EQ(control.GetTypeInfo(0, 0, nullptr), platform::kE_NOTIMPL);
}

TEST_F(HtmlControlTest, TheApplicationMethodsReachTheDerivedClass) {
    // LaunchTellvan posts a quit code before Quit is called, yet both are recorded: posting does
    // not cut the running script short.
    RunWith([&] {
        EXPECT_EQ(Call(L"UILog", {Variant::String(L"info"), Variant::String(L"x")}), platform::kS_OK);
        EXPECT_EQ(Call(L"SpawnBrowser"), platform::kS_OK);
        EXPECT_EQ(Call(L"LaunchTellvan"), platform::kS_OK);
        EXPECT_EQ(Call(L"Quit"), platform::kS_OK);
    });
    EXPECT_EQ(control.reached, (std::vector<std::string>{"UILog/2", "SpawnBrowser", "LaunchTellvan", "Quit"}));
}

TEST_F(HtmlControlTest, CreatesTheWindowForThePageAndReturnsTheQuitCode) {
    const int code = RunWith([&] {
        const std::wstring& url = backend.window->setup.pageUrl;
        EXPECT_EQ(url.rfind(L"res://", 0), 0u);
        // "/page.html" is 10 characters long, so this compares the end of the address and leaves
        // the folder before it open.
        EXPECT_EQ(url.substr(url.size() - 10), L"/page.html");
        // The control itself is the object the page calls, so page calls arrive at its own Invoke.
        EXPECT_EQ(backend.window->setup.external, static_cast<platform::IDispatch*>(&control));
        EXPECT_FALSE(backend.window->visible) << "created hidden";
        Call(L"LaunchTellvan");
    });
    EXPECT_EQ(code, -1);
    EXPECT_EQ(backend.journal, (std::vector<std::string>{"create", "focus", "loop", "destroy"}));
}

TEST_F(HtmlControlTest, AnOwnerIsDisabledWhileTheWindowExistsUnlessItWasDisabledBefore) {
    for (bool enabledBefore : {true, false}) {
        // The owner writes to the same journal as the backend, which puts the steps of both in one
        // order. The journal is cleared afterwards so that only the run itself is compared.
        FakeWindow owner({}, &backend.journal);
        owner.enabled = enabledBefore;
        backend.journal.clear();
        backend.quitCodes.clear();
        RunWith([&] { EXPECT_FALSE(owner.IsEnabled()); }, &owner);
        // The owner is disabled before the window is created and enabled only after it is
        // destroyed. One that was disabled already gets neither step, so the run does not enable a
        // window that somebody else had disabled.
        const std::vector<std::string> expected =
            enabledBefore
                ? std::vector<std::string>{"disable", "create", "focus", "loop", "foreground", "destroy", "enable"}
                : std::vector<std::string>{"create", "focus", "loop", "foreground", "destroy"};
        EXPECT_EQ(backend.journal, expected) << "enabled before: " << enabledBefore;
        EXPECT_EQ(owner.IsEnabled(), enabledBefore);
    }
}

TEST_F(HtmlControlTest, ShowPlacesFitsAndShowsTheWindow) {
    // This owner writes to the fixture's journal while each case reads its own backend's, so
    // entries such as "foreground" stay out of the compared effects.
    FakeWindow owner({}, &backend.journal);
    owner.rect = {100, 200, 900, 800};
    // Centring uses the point 960,540: 960 - 782/2 = 569 and 540 - 232/2 = 424. At scale 2 the
    // size becomes 1564x464 and is centred afterwards, giving 178,308. With an owner the offsets
    // add to its left top corner, 100+10 and 200+20, and are not scaled, while 300x200 at 1.5
    // becomes 450x300.
    const struct {
        const char* name;
        platform::Window* owner;
        std::vector<Variant> args;
        std::vector<std::string> effects;
        double textScale = 1.0;
    } kCases[] = {
        {"centred on the screen",
         nullptr,
         {Variant::I4(782), Variant::I4(232)},
         {"move 569,424 782x232", "fit", "show"}},
        {"grown by the desktop's text scale, the grown size centred",
         nullptr,
         {Variant::I4(782), Variant::I4(232)},
         {"move 178,308 1564x464", "fit", "show"},
         2.0},
        {"only the size grows from the owner's corner",
         &owner,
         {Variant::I4(10), Variant::I4(20), Variant::I4(300), Variant::I4(200)},
         {"move 110,220 450x300", "fit", "show"},
         1.5},
        {"from the owner's corner",
         &owner,
         {Variant::I4(10), Variant::I4(20), Variant::I4(300), Variant::I4(200)},
         {"move 110,220 300x200", "fit", "show"}},
        {"at the cursor",
         nullptr,
         {Variant::String(L"mouse"), Variant::I4(5), Variant::I4(5), Variant::I4(300), Variant::I4(200)},
         {"move 505,305 300x200", "fit", "show"}},
        {"one argument changes nothing", nullptr, {Variant::I4(782)}, {}},
    };
    for (const auto& c : kCases) {
        // A fresh backend and control for each case keep the text scale, journal and window state
        // of one row out of the next.
        FakeBackend fresh;
        fresh.textScale = c.textScale;
        TestControl local(fresh);
        fresh.whileRunning = [&] {
            CallAsThePage(local, L"Show", c.args);
            EXPECT_EQ(fresh.window->visible, !c.effects.empty()) << c.name;
        };
        local.RunModal(c.owner);
        auto at = std::find(fresh.journal.begin(), fresh.journal.end(), "loop") + 1;
        // The range starts after "loop" and drops the last entry, "destroy", which leaves only
        // what Show did.
        EXPECT_EQ(std::vector<std::string>(at, fresh.journal.end() - 1), c.effects) << c.name;
    }
}

TEST_F(HtmlControlTest, WindowMethodsActOnTheWindow) {
    // ResizeWindow without an argument drags edge 7; argument 10 gives edge 0, and 18 is out of
    // range and does nothing. Close ignores its argument and only asks the page, by calling
    // DisplayCloseModal.
    const struct {
        const wchar_t* name;
        std::vector<Variant> args;
        std::vector<std::string> effects;
    } kCases[] = {
        {L"DragWindow", {Variant::I4(1)}, {"move drag"}},
        {L"ResizeWindow", {}, {"resize drag 7"}},
        {L"ResizeWindow", {Variant::I4(10)}, {"resize drag 0"}},
        {L"ResizeWindow", {Variant::I4(18)}, {}},
        {L"MinimizeWindow", {}, {"minimize"}},
        {L"ToggleMaximizeNormalWindow", {}, {"maximize", "fit"}},
        {L"Close", {Variant::I4(3)}, {"call DisplayCloseModal()"}},
    };
    for (const auto& c : kCases) {
        FakeBackend fresh;
        TestControl local(fresh);
        fresh.whileRunning = [&] { CallAsThePage(local, c.name, c.args); };
        // -999 is the result of a run in which no quit code was posted.
        EXPECT_EQ(local.RunModal(nullptr), -999) << "no method here ends the loop";
        auto at = std::find(fresh.journal.begin(), fresh.journal.end(), "loop") + 1;
        EXPECT_EQ(std::vector<std::string>(at, fresh.journal.end() - 1), c.effects)
            << std::string(c.name, c.name + std::wcslen(c.name));
    }
}

TEST_F(HtmlControlTest, ToggleMaximizeTwiceMaximisesThenRestores) {
    RunWith([&] {
        Call(L"ToggleMaximizeNormalWindow");
        Call(L"ToggleMaximizeNormalWindow");
    });
    // The second call restores because the first left the window maximised. The page is fitted
    // again after both changes.
    EXPECT_EQ(JournalAfterLoop(), (std::vector<std::string>{"maximize", "fit", "restore", "fit", "destroy"}));
}

TEST_F(HtmlControlTest, SetTitleOnlyWithExactlyOneArgument) {
    RunWith([&] {
        Call(L"SetTitle");
        Call(L"SetTitle", {Variant::String(L"a"), Variant::String(L"b")});
        // Counting changes, rather than comparing titles, also catches a call that sets the title
        // to the text it already had.
        EXPECT_EQ(backend.window->titleChanges, 0);
        Call(L"SetTitle", {Variant::String(L"Quillon")});
        EXPECT_EQ(backend.window->title, L"Quillon");
        Call(L"SetTitle", {Variant::I4(5)});
        EXPECT_EQ(backend.window->title, L"") << "a number is not read as text";
    });
}

TEST_F(HtmlControlTest, SetOpacitySetsTheAlpha) {
    for (const auto& c : bridge_cases::kOpacityCases) {
        backend.quitCodes.clear();
        RunWith([&] {
            // A case without a percent calls the method with no arguments at all, which is
            // different from passing zero.
            Call(L"SetOpacity", c.percent ? std::vector<Variant>{Variant::I4(*c.percent)} : std::vector<Variant>{});
            EXPECT_EQ(backend.window->alpha, c.alpha);
        });
    }
}

// When the page has the function, the request only calls it and the run goes on, leaving the
// decision to the page. When it is missing, the run ends with code 0, so a broken page cannot keep
// its window open.
TEST_F(HtmlControlTest, TheCloseRequestAsksThePageAndEndsTheRunOnlyWhenThePageCannotBeAsked) {
    for (bool pageHasFunction : {true, false}) {
        backend.quitCodes.clear();
        const int code = RunWith([&] {
            backend.window->pageHasFunctions = pageHasFunction;
            backend.window->setup.events->OnCloseRequest();
        });
        EXPECT_EQ(code, pageHasFunction ? -999 : 0) << "page has DisplayCloseModal: " << pageHasFunction;
    }
}

TEST_F(HtmlControlTest, ALoadedPageThatDoesNotShowItsWindowGetsItShownCentred) {
    for (bool pageShows : {false, true}) {
        backend.quitCodes.clear();
        RunWith([&] {
            auto* events = backend.window->setup.events;
            events->OnPageLoaded();
            events->OnPageLoaded();
            // A failed ASSERT leaves only this lambda, but that is enough to keep front() below
            // from reading an empty list. The second pass expects one timer again, so the fallback
            // must be armed anew for each run.
            ASSERT_EQ(backend.window->timers.size(), 1u) << "one fallback, however often the page loads";
            if (pageShows) Call(L"Show", {Variant::I4(10), Variant::I4(20), Variant::I4(30), Variant::I4(40)});
            // Fires the fallback by hand instead of waiting. If the page has already shown its
            // window it must do nothing, otherwise a second move would appear in the journal.
            backend.window->timers.front()();
        });
        const std::vector<std::string> expected =
            pageShows ? std::vector<std::string>{"timer 3000", "move 10,20 30x40", "fit", "show", "destroy"}
                      : std::vector<std::string>{"timer 3000", "move 569,424 782x232", "fit", "show", "destroy"};
        EXPECT_EQ(JournalAfterLoop(), expected) << "page shows: " << pageShows;
        backend.journal.clear();
    }
}

TEST_F(HtmlControlTest, AWebProcessThatDiesIsReloadedOnceThenTheRunEnds) {
    const int code = RunWith([&] {
        auto* events = backend.window->setup.events;
        events->OnWebProcessGone();
        // The first loss must only reload; the code 0 that ends the run comes from the second.
        EXPECT_TRUE(backend.quitCodes.empty());
        events->OnWebProcessGone();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(JournalAfterLoop(), (std::vector<std::string>{"reload", "destroy"}));
}

TEST_F(HtmlControlTest, CallPageFunctionPassesTheArgumentsInPageOrder) {
    class Caller : public TestControl {
    public:
        using TestControl::TestControl;
        void CallWithTwo() {
            // In COM order the last argument comes first, so {2, 1} is the page call
            // TestScript(1,2).
            Variant com[2] = {Variant::I4(2), Variant::I4(1)};
            DispParams params{.rgvarg = com, .cArgs = 2};
            CallPageFunction(L"TestScript", &params, nullptr);
        }
    } caller(backend);
    // The call is made inside the loop because the page's window exists only while RunModal runs.
    backend.whileRunning = [&] { caller.CallWithTwo(); };
    caller.RunModal(nullptr);
    EXPECT_EQ(JournalAfterLoop(), (std::vector<std::string>{"call TestScript(1,2)", "destroy"}));
}

}  // namespace
