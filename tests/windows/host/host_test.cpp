// The HTML host window on Windows, run under Wine: the real window read back through
// user32, and the page's external object driven as the page's script engine drives it,
// through the control's own client site with oleaut32's VARIANTs and BSTRs. Wine has no
// HTML engine here, so the control never shows a page: the tests stand in for the page.
#include <windows.h>
#include <exdisp.h>
#include <dispex.h>
#include <exdispid.h>
#include <mshtmhst.h>
#include <ocidl.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bridge_cases.h"
#include "htmlhost/html_control.h"
#include "platform/win32/host_window.h"
#include "platform/win32/win32_backend.h"
#include "page_external.h"

namespace {

using Microsoft::WRL::ComPtr;
using page_external::DocumentHostOf;
using page_external::ExternalOf;
using platform::win32::HostWindow;

// ---- a value as the page passes it ----------------------------------------------

struct PageValue {
    // At most one of the three members is set by the helpers below. Arguments tests number first,
    // then text, then object, and a value with none of them is passed as VT_EMPTY.
    std::optional<int> number;
    std::optional<std::wstring> text;
    bool object = false;  // a script object, which the bridge does not carry
};
PageValue Int(int value) { return {value, std::nullopt}; }
PageValue Text(std::wstring value) { return {std::nullopt, std::move(value)}; }
PageValue Object() { return {std::nullopt, std::nullopt, true}; }

// The arguments as the script engine hands them over: real VARIANTs, last first.
class Arguments {
public:
    // The vector gets its full size before any slot is filled, because m_params keeps a raw
    // pointer into it; growing it later would leave that pointer dangling.
    explicit Arguments(const std::vector<PageValue>& pageOrder) : m_values(pageOrder.size()) {
        for (std::size_t k = 0; k < pageOrder.size(); ++k) {
            // Turns page order into COM order: with three arguments, k = 0 goes to slot 2 and k =
            // 2 to slot 0, so rgvarg[0] is the page's last argument.
            VARIANT& v = m_values[pageOrder.size() - 1 - k];
            // Each slot needs a valid type before anything else happens to it, since the
            // destructor passes all of them to VariantClear.
            VariantInit(&v);
            const PageValue& value = pageOrder[k];
            if (value.number) {
                v.vt = VT_I4;
                v.lVal = *value.number;
            } else if (value.text) {
                v.vt = VT_BSTR;
                // The length is passed along, so a null character inside the text survives. The
                // VARIANT owns the new BSTR and the destructor frees it.
                v.bstrVal = SysAllocStringLen(value.text->data(), value.text->size());
            } else if (value.object) {
                v.vt = VT_DISPATCH;
                // The type tag alone makes this an object argument, so no real script object is
                // needed, and VariantClear has nothing to release for a null pointer.
                v.pdispVal = nullptr;
            }
        }
        m_params.rgvarg = m_values.empty() ? nullptr : m_values.data();
        m_params.cArgs = static_cast<UINT>(m_values.size());
    }
    ~Arguments() {
        for (VARIANT& v : m_values) VariantClear(&v);
    }
    // Points into this object, which therefore has to outlive the Invoke call that reads it.
    DISPPARAMS* Params() { return &m_params; }

private:
    std::vector<VARIANT> m_values;
    DISPPARAMS m_params{};
};

// ---- the control under test -----------------------------------------------------

class ProbeControl : public htmlhost::HtmlControl {
public:
    // The order of the two registrations decides the dispids: Echo becomes 100012 and Hold 100013,
    // and the tests expect 100014 to be unassigned. A further method belongs after Hold, and that
    // expectation then moves by one.
    explicit ProbeControl(platform::WindowBackend& backend) : HtmlControl(backend, L"index.html") {
        AddExternalMethod(L"Echo", htmlhost::ExternalStringHandler([this](int count, const char* const* args) {
                              // Copies the arguments into strings of the test's own, so they can
                              // be read after the call has returned. Without arguments there is no
                              // args[0] to answer with, and the null answer is a case the string
                              // test checks.
                              echoed.assign(args, args + count);
                              return count > 0 ? args[0] : nullptr;
                          }));
        AddExternalMethod(L"Hold", [this](platform::DispParams*, platform::Variant*) {
            // The first function is the slow work and the second runs once the work is over.
            // holdWork has to be set before the page calls Hold, because calling an empty
            // std::function throws.
            AnswerPageCallAfter([this] { holdWork(); }, [this] { reached.emplace_back("done"); });
            // Added after AnswerPageCallAfter has returned. The test expects "done" before
            // "answered", which shows that the call held on until the work and its completion had
            // both run.
            reached.emplace_back("answered");
        });
    }
    std::vector<std::string> reached;
    std::vector<std::string> echoed;
    std::function<void()> holdWork;  // what Hold() does away from the window's thread

protected:
    void Quit(platform::DispParams*, platform::Variant*) override {
        reached.emplace_back("Quit");
        // The loop ends with 0, which RunModal hands back; RunWith's fallback gives -2 instead, so
        // the result tells whether Quit was reached.
        PostQuitMessage(0);
    }
    void LaunchTellvan(platform::DispParams*, platform::Variant*) override {
        reached.emplace_back("LaunchTellvan");
        // Ends the loop with -1 where Quit ends it with 0, so the two can be told apart by the
        // run's result.
        PostQuitMessage(-1);
    }
    void UILog(platform::DispParams* p, platform::Variant*) override {
        std::string line = "UILog";
        // Walks the array from its end to get page order back: UILog("info", "x") arrives as "x",
        // "info" and is recorded as "UILog info x". Counting from cArgs down to 1 and indexing
        // with k - 1 keeps the unsigned counter from wrapping when there are no arguments.
        for (std::uint32_t k = p->cArgs; k > 0; --k) line.append(" ").append(Narrow(p->rgvarg[k - 1]));
        reached.push_back(line);
    }
    void SpawnBrowser(platform::DispParams* p, platform::Variant*) override {
        // Records the count and the first slot, which is the page's last argument: SpawnBrowser(1,
        // 2) gives "SpawnBrowser 2 2". The slot is not read when the count is 0.
        reached.push_back("SpawnBrowser " + std::to_string(p->cArgs) + (p->cArgs ? " " + Narrow(p->rgvarg[0]) : ""));
    }

private:
    static std::string Narrow(const platform::Variant& v) {
        if (v.vt == platform::VT_I4) return std::to_string(v.lVal);
        std::string out;
        // Keeps the low byte of each character, which is enough for the ASCII texts these tests
        // record. A variant that holds neither a number nor a string shows up as "(none)".
        for (wchar_t c : v.bstrVal.value_or(L"(none)")) out.push_back(static_cast<char>(c));
        return out;
    }
};

// The real backend, remembering the window it opens and running the test's script inside
// the loop, as page calls run.
class ProbeBackend : public platform::WindowBackend {
public:
    std::unique_ptr<platform::Window> OpenWindow(const platform::WindowSetup& setup) override {
        auto window = m_real.OpenWindow(setup);
        // The cast is unchecked and relies on the real backend opening a HostWindow. Ownership
        // goes on to the caller with the returned pointer.
        window_ = static_cast<HostWindow*>(window.get());
        return window;
    }
    platform::Rect GetPrimaryMonitorRect() const override { return m_real.GetPrimaryMonitorRect(); }
    platform::Point GetCursorPos() const override { return m_real.GetCursorPos(); }
    double GetTextScaleFactor() const override { return m_real.GetTextScaleFactor(); }
    int RunLoop() override {
        // The timer is set before the loop starts but fires from a message inside it, so the
        // script runs on the window's thread with the window already open and the loop running.
        if (script && window_ != nullptr) window_->StartTimer(0, script);
        return m_real.RunLoop();
    }
    void QuitLoop(int code) override { m_real.QuitLoop(code); }

