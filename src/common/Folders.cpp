/*
 * Holds the program-wide folder locations, plus helpers that create folders and make unique names.
 * getPaths must run before documentsURL or resourcesURL is read. ensureDirectoryExists reports
 * failure through its return value and one debug log line.
 */
#include "common/Folders.h"

#include "common/Logging.h"
#include "foundation/Bundle.h"
#include "foundation/FileManager.h"
#include "foundation/ProcessInfo.h"

std::optional<URL> documentsURL;
std::optional<URL> resourcesURL;
std::optional<URL> sharedURLAudio;
std::optional<URL> sharedURLMIDI;

bool ensureDirectoryExists(const URL& url) {
    const auto fileManager = FileManager::defaultManager();
    // Any existing item at the path counts as success, so nothing is created over it.
    if (fileManager->fileExists(url.path())) return true;
    NSErrorPtr error;
    if (fileManager->createDirectory(url, true, {}, &error)) return true;
    debugprint("ensureDirectoryExists() : ERROR: Creating required directory '" + url.path() +
               "' failed: " + (error ? error->localizedDescription() : std::string()));
    return false;
}

void getPaths() {
    const auto documents =
        FileManager::defaultManager()->urls(NSSearchPathDirectory::documentDirectory, userDomainMask);
    // Only the first documents folder found is kept; an empty result leaves documentsURL absent.
    documentsURL = documents.empty() ? std::nullopt : std::optional<URL>(documents.front());
    if (documentsURL)
        safeprint("AudioUnitViewController::getPaths() : Audio Unit's documents path is: " + documentsURL->path());
    else safeprint("AudioUnitViewController::getPaths() : ERROR: Audio Unit's documents path is nil.");
    resourcesURL = Bundle::main()->resourceURL();
    if (resourcesURL)
        safeprint("AudioUnitViewController::getPaths() : Audio Unit's resources path is: " + resourcesURL->path());
    else safeprint("AudioUnitViewController::getPaths() : ERROR: Audio Unit's resources path is nil.");
}

std::string uniqueName(const std::optional<std::string>& withPrefix) {
    const std::string unique = ProcessInfo::processInfo()->globallyUniqueString();
    // Without a prefix the bare unique string is returned; prefix "a" gives "a-" followed by that
    // string.
    return withPrefix ? *withPrefix + "-" + unique : unique;
}
