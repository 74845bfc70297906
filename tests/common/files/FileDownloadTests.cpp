/*
 * Runs FileEnumerator::downloadFile against a LoopbackServer while the main run loop uses a
 * ManualClock, so the delay before the request is stepped by hand. The call prints its start line
 * at once and queues work on the main queue; draining that queue and then advancing the clock one
 * second sends the request. The completion then runs on a background queue and prints its report,
 * whose last line is 'Asynchroner Download...'. The tests poll captured stdout for that line
 * before checking download.zip in the app group container.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/files/FileEnumerator.h"
#include "dispatch/Dispatch.h"
#include "foundation/FileManagerWalk.h"
#include "foundation/Print.h"
#include "foundation/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class Download : public testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().setClock(clock);
        destination =
            containerURLForSecurityApplicationGroupIdentifier(*FileManager::defaultManager(), kAppGroupIdentifier)
                ->appendingPathComponent("download.zip", false)
                .path();
        // Each test starts with no file at the destination, so a file left by an earlier test
        // cannot pass for this one's.
        fs::remove(destination);
    }
    // Puts the real clock back so later tests are not left on the manual one.
    void TearDown() override { RunLoop::main().setClock(std::make_shared<SystemClock>()); }

    // Starts the download, lets the one-second wait pass on the manual clock, and waits for
    // the completion's last line.
    std::string run(const std::string& url) {
        scanner.downloadFile(*URL::URLWithString(url));
        DispatchQueue::main().drain();
        RunLoop::main().advance(1.0);
        return waitForCompletion();
    }

    // The completion runs on a background queue; its last line ends the download.
    std::string waitForCompletion() {
        // The completion runs on another thread in real time, so the wait uses the steady clock
        // rather than the manual one and gives up after thirty seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (capture.text().find("Asynchroner Download...\n") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // take() empties the capture, so later checks see only this download's lines.
        const std::string log = capture.take();
        EXPECT_NE(log.find("Asynchroner Download...\n"), std::string::npos) << "the download never ended:\n" << log;
        return log;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    StdoutCapture capture;
    FileEnumerator scanner;
    std::string destination;
};

}  // namespace

TEST_F(Download, StartsOneSecondAfterTheCallAndStoresTheFile) {
    LoopbackServer server(200, "PK archive");
    const std::string url = server.url("/presets.zip");
    scanner.downloadFile(*URL::URLWithString(url));
    EXPECT_EQ(capture.text(), "Download von '" + url + "' wurde gestartet.\n");
    DispatchQueue::main().drain();
    // At 0.9 s the timer has not fired and the server has seen no request; the remaining 0.1 s
    // completes the second.
    RunLoop::main().advance(0.9);
    EXPECT_EQ(server.requests(), 0);
    RunLoop::main().advance(0.1);
    const std::string log = waitForCompletion();

    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(readFile(destination), "PK archive");
    const std::string fileURL = URL::fileURLWithPath(destination).absoluteString();
    const size_t status = log.find("Die Datei (" + url + ") wurde als 'file://");
    const size_t copied = log.find("Temporäre Download Datei kopiert nach: '" + fileURL + "'.\n");
    const size_t success = log.find("Download nach '" + destination + "' war erfolgreich.\n");
    const size_t last = log.find("Asynchroner Download...\n");
    EXPECT_NE(log.find("' heruntergeladen mit Status Code: 200\n"), std::string::npos);
    // The status, copy and success lines must come in that order, all before the final line. No
    // replacement notice may appear, since SetUp removed the destination.
    EXPECT_LT(status, copied);
    EXPECT_LT(copied, success);
    EXPECT_LT(success, last);
    EXPECT_EQ(log.find("existiert bereits"), std::string::npos);
}

TEST_F(Download, ReplacesAnEarlierFile) {
    std::ofstream(destination) << "old";
    LoopbackServer server(200, "new");
    const std::string log = run(server.url("/a.zip"));
    // With a file already present, the report notes its removal after the status line and before
    // the copy.
    EXPECT_LT(log.find("Status Code: 200"),
              log.find("Eine Datei mit diesem Namen existiert bereits, die Datei wird entfernt...\n"));
    EXPECT_LT(log.find("existiert bereits"), log.find("Temporäre Download Datei kopiert nach"));
    EXPECT_EQ(readFile(destination), "new");
    // No partial file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(destination).parent_path()), fs::directory_iterator()), 1);
}

TEST_F(Download, AnErrorStatusStoresNothing) {
    std::ofstream(destination) << "old";
    LoopbackServer server(404, "<html>not found</html>");
    const std::string log = run(server.url("/missing.zip"));
    // A 404 prints the status line, the error line and the final line back to back, and the old
    // file keeps its content.
    EXPECT_NE(log.find("heruntergeladen mit Status Code: 404\nFEHLER: Der Server hat die Datei nicht geliefert "
                       "(Status Code: 404), die Datei wird nicht gespeichert.\nAsynchroner Download...\n"),
              std::string::npos);
    EXPECT_EQ(readFile(destination), "old");
}

TEST_F(Download, AnUnreachableServerIsReported) {
    std::string url;
    {
        // The server closes when this block ends, so the URL points at a port nothing listens on.
        LoopbackServer closed(200, "");
        url = closed.url("/x.zip");
    }
    const std::string log = run(url);
    EXPECT_NE(log.find("FEHLER: Während des Downloads der Datei (" + url + ") ist folgender Fehler aufgetreten: "),
              std::string::npos);
    // 24 is the length of the final line with its line feed, so the log must end with that line.
    EXPECT_EQ(log.substr(log.size() - 24), "Asynchroner Download...\n");
    EXPECT_FALSE(fs::exists(destination));
}