    std::function<void()> script;
    // Does not own the window, so it is good only while the opened window lives. The tests read it
    // from scripts inside the loop and not after RunModal has returned.
    HostWindow* window_ = nullptr;

private:
    platform::win32::Win32Backend m_real;
};

class HostWindowTest : public ::testing::Test {
protected:
    // Runs the modal loop with `script` inside it; returns RunModal's result. The script
    // ends the run itself, or the test does it here.
    int RunWith(std::function<void()> script) {
        // The script is captured by value, so the stored function does not depend on RunWith's
        // parameter. An ASSERT that fails inside a script returns from that lambda alone, and the
        // Quit below still ends the run.
        backend.script = [this, script] {
            script();
            // Ends the run through the page's own Quit method. If the bridge refuses the call, the
            // loop is ended directly with -2, so a broken bridge shows as a wrong result and not
            // as a hang.
            if (Call(L"Quit") != S_OK) backend.QuitLoop(-2);
        };
        return control.RunModal(nullptr);
    }
    HWND Frame() const { return backend.window_->Handle(); }
    HWND Host() const { return backend.window_->BrowserHost(); }

    ComPtr<IDispatch> External() {
        ComPtr<IDispatch> external = ExternalOf(backend.window_);
        // ASSERT cannot be used here, since it returns without a value and this function has to
        // return one.
        EXPECT_TRUE(external) << "no external object through the control's client site";
        return external;
    }
    DISPID Id(const std::wstring& name, HRESULT* hr = nullptr) {
        // GetIDsOfNames takes a pointer to writable characters, so the name is copied into a local
        // string first.
        std::wstring text = name;
        LPOLESTR names[] = {text.data()};
        DISPID id = 0;
        const HRESULT answer = External()->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        if (hr != nullptr) *hr = answer;
        return id;
    }
    // external.name(args...) with the result the script reads.
    HRESULT Call(const std::wstring& name, const std::vector<PageValue>& pageOrder = {}, VARIANT* result = nullptr,
                 UINT* argErr = nullptr) {
        // Looks the name up on each call, as a script does with late binding. An unknown name is
        // still invoked, with DISPID_UNKNOWN.
        return CallId(Id(name), pageOrder, result, argErr);
    }
    HRESULT CallId(DISPID id, const std::vector<PageValue>& pageOrder = {}, VARIANT* result = nullptr,
                   UINT* argErr = nullptr) {
        // Holds the VARIANTs for the length of the Invoke call and frees their strings on return.
        // A result, where one is asked for, belongs to the caller, who clears it.
        Arguments args(pageOrder);
        return External()->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, args.Params(), result, nullptr,
                                  argErr);
    }
    RECT WindowRect() const {
        RECT r{};
        GetWindowRect(Frame(), &r);
        return r;
    }
    void ExpectBrowserFillsClient() const {
        RECT client{}, host{};
        GetClientRect(Frame(), &client);
        GetWindowRect(Host(), &host);
        // GetWindowRect gives screen coordinates and GetClientRect the frame's own, so the two
        // corners of the host's rectangle are converted before comparing. A null source window
        // stands for the screen.
        MapWindowPoints(nullptr, Frame(), reinterpret_cast<POINT*>(&host), 2);
        EXPECT_EQ(host.left, client.left);
        EXPECT_EQ(host.top, client.top);
        EXPECT_EQ(host.right, client.right);
        EXPECT_EQ(host.bottom, client.bottom);
    }

