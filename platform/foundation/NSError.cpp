/*
 * Builds error values and renders them as text. `posix` turns an errno into a POSIX-domain error
 * whose stored description is strerror's text. `localizedDescription` and `description` print any
 * error, using a generic sentence built from the domain and code when no description is stored.
 */
#include "foundation/NSError.h"

#include <cstring>

NSErrorPtr NSError::posix(int errnoValue, const std::string& path) {
    std::map<std::string, std::string> info;
    std::string text = std::strerror(errnoValue);
    if (!path.empty()) {
        info["NSFilePath"] = path;
        // The file path goes into user info, and the generic sentence is put in front only when a
        // path was given.
        text = "The operation couldn’t be completed. " + text;
    }
    info[NSLocalizedDescriptionKey] = text;
    return errorWithDomain(NSPOSIXErrorDomain, errnoValue, std::move(info));
}

std::string NSError::localizedDescription() const {
    if (auto it = userInfo_.find(NSLocalizedDescriptionKey); it != userInfo_.end()) return it->second;
    std::string shortDomain = domain_;
    // Only the three known domains are shortened; any other domain string is printed whole.
    if (domain_ == NSOSStatusErrorDomain) shortDomain = "OSStatus";
    else if (domain_ == NSCocoaErrorDomain) shortDomain = "Cocoa";
    else if (domain_ == NSPOSIXErrorDomain) shortDomain = "POSIX";
    return "The operation couldn’t be completed. (" + shortDomain + " error " + std::to_string(code_) + ".)";
}

std::string NSError::description() const {
    std::string text =
        "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + localizedDescription() + "\"";
    if (userInfo_.empty()) return text;
    text += " UserInfo={";
    bool first = true;
    // std::map iterates in key order, so the UserInfo part always lists keys sorted.
    for (const auto& [key, value] : userInfo_) {
        text += (first ? "" : ", ") + key + "=" + value;
        first = false;
    }
    return text + "}";
}
