#include "gtk/DesktopShell.h"

#include <gtk/gtk.h>

#include <memory>

#include "gtk/DesktopMainLoop.h"
#include "gtk/DesktopWebEngine.h"
#include "gtk/DesktopWindow.h"
#include "uikit/UIApplication.h"

bool DesktopShellInstall(int* argc, char*** argv) {
    if (!gtk_init_check(argc, argv)) return false;
    DesktopMainLoop::attach();
    DesktopWebEngine::install();
    UIApplication::sharedApplication().setMainLoopDriver(
        [] {
            std::shared_ptr<DesktopWindow> shown;
            if (auto delegate = UIApplication::sharedApplication().delegate(); delegate && delegate->window)
                shown = DesktopWindow::show(delegate->window, g_get_application_name() ? g_get_application_name() : "");
            gtk_main();
            // The window goes as the loop ends, though the process may still wait (for the
            // disk) before it ends.
            shown.reset();
            gdk_display_flush(gdk_display_get_default());
        },
        [] { gtk_main_quit(); });
    return true;
}