    // The control keeps a reference to the backend, so the backend is declared first: it is built
    // before the control and destroyed after it.
    ProbeBackend backend;
    ProbeControl control{backend};
};

// Waits inside the loop (messages keep flowing) until `condition` or about 60 s.
bool PumpUntil(const std::function<bool()>& condition) {
    for (int k = 0; k < 6000 && !condition(); ++k) {
        // Wakes for a message or after 10 ms, so the condition is also polled when nothing
        // arrives. 6000 rounds of 10 ms make the 60 s; a busy queue wakes the wait sooner and
        // shortens the total.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // Taking WM_QUIT out of the queue here would hide it from the loop that is running
                // outside, so it is posted again with the same exit code and the wait gives up
                // early.
                PostQuitMessage(static_cast<int>(message.wParam));
                return condition();
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return condition();
}

// ---- the window ------------------------------------------------------------------

TEST_F(HostWindowTest, TheWindowIsOfItsClassAndStylesAndHiddenUntilShown) {
    const int code = RunWith([&] {
        wchar_t name[64] = {};
        GetClassNameW(Frame(), name, 64);
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof cls;
        // The class is looked up under the test program's own module handle, so this also checks
        // that it was registered there. cbSize has to be set before the call.
        ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), name, &cls));
        EXPECT_EQ(cls.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS));
        // A system colour stands in for a brush as its index plus one, so that index 0 is not
        // mistaken for no brush.
        EXPECT_EQ(cls.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
        // System cursors are shared, so loading the same one again gives the same handle and the
        // two can be compared directly.
        EXPECT_EQ(cls.hCursor, LoadCursorW(nullptr, IDC_ARROW));
        EXPECT_EQ(cls.hIcon, nullptr);
        EXPECT_EQ(cls.lpszMenuName, nullptr);

        const LONG style = GetWindowLongW(Frame(), GWL_STYLE);
        // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the masked value is
        // compared with the whole mask; a test for nonzero would accept a plain border.
        EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
        EXPECT_EQ(style & (WS_VISIBLE | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CHILD), 0);
        EXPECT_EQ(GetWindowLongW(Frame(), GWL_EXSTYLE) & WS_EX_LAYERED, 0);
        EXPECT_FALSE(IsWindowVisible(Frame()));
        // There is no owner because RunWith passes a null parent to RunModal.
        EXPECT_EQ(GetWindow(Frame(), GW_OWNER), nullptr);
        EXPECT_EQ(GetWindowTextLengthW(Frame()), 0);
        // Asked for at (0, 0) with no size; the system gives a captioned window at least its
        // smallest tracking size.
        const RECT rect = WindowRect();
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.top, 0);
        EXPECT_LE(rect.right - rect.left, GetSystemMetrics(SM_CXMINTRACK));
        EXPECT_LE(rect.bottom - rect.top, GetSystemMetrics(SM_CYMINTRACK));

        EXPECT_EQ(GetParent(Host()), Frame());
        // The style bits are read instead of IsWindowVisible, which also looks at the parents and
        // would say no while the frame is hidden.
        EXPECT_EQ(GetWindowLongW(Host(), GWL_STYLE) & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
        EXPECT_EQ(GetDlgCtrlID(Host()), 0);
    });
    EXPECT_EQ(code, 0);
}

TEST_F(HostWindowTest, TheControlIsAskedForTheProgramsOwnPageAndTakesNoDrops) {
    RunWith([&] {
        ComPtr<IWebBrowser2> browser = backend.window_->Browser();
        ASSERT_TRUE(browser);
        BSTR location = nullptr;
        ASSERT_EQ(browser->get_LocationURL(&location), S_OK);
        wchar_t module[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, module, MAX_PATH);
        EXPECT_EQ(std::wstring(location ? location : L""), L"res://" + std::wstring(module) + L"/index.html");
        SysFreeString(location);
        // Starts as the opposite of the expected answer, so a call that leaves it untouched fails
        // the check.
        VARIANT_BOOL drops = VARIANT_TRUE;
        browser->get_RegisterAsDropTarget(&drops);
        EXPECT_EQ(drops, VARIANT_FALSE);
    });
}

TEST_F(HostWindowTest, TheDocumentHostHasNo3DBorderAndKeepsTheControlsMenu) {
    RunWith([&] {
        ComPtr<IDocHostUIHandler> host = DocumentHostOf(backend.window_);
        ASSERT_TRUE(host);
        DOCHOSTUIINFO info{};
        info.cbSize = sizeof info;
        EXPECT_EQ(host->GetHostInfo(&info), S_OK);
        // Compared for equality, so any further host flag fails the test as well.
        EXPECT_EQ(info.dwFlags, static_cast<DWORD>(DOCHOSTUIFLAG_NO3DBORDER));
        POINT at{};
        // S_FALSE tells the control that the host did not show a menu, and the control then shows
        // its own.
        EXPECT_EQ(host->ShowContextMenu(CONTEXT_MENU_DEFAULT, &at, nullptr, nullptr), S_FALSE);
    });
}

// ---- the external object ---------------------------------------------------------

