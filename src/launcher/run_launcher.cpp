#include "launcher/run_launcher.h"

#include <boost/log/trivial.hpp>
#include <memory>

#include "launcher/tellvan_launcher_dlg.h"
#include "platform/page_bundle.h"
#include "platform/window_loader.h"

void RunLauncher(InstanceHandle) {
    // The toolkit and the web engine come up before the window exists and go after it is gone.
    platform::WindowBackendResult loaded = platform::LoadWindowBackend(platform::EmbeddedPageBundle());
    if (!loaded.ok()) {
        BOOST_LOG_TRIVIAL(error) << "The launcher window could not be opened: " << loaded.reason();
        return;
    }
    std::unique_ptr<platform::WindowBackend> backend = std::move(loaded).value();
    auto window = std::make_unique<TellvanLauncherDlg>(*backend);
    window->RunModal(nullptr);
    window.reset();
    backend.reset();
}
