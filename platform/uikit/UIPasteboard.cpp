/*
 * Sends text to the installed store when there is one, else to a process-local value. setStore
 * keeps a store only when it has both functions.
 */
#include "uikit/UIPasteboard.h"

#include <utility>

UIPasteboard& UIPasteboard::generalPasteboard() {
    static UIPasteboard pasteboard;
    return pasteboard;
}

void UIPasteboard::setString(const std::string& text) {
    if (store_.write) store_.write(text);
    else local_ = text;
}

void UIPasteboard::requestString(Receiver receive) {
    if (!receive) return;
    if (store_.read) store_.read(std::move(receive));
    else receive(local_);
}

void UIPasteboard::setStore(Store store) { store_ = store.write && store.read ? std::move(store) : Store{}; }