TEST_F(HostWindowTest, NamesResolveExactlyToTheirDispids) {
    RunWith([&] {
        int k = 0;
        for (const wchar_t* name : bridge_cases::kHtmlControlMethods) {
            // Preset to the opposite of what is expected, here and for the unknown names below, so
            // an answer that is never stored cannot pass.
            HRESULT hr = E_FAIL;
            // The table's order is the dispid order: the first name is 100000, the second 100001.
            // Echo at 100012 follows twelve of them, so a name added to or moved within the
            // control's methods shifts these numbers.
            EXPECT_EQ(Id(name, &hr), 100000 + k++) << k;
            EXPECT_EQ(hr, S_OK);
        }
        EXPECT_EQ(Id(L"Echo"), 100012);
        EXPECT_EQ(Id(L"Hold"), 100013);
        for (const wchar_t* name : bridge_cases::kUnknownNames) {
            HRESULT hr = S_OK;
            EXPECT_EQ(Id(name, &hr), DISPID_UNKNOWN) << std::wstring(name).size();
            EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
        }
    });
}

TEST_F(HostWindowTest, TheDispatchFaceAnswersAsSpecified) {
    RunWith([&] {
        ComPtr<IDispatch> external = External();
        // One object serves both as the page's external object and as the sink for the browser's
        // events, which is why it answers to DWebBrowserEvents2. With IDispatchEx refused, a
        // script engine stays with GetIDsOfNames and Invoke.
        const struct {
            const char* name;
            IID iid;
            HRESULT hr;
        } kInterfaces[] = {{"IUnknown", IID_IUnknown, S_OK},
                           {"IDispatch", IID_IDispatch, S_OK},
                           {"DWebBrowserEvents2", DIID_DWebBrowserEvents2, S_OK},
                           {"IDispatchEx", __uuidof(IDispatchEx), E_NOINTERFACE},
                           {"IOleClientSite", IID_IOleClientSite, E_NOINTERFACE}};
        for (const auto& c : kInterfaces) {
            ComPtr<IUnknown> face;
            EXPECT_EQ(external->QueryInterface(c.iid, reinterpret_cast<void**>(face.GetAddressOf())), c.hr) << c.name;
        }
        UINT count = 7;
        EXPECT_EQ(external->GetTypeInfoCount(&count), E_NOTIMPL);
        const struct {
            DISPID id;
            HRESULT hr;
        } kDispids[] = {{99999, E_NOTIMPL},
                        {100014, E_NOTIMPL} /* one past Hold, the last */,
                        {DISPID_DOCUMENTCOMPLETE, E_NOTIMPL}};
        for (const auto& c : kDispids) EXPECT_EQ(CallId(c.id, {Int(1)}), c.hr) << c.id;
    });
}

TEST_F(HostWindowTest, ArgumentsArriveInPageOrderAndObjectsAreRefused) {
    RunWith([&] {
        EXPECT_EQ(Call(L"UILog", {Text(L"info"), Text(L"x")}), S_OK);
        EXPECT_EQ(Call(L"UILog"), S_OK);
        EXPECT_EQ(Call(L"SpawnBrowser", {Text(L"https://support.example/")}), S_OK);
        EXPECT_EQ(Call(L"SpawnBrowser", {Int(1), Int(2)}), S_OK);
        // A value that no argument position here can have, so a position that is never written is
        // noticed.
        UINT bad = 99;
        EXPECT_EQ(Call(L"UILog", {Text(L"info"), Object()}, nullptr, &bad), DISP_E_TYPEMISMATCH);
        // The object is the second argument on the page but sits in slot 0 of the reversed array;
        // an index counted in page order would be 1.
        EXPECT_EQ(bad, 0u) << "the position of the object in COM order";
    });
    // The list holds two UILog entries for three calls, so the refused one never reached the
    // handler. The closing "Quit" comes from RunWith.
    EXPECT_EQ(control.reached,
              (std::vector<std::string>{"UILog info x", "UILog", "SpawnBrowser 1 https://support.example/",
                                        "SpawnBrowser 2 2", "Quit"}));
}

TEST_F(HostWindowTest, StringModeNarrowsTheArgumentsAndAnswersABstr) {
    RunWith([&] {
        for (const auto& c : bridge_cases::kNarrowingCases) {
            VARIANT result;
            VariantInit(&result);
            // The second argument is fixed, so its arrival shows that the first one's narrowing
            // does not spill over and that the order is kept.
            EXPECT_EQ(Call(L"Echo", {Text(c.text), Text(L"second")}, &result), S_OK) << c.name;
            const std::string expected = c.bytes.c_str();  // the handler reads a C string
            ASSERT_EQ(control.echoed.size(), 2u) << c.name;
            EXPECT_EQ(control.echoed[0], expected) << c.name;
            EXPECT_EQ(control.echoed[1], "second") << c.name;
            ASSERT_EQ(result.vt, VT_BSTR) << c.name;
            std::wstring widened;
            // char is signed on this platform, so byte 0xE9 would widen to 0xFFE9 without the
            // cast; with it the result is 0x00E9.
            for (char b : expected) widened.push_back(static_cast<unsigned char>(b));
            // Takes the length from the BSTR itself, so extra characters after a null would show
            // up as a difference.
            EXPECT_EQ(std::wstring(result.bstrVal, SysStringLen(result.bstrVal)), widened) << c.name;
            VariantClear(&result);
        }
        VARIANT none;
        VariantInit(&none);
        EXPECT_EQ(Call(L"Echo", {}, &none), S_OK);
        EXPECT_EQ(none.vt, VT_BSTR);
        EXPECT_EQ(none.bstrVal, nullptr) << "a null answer is a null string";
        EXPECT_EQ(SysStringLen(none.bstrVal), 0u);

        // The limit is 256 arguments: 257 are refused with E_INVALIDARG, and after one is dropped
        // the same list goes through.
        std::vector<PageValue> many(257, Text(L"a"));
        EXPECT_EQ(Call(L"Echo", many), E_INVALIDARG);
        many.pop_back();
        EXPECT_EQ(Call(L"Echo", many), S_OK);
        EXPECT_EQ(control.echoed.size(), 256u);
    });
}

