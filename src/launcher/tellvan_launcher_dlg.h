// The launcher's one window: the embedded page and the methods it calls to launch
// Tellvan, quit, write log lines and open a web address.
#pragma once

#include "htmlhost/html_control.h"

class TellvanLauncherDlg : public htmlhost::HtmlControl {
public:
    explicit TellvanLauncherDlg(platform::WindowBackend& backend);
    ~TellvanLauncherDlg() override;

protected:
    void Quit(platform::DispParams* params, platform::Variant* result) override;
    void LaunchTellvan(platform::DispParams* params, platform::Variant* result) override;
    void UILog(platform::DispParams* params, platform::Variant* result) override;
    void SpawnBrowser(platform::DispParams* params, platform::Variant* result) override;

private:
    // The Windows launcher's page method of this name, kept as it is (DISPID 100012): it has
    // the page run its TestScript function and answers "ok".
    const char* Foo(int count, const char* const* args);

    // A second press, already on its way while the first one ends the loop, starts nothing.
    bool m_launched = false;
    bool m_deciding = false;  // the elevation helper runs, its decision not yet in
};
