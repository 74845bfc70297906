/*
 * Ends the picker's session. Both choices go through finish, which dismisses the picker when
 * something presents it and tells the delegate only after that dismissal has run.
 */
#include "uikit/UIDocumentPickerViewController.h"

#include "foundation/WeakDelegate.h"

template <class F>
void UIDocumentPickerViewController::finish(F tellDelegate) {
    auto self = sharedSelf(this);
    auto run = [self, tellDelegate] {
        if (auto delegate = self->delegate.lock()) tellDelegate(*delegate, *self);
    };
    if (presentingViewController()) dismissViewControllerAnimated(true, run);
    else run();
}

void UIDocumentPickerViewController::pickDocumentsAtURLs(std::vector<URL> urls) {
    // Without multiple selection only the first URL is kept. Three picked URLs shrink to one
    // before the delegate sees them.
    if (!allowsMultipleSelection && urls.size() > 1) urls.erase(urls.begin() + 1, urls.end());
    finish([urls](UIDocumentPickerDelegate& d, UIDocumentPickerViewController& p) {
        d.documentPickerDidPickDocumentsAtURLs(p, urls);
    });
}

void UIDocumentPickerViewController::cancel() {
    finish([](UIDocumentPickerDelegate& d, UIDocumentPickerViewController& p) { d.documentPickerWasCancelled(p); });
}