// ---- the window methods ----------------------------------------------------------

TEST_F(HostWindowTest, ShowPlacesSizesFitsAndShows) {
    const RECT screen = [] {
        RECT r{};
        GetWindowRect(GetDesktopWindow(), &r);
        return r;
    }();
    // The centred case is worked out from the real screen: on 1024 by 768, a window of 782 by 232
    // has its left at 121 and its top at 268, and ends at 903 and 500. In the mouse case the
    // offsets add to the cursor: 500 + 5 = 505 and 300 + 5 = 305, then 300 by 200 more gives 805
    // and 505.
    const struct {
        const char* name;
        std::vector<PageValue> args;
        POINT cursor;
        RECT expected;
    } kCases[] = {
        {"centred on the screen",
         {Int(782), Int(232)},
         {},
         {(screen.left + screen.right - 782) / 2, (screen.top + screen.bottom - 232) / 2,
          (screen.left + screen.right - 782) / 2 + 782, (screen.top + screen.bottom - 232) / 2 + 232}},
        {"from the screen's corner", {Int(10), Int(20), Int(300), Int(200)}, {}, {10, 20, 310, 220}},
        {"at the cursor", {Text(L"mouse"), Int(5), Int(5), Int(300), Int(200)}, {500, 300}, {505, 305, 805, 505}},
    };
    for (const auto& c : kCases) {
        // A new backend and control for each case, so the window starts hidden and without the
        // place and size of the case before.
        ProbeBackend fresh;
        ProbeControl local(fresh);
        fresh.script = [&] {
            SetCursorPos(c.cursor.x, c.cursor.y);
            // Waits until the cursor reads back where it was put, because the mouse case takes its
            // position from it.
            ASSERT_TRUE(PumpUntil([&] {
                POINT at{};
                GetCursorPos(&at);
                return at.x == c.cursor.x && at.y == c.cursor.y;
            }));
            Arguments args(c.args);
            // The first name's dispid, used directly because the fixture's Call works on the
            // fixture's own backend and not on this one.
            DISPID id = 100000;
            ComPtr<IDispatch> external = ExternalOf(fresh.window_);
            EXPECT_EQ(external->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, args.Params(), nullptr, nullptr, nullptr),
                      S_OK);
            HWND frame = fresh.window_->Handle();
            EXPECT_TRUE(IsWindowVisible(frame)) << c.name;
            RECT r{};
            GetWindowRect(frame, &r);
            EXPECT_EQ(r.left, c.expected.left) << c.name;
            EXPECT_EQ(r.top, c.expected.top) << c.name;
            EXPECT_EQ(r.right, c.expected.right) << c.name;
            EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
            RECT client{}, browser{};
            GetClientRect(frame, &client);
            // Client rectangles start at (0, 0), so equal right and bottom edges mean equal sizes.
            GetClientRect(fresh.window_->BrowserHost(), &browser);
            EXPECT_EQ(browser.right, client.right) << c.name;
            EXPECT_EQ(browser.bottom, client.bottom) << c.name;
            fresh.QuitLoop(0);
        };
        // Returns after the script has ended the loop, so the script's references to this round's
        // case, backend and control stay valid.
        local.RunModal(nullptr);
    }
}

TEST_F(HostWindowTest, ShowWithOneArgumentChangesNothing) {
    RunWith([&] {
        // One argument is accepted with S_OK but has no effect, since Show needs at least a width
        // and a height.
        EXPECT_EQ(Call(L"Show", {Int(782)}), S_OK);
        EXPECT_FALSE(IsWindowVisible(Frame()));
    });
}

TEST_F(HostWindowTest, SetTitleTakesExactlyOneArgument) {
    RunWith([&] {
        auto title = [&] {
            wchar_t text[64] = {};
            GetWindowTextW(Frame(), text, 64);
            return std::wstring(text);
        };
        // Neither no argument nor two may touch the title; both calls come before the first valid
        // one, so the title must still be empty.
        Call(L"SetTitle");
        Call(L"SetTitle", {Text(L"a"), Text(L"b")});
        EXPECT_EQ(title(), L"");
        Call(L"SetTitle", {Text(L"Quillon")});
        EXPECT_EQ(title(), L"Quillon");
    });
}

