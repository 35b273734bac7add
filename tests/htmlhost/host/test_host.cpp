// A window program for the tests: an HtmlControl whose application methods print
// what they received on standard output, plus a few methods the test pages use.
// Usage: htmlhost_test_host <page name> <window module>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "htmlhost/html_control.h"
#include "platform/page_bundle.h"
#include "platform/text/unicode.h"
#include "platform/window_loader.h"

namespace {

using platform::DispParams;
using platform::Variant;

std::string Text(const Variant& v) { return platform::WideToUtf8(v.bstrVal.value_or(L"")); }

void Print(const std::string& line) { std::cout << line << std::endl; }

bool GateIsOpen(const std::string& name) {
    const char* folder = std::getenv("HOST_GATES");
    struct stat info {};
    return folder != nullptr && stat((std::string(folder) + "/" + name).c_str(), &info) == 0;
}

// Away from the window's thread: until the test driver opens the gate, a minute at most.
void WaitForGate(const std::string& name) {
    for (int tries = 0; tries < 3000 && !GateIsOpen(name); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class TestHostDlg : public htmlhost::HtmlControl {
public:
    TestHostDlg(platform::WindowBackend& backend, std::wstring page) : HtmlControl(backend, std::move(page)) {
        AddExternalMethod(L"Echo", [this](int count, const char* const* args) -> const char* {
            m_echo = count > 0 ? args[0] : "";
            return m_echo.c_str();
        });
        // Same(value): the value as it reached the program.
        AddExternalMethod(L"Same", [](DispParams* p, Variant* result) {
            if (result != nullptr && p->cArgs == 1) *result = p->rgvarg[0];
        });
        // IsLongText(text, count): whether the text that reached the program is the page's long
        // text, its piece `count` times.
        AddExternalMethod(L"IsLongText", [](DispParams* p, Variant* result) {
            if (result == nullptr || p->cArgs != 2) return;
            std::wstring expected;
            for (int k = 0; k < p->rgvarg[0].lVal; ++k) expected += L"a\u00e9\u4e2d\U0001F600\"\\+";
            *result = Variant::Boolean(p->rgvarg[1].bstrVal == expected);
        });
        AddExternalMethod(L"Nothing", [](int, const char* const*) -> const char* { return nullptr; });
        // Gate(name): whether the test driver has opened the gate file of that name.
        AddExternalMethod(L"Gate", [](DispParams* p, Variant* result) {
            const bool open = p->cArgs == 1 && GateIsOpen(Text(p->rgvarg[0]));
            if (result != nullptr) *result = Variant::Boolean(open);
        });
        // Received(...): what reached the program, first argument first, as its number and its text.
        AddExternalMethod(L"Received", [](DispParams* p, Variant*) {
            std::string line = "RECEIVED";
            for (std::uint32_t k = p->cArgs; k-- > 0;) {
                line += " " + std::to_string(p->rgvarg[k].lVal) + "[" + Text(p->rgvarg[k]) + "]";
            }
            Print(line);
        });
        // ShowHoldingTheAnswer(x, y, width, height): Show, whose answer the page gets only once
        // the test driver has opened the gate "answer".
        AddExternalMethod(L"ShowHoldingTheAnswer", [this](DispParams* p, Variant* result) {
            const std::wstring show = L"Show";
            platform::DISPID id = 0;
            HtmlControl::GetIDsOfNames(platform::kIID_NULL, &show, 1, 0, &id);
            Invoke(id, platform::kIID_NULL, 0, platform::kDISPATCH_METHOD, p, result, nullptr, nullptr);
            AnswerPageCallAfter([] { WaitForGate("answer"); }, [] {});
        });
        AddExternalMethod(L"CallBack", [this](DispParams*, Variant*) {
            Variant arg = Variant::String(L"from the program");
            DispParams params{.rgvarg = &arg, .cArgs = 1};
            CallPageFunction(L"PageFunction", &params, nullptr);
        });
    }

    // Every name the page's script asks the program for.
    platform::HRESULT GetIDsOfNames(const platform::Guid& riid, const std::wstring* names, unsigned count,
                                    platform::LCID lcid, platform::DISPID* dispids) override {
        if (names != nullptr && count > 0) Print("LOOKUP " + platform::WideToUtf8(names[0]));
        return HtmlControl::GetIDsOfNames(riid, names, count, lcid, dispids);
    }

protected:
    void Quit(DispParams*, Variant*) override {
        Print("QUIT");
        PostQuitMessage(0);
    }
    void LaunchTellvan(DispParams*, Variant*) override {
        Print("LAUNCH");
        PostQuitMessage(-1);
    }
    void UILog(DispParams* p, Variant*) override {
        if (p->cArgs == 2) Print("LOG " + Text(p->rgvarg[1]) + " " + Text(p->rgvarg[0]));
    }
    void SpawnBrowser(DispParams* p, Variant*) override {
        if (p->cArgs == 1) Print("SPAWN " + Text(p->rgvarg[0]));
    }

private:
    std::string m_echo;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <page name> <window module>\n";
        return 2;
    }
    platform::WindowBackendResult loaded = platform::LoadWindowBackendFrom(argv[2], platform::EmbeddedPageBundle());
    if (!loaded.ok()) {
        Print("NO-WINDOW " + loaded.reason());
        return 0;
    }
    std::unique_ptr<platform::WindowBackend> backend = std::move(loaded).value();
    int code = 0;
    {
        TestHostDlg dialog(*backend, platform::Utf8ToWide(argv[1]));
        code = dialog.RunModal(nullptr);
    }
    backend.reset();
    Print("EXIT " + std::to_string(code));
    return 0;
}
