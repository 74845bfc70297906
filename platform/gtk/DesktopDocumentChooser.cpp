/*
 * Shows a modal GTK file chooser for a picker and answers the picker from the dialog's response
 * signal. `choose` records the dialog in `dialog_` and gives a heap-allocated Pending, holding the
 * picker and the address of `dialog_`, to the handler. The handler frees it, clears `dialog_`,
 * destroys the dialog and then calls pickDocumentsAtURLs or cancel. The destructor forces a cancel
 * response, so a dialog still open answers before the back end goes away.
 */
#include "gtk/DesktopDocumentChooser.h"

#include <algorithm>
#include <vector>

namespace {
struct Pending {
    std::shared_ptr<UIDocumentPickerViewController> picker;
    GtkFileChooser** slot;
};
}  // namespace

GtkFileChooserBackEnd::~GtkFileChooserBackEnd() {
    if (dialog_) gtk_dialog_response(GTK_DIALOG(dialog_), GTK_RESPONSE_CANCEL);
}

void GtkFileChooserBackEnd::choose(const std::shared_ptr<UIDocumentPickerViewController>& picker, GtkWindow* parent) {
    auto& types = picker->documentTypes();
    // The chooser switches to folder mode only when the picker's types include "public.folder".
    bool folders = std::find(types.begin(), types.end(), "public.folder") != types.end();
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(folders ? "Choose a Folder" : "Choose a File", parent,
                                    folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), picker->allowsMultipleSelection);
    // Local-only files are the ones that can have a filesystem path for g_file_get_path to return.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    dialog_ = GTK_FILE_CHOOSER(dialog);
    // Pending holds a reference to the picker until the dialog answers, and `slot` lets the
    // handler clear `dialog_`.
    auto* pending = new Pending{picker, &dialog_};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                         std::vector<URL> urls;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(d));
                             for (GSList* f = files; f; f = f->next) {
                                 // Files with no local path are skipped. If none is left, even an
                                 // accepted response cancels the picker.
                                 if (char* path = g_file_get_path(G_FILE(f->data))) {
                                     urls.push_back(URL::fileURLWithPath(path));
                                     g_free(path);
                                 }
                             }
                             g_slist_free_full(files, g_object_unref);
                         }
                         *p->slot = nullptr;
                         gtk_widget_destroy(GTK_WIDGET(d));
                         if (response == GTK_RESPONSE_ACCEPT && !urls.empty()) p->picker->pickDocumentsAtURLs(urls);
                         else p->picker->cancel();
                     }),
                     pending);
    gtk_widget_show(dialog);
}