TEST_F(HostWindowTest, SetOpacityMakesTheWindowLayeredWithTheAlpha) {
    for (const auto& c : bridge_cases::kOpacityCases) {
        ProbeBackend fresh;
        ProbeControl local(fresh);
        fresh.script = [&] {
            HWND frame = fresh.window_->Handle();
            fresh.window_->Show();
            std::vector<PageValue> args;
            // A case without a percentage calls the method with no arguments at all, which must
            // still set an alpha.
            if (c.percent) args.push_back(Int(*c.percent));
            Arguments call(args);
            ComPtr<IDispatch> external = ExternalOf(fresh.window_);
            EXPECT_EQ(external->Invoke(100007, IID_NULL, 0, DISPATCH_METHOD, call.Params(), nullptr, nullptr, nullptr),
                      S_OK);
            EXPECT_NE(GetWindowLongW(frame, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
            BYTE alpha = 0;
            DWORD flags = 0;
            // Succeeds only if the alpha was set through SetLayeredWindowAttributes; the layered
            // style by itself is not enough.
            ASSERT_TRUE(GetLayeredWindowAttributes(frame, nullptr, &alpha, &flags));
            EXPECT_EQ(alpha, c.alpha);
            EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
            fresh.QuitLoop(0);
        };
        local.RunModal(nullptr);
    }
}

TEST_F(HostWindowTest, MinimiseAndTheMaximiseToggle) {
    RunWith([&] {
        Call(L"Show", {Int(400), Int(300)});
        // The first call maximises and the second restores. The browser's window is checked after
        // both, as it has to follow the frame when it grows and when it shrinks.
        Call(L"ToggleMaximizeNormalWindow");
        EXPECT_TRUE(IsZoomed(Frame()));
        ExpectBrowserFillsClient();
        Call(L"ToggleMaximizeNormalWindow");
        EXPECT_FALSE(IsZoomed(Frame()));
        ExpectBrowserFillsClient();
        Call(L"MinimizeWindow");
        EXPECT_TRUE(IsIconic(Frame()));
    });
}

// The press the system takes for the start of a move or a resize, caught before it is
// dispatched (a real one would start the system's modal move loop).
std::vector<WPARAM> g_presses;
LRESULT CALLBACK CatchPresses(int code, WPARAM remove, LPARAM message) {
    auto* msg = reinterpret_cast<MSG*>(message);
    // The hook also sees messages that are peeked at and left in the queue. Counting only those
    // being removed keeps one press from being recorded twice.
    if (code == HC_ACTION && remove == PM_REMOVE && msg->message == WM_NCLBUTTONDOWN) {
        g_presses.push_back(msg->wParam);
        // The hook may change the message before the loop gets it; as WM_NULL it is dispatched
        // without effect.
        msg->message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, remove, message);
}

TEST_F(HostWindowTest, DragAndResizePostTheCaptionAndEdgePresses) {
    // The list is global because a hook procedure takes no context, so what an earlier run left in
    // it is cleared first.
    g_presses.clear();
    // No module handle is needed for a hook on a thread of this process. RunModal runs its loop on
    // this same thread, so the hook sees the window's messages.
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, CatchPresses, nullptr, GetCurrentThreadId());
    RunWith([&] {
        Call(L"Show", {Int(400), Int(300)});
        Call(L"DragWindow", {Int(1)});
        Call(L"ResizeWindow");
        // The argument is the hit-test code itself: 13 is HTTOPLEFT. Without an argument, as in
        // the call before, the bottom right corner is taken.
        Call(L"ResizeWindow", {Int(13)});
        // The presses are posted and not sent, so they reach the hook only once messages are taken
        // from the queue.
        EXPECT_TRUE(PumpUntil([] { return g_presses.size() == 3; }));
    });
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(g_presses, (std::vector<WPARAM>{HTCAPTION, HTBOTTOMRIGHT, HTTOPLEFT}));
}

// ---- a call that waits -----------------------------------------------------------

// Marks the window's queue: whether the window's thread has taken the marker out yet.
constexpr UINT kMarker = WM_APP + 77;
// Set by the hook on the window's thread and read by the work on another one, hence atomic.
std::atomic<bool> g_markerTaken{false};
LRESULT CALLBACK WatchForMarker(int code, WPARAM remove, LPARAM message) {
    if (code == HC_ACTION && remove == PM_REMOVE && reinterpret_cast<MSG*>(message)->message == kMarker) {
        g_markerTaken = true;
    }
    return CallNextHookEx(nullptr, code, remove, message);
}

TEST_F(HostWindowTest, ALongCallIsAnsweredAfterItsWorkWhileTheWindowTakesNoCloseRequest) {
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, WatchForMarker, nullptr, GetCurrentThreadId());
    bool answeredMeanwhile = false;
    bool quitAfterwards = false;
    RunWith([&] {
        Call(L"Show", {Int(400), Int(300)});
        HWND frame = Frame();
        // Runs away from the window's thread, so it gets its own copy of the handle and does not
        // go through the fixture. The flag it takes by reference stays valid because Hold does not
        // return before the work is done.
        control.holdWork = [&, frame] {
            DWORD_PTR answer = 0;
            // A message sent from another thread is answered only if the window's thread is still
            // handling messages. A nonzero return within 30 s therefore shows that the waiting
            // call does not block the window.
            answeredMeanwhile = SendMessageTimeoutW(frame, WM_NULL, 0, 0, SMTO_BLOCK, 30000, &answer) != 0;
            PostMessageW(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
            PostMessageW(frame, WM_CLOSE, 0, 0);
            // Cleared before the marker is posted; the other way round, a quick answer from the
            // hook could be wiped out and the wait below would not end.
            g_markerTaken = false;
            PostMessageW(frame, kMarker, 0, 0);
            while (!g_markerTaken) Sleep(10);  // the two before it have been taken too
        };
        EXPECT_EQ(Call(L"Hold"), S_OK);
        g_markerTaken = false;
        // A second marker, now that the call is over: by the time it has been taken, anything
        // posted before it has been handled too, including a close request that was merely put
        // off.
        PostMessageW(frame, kMarker, 0, 0);
        PumpUntil([] { return g_markerTaken.load(); });
        MSG quit;
        // PumpUntil puts a WM_QUIT it meets back into the queue, so it can still be seen here. It
        // is looked at without being removed, which leaves the real loop's ending alone.
        quitAfterwards = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
    });
    UnhookWindowsHookEx(hook);
    EXPECT_TRUE(answeredMeanwhile) << "the window's thread went on answering";
    EXPECT_FALSE(quitAfterwards) << "the close requests made while the call waited were dropped";
    EXPECT_EQ(control.reached, (std::vector<std::string>{"done", "answered", "Quit"}));
}

// ---- ending ----------------------------------------------------------------------

// Without a page there is no DisplayCloseModal to ask: the close box then ends the run.
TEST_F(HostWindowTest, TheCloseBoxAsksThePageAndWithoutOneEndsTheRun) {
    for (const char* how : {"close box", "external.Close()"}) {
        ProbeBackend fresh;
        ProbeControl local(fresh);
        fresh.script = [&] {
            HWND frame = fresh.window_->Handle();
            ShowWindow(frame, SW_SHOW);
            if (std::string(how) == "close box") {
                // Sent and not posted, so the handler has finished before the check below looks at
                // the window.
                SendMessageW(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
            } else {
                ComPtr<IDispatch> external = ExternalOf(fresh.window_);
                DISPPARAMS none{};
                external->Invoke(100001, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
            }
            EXPECT_TRUE(IsWindow(frame)) << how << ": the window stays while the page is asked";
        };
        EXPECT_EQ(local.RunModal(nullptr), 0) << how;
    }
}

TEST_F(HostWindowTest, APostedCloseEndsTheLoopWithItsWParam) {
    // 7 differs from the codes the other endings use (0, -1 and -2), so it can only have come from
    // the message. RunWith is left out because its Quit would post a code of its own.
    backend.script = [&] { PostMessageW(Frame(), WM_CLOSE, 7, 0); };
    EXPECT_EQ(control.RunModal(nullptr), 7);
}

TEST_F(HostWindowTest, APageThatNeverLoadsStillGetsTheWindowShownAndClosable) {
    backend.script = [&] {
        EXPECT_FALSE(IsWindowVisible(Frame()));
        // Nothing here calls Show, so the window has to appear by itself; pumping keeps its
        // messages flowing meanwhile.
        ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(Frame()) != FALSE; })) << "the window was never shown";
        const RECT r = WindowRect();
        EXPECT_EQ(r.right - r.left, htmlhost::HtmlControl::kFallbackWidth);
        EXPECT_EQ(r.bottom - r.top, htmlhost::HtmlControl::kFallbackHeight);
        // Goes through the close box, so the result of 0 below also shows that a window shown this
        // way can be closed by the user.
        SendMessageW(Frame(), WM_SYSCOMMAND, SC_CLOSE, 0);
    };
    EXPECT_EQ(control.RunModal(nullptr), 0);
}

