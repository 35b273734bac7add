#include "launcher/tellvan_launcher_dlg.h"

#include <boost/log/trivial.hpp>
#include <memory>
#include <optional>
#include <sstream>

#include "logging/narrow.h"
#include "platform/shell.h"
#include "startup/brand.h"
#include "startup/command_line_parser.h"
#include "startup/product_layout.h"
#include "startup/system_info.h"

namespace {

// The page passes texts; a number, boolean, null or undefined is shown as the script would
// write it, never read as a string, and an object as no text.
std::wstring TextOf(const platform::Variant& value) {
    switch (value.vt) {
        case platform::VT_BSTR: return value.bstrVal.value_or(L"");
        case platform::VT_I4: return std::to_wstring(value.lVal);
        case platform::VT_R8: {
            std::wostringstream text;
            text << value.dblVal;
            return text.str();
        }
        case platform::VT_BOOL: return value.boolVal ? L"true" : L"false";
        case platform::VT_NULL: return L"null";
        case platform::VT_DISPATCH: return L"";
        default: return L"undefined";
    }
}

}  // namespace

TellvanLauncherDlg::TellvanLauncherDlg(platform::WindowBackend& backend) : HtmlControl(backend, L"index.html") {
    AddExternalMethod(L"Foo", htmlhost::ExternalStringHandler(
                                  [this](int count, const char* const* args) { return Foo(count, args); }));
}

// The window ended (the display went away, the run was asked to end) while the elevation
// was being decided: nothing waits for the helper any more, which may still start Tellvan.
TellvanLauncherDlg::~TellvanLauncherDlg() {
    if (m_deciding)
        BOOST_LOG_TRIVIAL(error) << "The launcher ended before the elevation was decided: Tellvan may still start";
}

void TellvanLauncherDlg::Quit(platform::DispParams*, platform::Variant*) {
    BOOST_LOG_TRIVIAL(info) << "User trying to close Launcher, exiting now...";
    PostQuitMessage(0);
}

void TellvanLauncherDlg::LaunchTellvan(platform::DispParams*, platform::Variant*) {
    if (std::exchange(m_launched, true)) return;
    const SystemInfo& system = SystemInfo::Instance();
    const CommandLineParser& commandLine = CommandLineParser::Instance();
    std::wstring file = product_layout::DefaultTellvanExecutable(system.GetSystemDrive());
    if (const std::wstring given = commandLine.GetTellvanPath(); !given.empty()) file = given;
    const std::wstring parameters = commandLine.ArgumentsAfterProgramPath();

    // The elevation is decided while the authentication dialog is up, which can take
    // minutes: the shell call runs away from the window's thread, and the page's call is
    // answered only once it has returned. Meanwhile the window repaints and answers the
    // desktop but takes no input. Then, on the window's thread as before: the quit is posted
    // and the launch line written, and the page's call returns.
    auto started = std::make_shared<platform::Result<>>();
    m_deciding = true;
    AnswerPageCallAfter([file, parameters, started] { *started = platform::ShellExecuteRunas(file, parameters); },
                        [this, file, parameters, started] {
                            m_deciding = false;
                            PostQuitMessage(-1);
                            BOOST_LOG_TRIVIAL(info) << "Exiting now... Just launched Tellvan through command line ["
                                                    << NarrowForLog(file) << " " << NarrowForLog(parameters) << "].";
                            if (!started->ok())
                                BOOST_LOG_TRIVIAL(error) << "Tellvan was not started: " << started->reason();
                        });
}

void TellvanLauncherDlg::UILog(platform::DispParams* params, platform::Variant*) {
    if (params->cArgs != 2) {
        BOOST_LOG_TRIVIAL(error) << "UILog() JS call made from UI with invalid number of parameters: " << params->cArgs;
        return;
    }
    const platform::Variant& level = platform::PageArgument(*params, 0);
    const std::string text = NarrowForLog(TextOf(platform::PageArgument(*params, 1)));
    if (level.vt == platform::VT_BSTR && level.bstrVal == L"error") {
        BOOST_LOG_TRIVIAL(error) << "UI-ERROR: \"" << text << "\"";
    } else {
        BOOST_LOG_TRIVIAL(info) << "UI-INFO: \"" << text << "\"";
    }
}

void TellvanLauncherDlg::SpawnBrowser(platform::DispParams* params, platform::Variant*) {
    const platform::Variant* target = params->cArgs == 1 ? &platform::PageArgument(*params, 0) : nullptr;
    const bool isText = target && target->vt == platform::VT_BSTR && target->bstrVal;
    // Dropped on purpose, as the Windows launcher drops ShellExecute's result.
    (void)platform::ShellExecuteOpen(isText ? &*target->bstrVal : nullptr);
}

const char* TellvanLauncherDlg::Foo(int, const char* const*) {
    platform::DispParams none;
    platform::Variant result;
    CallPageFunction(L"TestScript", &none, &result);
    return "ok";
}
