#include "launcher/run_launcher.h"

#include <boost/log/trivial.hpp>
#include <memory>

#include "launcher/tellvan_launcher_dlg.h"
#include "platform/page_bundle.h"
#include "platform/system.h"
#include "platform/window_loader.h"
#include "startup/product_layout.h"
#include "startup/system_info.h"

namespace {

// A run that could show nothing has not used up the one start that shows the window: the
// marker, deleted by the gate, is made again as the package makes it (empty).
void GiveTheMarkerBack(const std::string& why) {
    const std::wstring marker = product_layout::MarkerFile(SystemInfo::Instance().GetSystemDrive());
    const platform::Result<> madeAgain = platform::CreateEmptyFile(marker);
    BOOST_LOG_TRIVIAL(error) << "The launcher window could not be opened on display " << platform::WindowDisplayName()
                             << ": " << why << ". "
                             << (madeAgain.ok()
                                     ? "The marker was put back; the launcher will show its window at the next start."
                                     : "The marker could not be put back (" + madeAgain.reason() + ").");
}

}  // namespace

void RunLauncher(InstanceHandle) {
    // The toolkit and the web engine come up before the window exists and go after it is gone.
    platform::WindowBackendResult loaded = platform::LoadWindowBackend(platform::EmbeddedPageBundle());
    if (!loaded.ok()) {
        GiveTheMarkerBack(loaded.reason());
        return;
    }
    std::unique_ptr<platform::WindowBackend> backend = std::move(loaded).value();
    auto window = std::make_unique<TellvanLauncherDlg>(*backend);
    window->RunModal(nullptr);
    window.reset();
    backend.reset();
}
