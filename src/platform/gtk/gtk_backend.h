// The toolkit, the web engine and the main loop on GTK 3 and WebKitGTK.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <vector>

#include "platform/gtk/glib_holders.h"
#include "platform/gtk/scheme_handler.h"
#include "platform/window.h"

namespace platform::gtk {

class GtkBackend final : public WindowBackend {
public:
    // Takes `bundle` and `context` over.
    GtkBackend(GResource* bundle, WebKitWebContext* context);
    ~GtkBackend() override;

    std::unique_ptr<Window> OpenWindow(const WindowSetup& setup) override;
    Rect GetPrimaryMonitorRect() const override;
    double GetTextScaleFactor() const override;
    Point GetCursorPos() const override;
    int RunLoop() override;
    void QuitLoop(int code) override;

    WebKitWebContext* Context() const { return m_context.get(); }
    // The windows that are told when the display goes away.
    void AddWindow(WindowEvents& events) { m_windows.push_back(&events); }
    void RemoveWindow(WindowEvents& events) { std::erase(m_windows, &events); }
    SchemeHandler& Scheme() { return m_scheme; }

private:
    static gboolean OnEndSignal(gpointer self);

    SchemeHandler m_scheme;
    ObjectRef<WebKitWebContext> m_context;  // released before the scheme handler it calls
    void OnDisplayGone();

    std::vector<guint> m_signalSources;
    std::vector<WindowEvents*> m_windows;
    std::vector<GMainLoop*> m_loops;
    std::optional<int> m_quitCode;     // asked for the loop that runs now
    std::optional<int> m_pendingQuit;  // asked while no loop (or a quit already) was pending
};

}  // namespace platform::gtk
