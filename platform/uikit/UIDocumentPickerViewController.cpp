#include "uikit/UIDocumentPickerViewController.h"

template <class F>
void UIDocumentPickerViewController::finish(F tellDelegate) {
    auto self = std::static_pointer_cast<UIDocumentPickerViewController>(shared_from_this());
    auto run = [self, tellDelegate] {
        if (auto delegate = self->delegate.lock()) tellDelegate(*delegate, *self);
    };
    if (presentingViewController()) dismissViewControllerAnimated(true, run);
    else run();
}

void UIDocumentPickerViewController::pickDocumentsAtURLs(std::vector<URL> urls) {
    if (!allowsMultipleSelection && urls.size() > 1) urls.erase(urls.begin() + 1, urls.end());
    finish([urls](UIDocumentPickerDelegate& d, UIDocumentPickerViewController& p) {
        d.documentPickerDidPickDocumentsAtURLs(p, urls);
    });
}

void UIDocumentPickerViewController::cancel() {
    finish([](UIDocumentPickerDelegate& d, UIDocumentPickerViewController& p) { d.documentPickerWasCancelled(p); });
}
