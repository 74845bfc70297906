#include "gtk/DesktopClipboard.h"

#include <gtk/gtk.h>

#include <memory>

#include "foundation/UTF8.h"
#include "gtk/DesktopWindow.h"
#include "uikit/UIPasteboard.h"

namespace {

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

void onText(GtkClipboard*, const gchar* text, gpointer data) {
    std::unique_ptr<UIPasteboard::Receiver> receive(static_cast<UIPasteboard::Receiver*>(data));
    // Text from another program may be in any shape; the pasteboard holds UTF-8 only.
    (*receive)(text ? std::optional<std::string>(validUTF8(text)) : std::nullopt);
    DesktopWindow::syncAll();
}

}  // namespace

void DesktopClipboard::install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    UIPasteboard::generalPasteboard().setStore(
        {[](const std::string& text) { gtk_clipboard_set_text(clipboard(), text.data(), gint(text.size())); },
         // GTK calls back once, with null when the clipboard holds no text.
         [](UIPasteboard::Receiver receive) {
             gtk_clipboard_request_text(clipboard(), onText, new UIPasteboard::Receiver(std::move(receive)));
         }});
}
