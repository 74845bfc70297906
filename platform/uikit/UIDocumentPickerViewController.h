#pragma once
// The document picker: a controller that, once presented, reports the files the user
// picked, or that the user cancelled, to its delegate. Headless, the choice is made by
// `pickDocumentsAtURLs` or `cancel` (a window back end calls them from its file chooser);
// both dismiss the picker first and tell the delegate after the dismissal.

#include <memory>
#include <string>
#include <vector>

#include "foundation/URL.h"
#include "foundation/WeakDelegate.h"
#include "uikit/UIViewController.h"

class UIDocumentPickerViewController;

enum class UIDocumentPickerMode { import = 0, open = 1, exportToService = 2, moveToService = 3 };

class UIDocumentPickerDelegate {
public:
    virtual ~UIDocumentPickerDelegate() = default;
    // The picker reports a choice here. A delegate that keeps this one as it is gets the
    // older single-URL form below instead, once for each picked URL.
    virtual void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController& picker,
                                                      const std::vector<URL>& urls) {
        for (const auto& url : urls) documentPickerDidPickDocumentAtURL(picker, url);
    }
    virtual void documentPickerDidPickDocumentAtURL(UIDocumentPickerViewController& /*picker*/, const URL& /*url*/) {}
    virtual void documentPickerWasCancelled(UIDocumentPickerViewController& /*picker*/) {}
};

class UIDocumentPickerViewController : public UIViewController {
public:
    UIDocumentPickerViewController(std::vector<std::string> documentTypes, UIDocumentPickerMode mode)
        : documentTypes_(std::move(documentTypes)), mode_(mode) {}
    const std::vector<std::string>& documentTypes() const { return documentTypes_; }
    UIDocumentPickerMode documentPickerMode() const { return mode_; }
    // Held weakly: a delegate gone by the time of the choice hears nothing.
    WeakDelegate<UIDocumentPickerDelegate> delegate;
    bool allowsMultipleSelection = false;

    // The user's choice: only the first URL when multiple selection is off.
    void pickDocumentsAtURLs(std::vector<URL> urls);
    void cancel();

private:
    template <class F>
    void finish(F tellDelegate);
    std::vector<std::string> documentTypes_;
    UIDocumentPickerMode mode_;
};
