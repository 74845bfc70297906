#pragma once
// The general pasteboard: the text that copy and cut put away and paste takes back.
//
// Headless it is a process-local store. The desktop shell puts the desktop's clipboard
// behind it (`setStore`), whose text may belong to another program and so arrives later:
// `requestString` hands the text over when it is there, at once for the local store.
// Everything here runs on the main thread.                                       [main]

#include <functional>
#include <optional>
#include <string>

class UIPasteboard {
public:
    using Receiver = std::function<void(std::optional<std::string> text)>;
    // Where the text is kept: `write` replaces it, `read` hands it (nullopt: none) to the
    // receiver, now or later on the main thread.
    struct Store {
        std::function<void(const std::string& text)> write;
        std::function<void(Receiver receive)> read;
    };

    static UIPasteboard& generalPasteboard();

    void setString(const std::string& text);
    // Calls `receive` once with the text on the pasteboard, or nullopt when it holds none.
    void requestString(Receiver receive);

    // A store with both functions replaces the process-local one; an empty store restores it.
    void setStore(Store store);

private:
    Store store_;
    std::optional<std::string> local_;
};
