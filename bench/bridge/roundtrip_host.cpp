// The bridge round-trip benchmark's window program: the page calls RoundTrip many
// times and reports the median through UILog, which prints it.
#include <iostream>
#include <string>

#include "htmlhost/html_control.h"
#include "platform/page_bundle.h"
#include "platform/text/unicode.h"
#include "platform/window_loader.h"

namespace {

using platform::DispParams;
using platform::Variant;

// Hosts index.html in the launcher's own control and adds the one method under test. The page
// drives the run: it calls RoundTrip, reports through UILog, and ends the modal loop through Quit
// or LaunchTellvan.
class RoundTripDlg : public htmlhost::HtmlControl {
public:
    explicit RoundTripDlg(platform::WindowBackend& backend) : HtmlControl(backend, L"index.html") {
        AddExternalMethod(L"RoundTrip", [](DispParams* p, Variant* result) {
            // An argument of 41 returns 42; without a result slot or exactly one argument, nothing
            // is written.
            if (result != nullptr && p->cArgs == 1) *result = Variant::I4(p->rgvarg[0].lVal + 1);
        });
    }

protected:
    void Quit(DispParams*, Variant*) override { PostQuitMessage(0); }
    void LaunchTellvan(DispParams*, Variant*) override { PostQuitMessage(-1); }
    void UILog(DispParams* p, Variant*) override {
        // Prints only the first of exactly two arguments, and flushes at once.
        if (p->cArgs == 2) std::cout << platform::WideToUtf8(p->rgvarg[0].bstrVal.value_or(L"")) << std::endl;
    }
    void SpawnBrowser(DispParams*, Variant*) override {}
};

}  // namespace

int main() {
    platform::WindowBackendResult loaded = platform::LoadWindowBackend(platform::EmbeddedPageBundle());
    if (!loaded.ok()) {
        std::cerr << loaded.reason() << "\n";
        return 1;
    }
    // Declared before the dialog, which is built on a reference to it, so it is destroyed after
    // the dialog.
    const std::unique_ptr<platform::WindowBackend> backend = std::move(loaded).value();
    RoundTripDlg dialog(*backend);
    return dialog.RunModal(nullptr) == 0 ? 0 : 1;
}
