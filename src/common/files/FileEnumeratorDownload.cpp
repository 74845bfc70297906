// The archive download of the folder scanner: one file from a URL into "download.zip" of the
// app-group container.
#include "common/files/FileEnumerator.h"
#include "dispatch/Dispatch.h"
#include "foundation/FileManagerWalk.h"
#include "foundation/Print.h"
#include "foundation/ProcessInfo.h"
#include "foundation/RunLoop.h"
#include "foundation/URLSession.h"

namespace {

// Steps after the transfer, on the session's queue. Every line is printed there directly.
void storeDownload(const FileManager& manager, const URL& source, const URL& destination,
                   const std::optional<URL>& location, const std::shared_ptr<URLResponse>& response,
                   const NSErrorPtr& error) {
    // Either a missing file location or an error ends here, before anything on disk is touched.
    if (!location || error) {
        print("FEHLER: Während des Downloads der Datei (" + source.absoluteString() +
              ") ist folgender Fehler aufgetreten: " +
              (error ? error->localizedDescription() : std::string("(keine Beschreibung verfügbar)")));
        return;
    }
    const auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response);
    // A response that is not HTTP, null included, ends the step silently and nothing is stored.
    if (!http) return;
    const long status = http->statusCode();
    print("Die Datei (" + source.absoluteString() + ") wurde als '" + location->absoluteString() +
          "' heruntergeladen mit Status Code: " + std::to_string(status));
    // An error page is no archive: only a successful answer is stored.
    if (status < 200 || status > 299) {
        print("FEHLER: Der Server hat die Datei nicht geliefert (Status Code: " + std::to_string(status) +
              "), die Datei wird nicht gespeichert.");
        return;
    }
    // Only a notice: the old file is replaced by replaceItem below, not removed here.
    if (manager.fileExists(destination.path()))
        print("Eine Datei mit diesem Namen existiert bereits, die Datei wird entfernt...");
    // The previous file stays in place until the new one is complete beside it.
    std::string partialName = ".";
    // The hidden partial file is named "." + "download.zip" + "." + a unique string and lies in
    // the destination's folder.
    partialName += destination.lastPathComponent();
    partialName += '.';
    partialName += ProcessInfo::processInfo()->globallyUniqueString();
    const URL partial = destination.deletingLastPathComponent().appendingPathComponent(partialName, false);
    NSErrorPtr copyError;
    // Replacement runs only after the copy succeeded, and copyError holds the error of whichever
    // step failed.
    if (!copyItem(manager, *location, partial, &copyError) || !replaceItem(manager, destination, partial, &copyError)) {
        // Removal errors are not reported; after a failed copy the partial file may not exist at
        // all.
        manager.removeItem(partial, nullptr);
        print("FEHLER: Die Datei konnte nicht in das Zielverzeichnis '" + destination.absoluteString() +
              "' kopiert werden. " + (copyError ? copyError->description() : std::string()));
        return;
    }
    print("Temporäre Download Datei kopiert nach: '" + destination.absoluteString() + "'.");
    // A last existence check after the replace reports success or a missing file.
    if (manager.fileExists(destination.path())) print("Download nach '" + destination.path() + "' war erfolgreich.");
    else print("FEHLER: Download Datei nicht am Ziel vorhanden.");
}

}  // namespace

void FileEnumerator::downloadFile(const URL& url) {
    print("Download von '" + url.absoluteString() + "' wurde gestartet.");
    // The container is looked up on the calling thread; without it nothing is scheduled.
    const auto container = containerURLForSecurityApplicationGroupIdentifier(*fileManager, kAppGroupIdentifier);
    if (!container) {
        print(std::string("FEHLER: Der App-Group Container '") + kAppGroupIdentifier + "' ist nicht verfügbar.");
        return;
    }
    const URL destination = container->appendingPathComponent("download.zip", false);
    // Captured by value, the shared pointer keeps this manager alive through all three closures
    // even if fileManager is reassigned.
    const auto manager = fileManager;
    // Timers belong to the main thread, so the one-second wait starts there.
    DispatchQueue::main().async([url, destination, manager] {
        // A one-shot timer: the transfer starts once, one second after the main queue runs this.
        Timer::scheduledTimer(1.0, false, [url, destination, manager](const std::shared_ptr<Timer>&) {
            const URLRequest request(url);
            // Each download gets its own session with the default configuration.
            const auto session =
                URLSession::sessionWithConfiguration(URLSessionConfiguration::defaultSessionConfiguration());
            session
                ->downloadTask(request,
                               [url, destination, manager](std::optional<URL> location,
                                                           std::shared_ptr<URLResponse> response, NSErrorPtr error) {
                                   storeDownload(*manager, url, destination, location, response, error);
                                   // Printed after storeDownload returns, so it follows that
                                   // step's lines.
                                   print("Asynchroner Download...");
                               })
                ->resume();
        });
    });
}
