#pragma once
// What answers a document picker shown in a desktop window: a GTK file chooser in the
// app, a scripted stand-in in tests. The answer goes back through the picker's
// `pickDocumentsAtURLs` or `cancel`, which dismiss it and then tell its delegate.  [main]

#include <gtk/gtk.h>

#include <memory>

#include "uikit/UIDocumentPickerViewController.h"

class DesktopDocumentChooser {
public:
    virtual ~DesktopDocumentChooser() = default;
    // Shows a chooser for `picker` over `parent` (may be null).
    virtual void choose(const std::shared_ptr<UIDocumentPickerViewController>& picker, GtkWindow* parent) = 0;
};

// A GtkFileChooserDialog: folders for the type "public.folder", files otherwise; several
// when the picker allows multiple selection. The chosen files are handed over where they
// are, in import mode as well.
class GtkFileChooserBackEnd : public DesktopDocumentChooser {
public:
    // A dialog still open answers cancel.
    ~GtkFileChooserBackEnd() override;
    void choose(const std::shared_ptr<UIDocumentPickerViewController>& picker, GtkWindow* parent) override;
    // The dialog on show, or null.                                          For tests.
    GtkFileChooser* openDialog() const { return dialog_; }

private:
    GtkFileChooser* dialog_ = nullptr;
};