// ---- what the page may reach ------------------------------------------------------

// The events as the control delivers them to every sink on its connection point.
class BrowserEventCall {
public:
    explicit BrowserEventCall(IWebBrowser2* browser) {
        ComPtr<IConnectionPointContainer> points;
        ComPtr<IConnectionPoint> point;
        ComPtr<IEnumConnections> connections;
        // Any failure leaves the list empty, which the test catches by asking for at least one
        // sink before it fires events.
        if (FAILED(browser->QueryInterface(IID_PPV_ARGS(&points))) ||
            FAILED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &point)) ||
            FAILED(point->EnumConnections(&connections))) {
            return;
        }
        CONNECTDATA data{};
        while (connections->Next(1, &data, nullptr) == S_OK) {
            ComPtr<IDispatch> sink;
            data.pUnk->QueryInterface(IID_PPV_ARGS(&sink));
            // Next hands over a reference with each entry. It is given back whether or not the
            // sink has IDispatch, and the ComPtr keeps its own.
            data.pUnk->Release();
            if (sink) m_sinks.push_back(sink);
        }
    }
    std::size_t Sinks() const { return m_sinks.size(); }

    // Fires `dispid` with `args` (COM order); whether some sink cancelled it.
    bool Fire(DISPID dispid, std::vector<VARIANT> args, int cancelAt) {
        VARIANT_BOOL cancel = VARIANT_FALSE;
        if (cancelAt >= 0) {
            args[cancelAt].vt = VT_BYREF | VT_BOOL;
            // Points at a local variable, which is enough because the sinks are invoked before
            // this function returns.
            args[cancelAt].pboolVal = &cancel;
        }
        DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        for (auto& sink : m_sinks)
            sink->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        return cancel != VARIANT_FALSE;
    }

private:
    std::vector<ComPtr<IDispatch>> m_sinks;
};

TEST_F(HostWindowTest, OnlyTheProgramsOwnPagesMayBeNavigatedTo) {
    RunWith([&] {
        ComPtr<IWebBrowser2> browser = backend.window_->Browser();
        BrowserEventCall events(browser.Get());
        ASSERT_GE(events.Sinks(), 1u) << "the host listens to the control";
        wchar_t module[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, module, MAX_PATH);
        // Ends with the slash after the module's path. That slash is what sets this program apart
        // from one whose path merely begins the same way, as in the last case below.
        const std::wstring own = std::wstring(L"res://") + module + L"/";
        std::wstring upper = own;
        CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
        // The escaped case replaces the backslash after the drive letter: C:\a.exe becomes
        // C:%2Fa.exe. It must still count as this program, so addresses have to be compared with
        // escapes decoded, slashes made equal and letter case ignored.
        const struct {
            const char* name;
            std::wstring url;
            bool refused;
        } kCases[] = {
            {"the page", own + L"index.html", false},
            {"a file of the page", own + L"JS/brand.js", false},
            {"in other letter case", upper + L"INDEX.HTML", false},
            {"with escapes and the other slash", L"res://" + std::wstring(module).replace(2, 1, L"%2F") + L"/x.html",
             false},
            {"the web", L"https://support.example/", true},
            {"a file", L"file:///C:/windows/win.ini", true},
            {"a script address", L"javascript:alert(1)", true},
            {"about:blank", L"about:blank", true},
            {"another module's resources", L"res://C:\\windows\\system32\\shdoclc.dll/dnserror.htm", true},
            {"a module whose name starts like ours", L"res://" + std::wstring(module) + L"x/index.html", true},
        };
        for (const auto& c : kCases) {
            // The event's seven arguments, last first: the browser is in slot 6, the address in
            // slot 5 and the cancel flag in slot 0. The slots between stay empty.
            std::vector<VARIANT> args(7);
            for (VARIANT& v : args) VariantInit(&v);
            VARIANT url;
            url.vt = VT_BSTR;
            url.bstrVal = SysAllocStringLen(c.url.data(), c.url.size());
            args[6].vt = VT_DISPATCH;
            // Lent without AddRef. These VARIANTs are never passed to VariantClear, so no
            // reference is released for it either.
            args[6].pdispVal = browser.Get();
            args[5].vt = VT_BYREF | VT_VARIANT;
            // The address is passed as a reference to another VARIANT, as the control does it;
            // that one owns the string and is cleared after the event.
            args[5].pvarVal = &url;
            EXPECT_EQ(events.Fire(DISPID_BEFORENAVIGATE2, args, 0), c.refused) << c.name;
            VariantClear(&url);
        }
        std::vector<VARIANT> two(2), five(5);
        for (VARIANT& v : two) VariantInit(&v);
        for (VARIANT& v : five) VariantInit(&v);
        EXPECT_TRUE(events.Fire(DISPID_NEWWINDOW2, two, 0)) << "no new window";
        // This event has five arguments and its cancel flag is the second on the page side, which
        // is slot 3 in COM order.
        EXPECT_TRUE(events.Fire(DISPID_NEWWINDOW3, five, 3)) << "no new window";
        two[1].vt = VT_BOOL;
        // Slot 1 tells whether the download is a document the browser shows itself. With false it
        // is a file to save and is refused; with true it is an ordinary page load and goes
        // through.
        two[1].boolVal = VARIANT_FALSE;
        EXPECT_TRUE(events.Fire(DISPID_FILEDOWNLOAD, two, 0)) << "no download";
        two[1].boolVal = VARIANT_TRUE;
        EXPECT_FALSE(events.Fire(DISPID_FILEDOWNLOAD, two, 0)) << "a page is not a download";
    });
}

// ---- the page in the program's resources -----------------------------------------

// A path of the machine under Wine: the root of the Unix file system is drive Z:.
std::filesystem::path OnWine(const char* unixPath) { return std::filesystem::path(std::string("Z:") + unixPath); }

std::string Bytes(const std::filesystem::path& file) {
    // Opened as binary so that line ends are not converted, since the content is compared byte for
    // byte with the resource.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of the staged page is a resource of TellvanLauncher.exe where the res: protocol
// looks: a top-level file as HTML, TYPE/NAME as type TYPE, upper case, English (1033).
TEST(PageResources, EveryStagedFileIsAResourceOfTheProgram) {
    const char* program = std::getenv("TELLVAN_PROGRAM");
    const char* page = std::getenv("TELLVAN_PAGE_DIR");
    ASSERT_TRUE(program != nullptr && page != nullptr) << "TELLVAN_PROGRAM and TELLVAN_PAGE_DIR name the build's";
    // Maps the program as data, which gives access to its resources without running any of its
    // code.
    HMODULE module = LoadLibraryExW(OnWine(program).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << program;
    // Language 9 with sublanguage 1 in the bits above the tenth: 1024 + 9 = 1033.
    const WORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    int files = 0;
    bool sawPage = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(OnWine(page))) {
        if (!entry.is_regular_file()) continue;
        const std::filesystem::path relative = entry.path().lexically_relative(OnWine(page));
        const std::wstring name = entry.path().filename().wstring();
        // The type is the first directory of the relative path: js/brand.js gives type js and name
        // brand.js. A file at the top has no parent path, and its empty type selects RT_HTML
        // below.
        const std::wstring type = relative.has_parent_path() ? relative.begin()->wstring() : L"";
        std::wstring upperName = name, upperType = type;
        CharUpperBuffW(upperName.data(), static_cast<DWORD>(upperName.size()));
        CharUpperBuffW(upperType.data(), static_cast<DWORD>(upperType.size()));
        HRSRC found = FindResourceExW(module, type.empty() ? RT_HTML : upperType.c_str(), upperName.c_str(), english);
        // Stops the test here, because the lines below load the resource through this handle.
        ASSERT_NE(found, nullptr) << relative.string();
        const auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
        // Resource data has no terminating null, so its length comes from SizeofResource. The
        // pointer is good until FreeLibrary.
        EXPECT_EQ(std::string(data, SizeofResource(module, found)), Bytes(entry.path())) << relative.string();
        // Both lookups must end at the same entry, so the handles themselves are compared.
        EXPECT_EQ(FindResourceExW(module, type.empty() ? RT_HTML : type.c_str(), name.c_str(), english), found)
            << relative.string() << ": found in the page's own letter case too";
        sawPage = sawPage || upperName == L"INDEX.HTML";
        ++files;
    }
    // An empty or wrong directory would pass the loop without a single check; this and the count
    // below rule that out.
    EXPECT_TRUE(sawPage);
    EXPECT_GE(files, 20) << "the page, its scripts, style sheets, fonts and pictures";
    FreeLibrary(module);
}

}  // namespace
