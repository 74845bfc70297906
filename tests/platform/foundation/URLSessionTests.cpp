/*
 * Runs URLSession download and data tasks against a loopback HTTP server. download() starts a
 * download task on a fresh session and blocks on a Completion until the task's handler, running on
 * another thread, has filled in a DownloadResult with the file body, status, final URL, MIME type
 * and error. The tests cover served bodies, a 404, a redirect, transport failures reported as
 * NSURLErrorDomain errors with no file, and a data task that is resumed twice.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "dispatch/Dispatch.h"
#include "foundation/URLSession.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"

namespace {

// What a download completion saw, collected on its queue.
struct DownloadResult {
    // Defaults to true, so a handler that never ran fails the off-main-thread check instead of
    // passing it.
    bool onMainThread = true;
    std::optional<std::string> fileContents;
    // Stays -1 unless the response is an HTTPURLResponse; the transport-failure test expects
    // exactly that.
    long status = -1;
    std::string responseURL;
    std::string mimeType;
    NSErrorPtr error;
};

// A one-shot handoff from the handler's thread to the waiting test thread, guarded by a mutex and
// a condition variable.
class Completion {
public:
    void set(DownloadResult result) {
        std::lock_guard lock(mutex_);
        result_ = std::move(result);
        cv_.notify_all();
    }
    // Waits for the completion to report; the bound only keeps a broken build from hanging.
    DownloadResult wait() {
        std::unique_lock lock(mutex_);
        // The predicate covers both a spurious wakeup and a set() that happens before the wait
        // starts. On timeout, value_or returns a default result, whose onMainThread and status
        // values make the later checks fail.
        EXPECT_TRUE(cv_.wait_for(lock, std::chrono::seconds(60), [&] { return result_.has_value(); }));
        return result_.value_or(DownloadResult{});
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<DownloadResult> result_;
};

// When the text is not a URL, a failure is recorded and an empty result is returned without
// starting any task.
DownloadResult download(const std::string& text) {
    const std::optional<URL> url = URL::URLWithString(text);
    if (!url) {
        ADD_FAILURE() << "not a URL: " << text;
        return {};
    }
    Completion done;
    // The handler captures done by reference; done stays in scope until set() has run, because
    // this function blocks in wait() before returning.
    auto task = URLSession::sessionWithConfiguration(URLSessionConfiguration::defaultSessionConfiguration())
                    ->downloadTask(URLRequest(*url), [&done](std::optional<URL> location,
                                                             std::shared_ptr<URLResponse> response, NSErrorPtr error) {
                        DownloadResult result;
                        result.onMainThread = DispatchQueue::isMainThread();
                        // The file is read inside the handler, so the result carries the body
                        // itself rather than the location.
                        if (location) result.fileContents = readFile(location->path());
                        // The cast gives null both for a missing response and for one that is not
                        // HTTP, and then status stays -1.
                        if (auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response)) {
                            result.status = http->statusCode();
                            if (http->url()) result.responseURL = http->url()->absoluteString();
                            result.mimeType = http->mimeType();
                        }
                        result.error = error;
                        done.set(std::move(result));
                    });
    // A new task starts suspended: nothing is fetched until resume().
    EXPECT_EQ(task->state(), URLSessionTask::State::suspended);
    task->resume();
    task.reset();  // the running task keeps itself alive
    return done.wait();
}

}  // namespace

TEST(URLSession, DownloadHandsOverTheBodyAndAnyStatusOnABackgroundQueue) {
    // The archive is 100000 bytes, where byte i is i*7 truncated to a char (i=37 gives 259, stored
    // as 3), so NUL and high bytes must come through unchanged.
    std::string archive(100000, '\0');
    for (size_t i = 0; i < archive.size(); ++i) archive[i] = char(i * 7);
    LoopbackServer server([&](const std::string& path) {
        if (path == "/download.zip") return httpResponse("200 OK", archive);
        // The Location is a relative path; the third case expects it followed to /download.zip,
        // with that response's status 200 and URL reported.
        if (path == "/moved") return httpResponse("302 Found", "", "Location: /download.zip\r\n");
        return httpResponse("404 Not Found", "<h1>Not here</h1>");
    });
    struct Case {
        const char* path;
        long status;
        std::string body;
        const char* finalPath;
    };
    const Case cases[] = {
        {"/download.zip", 200, archive, "/download.zip"},
        {"/missing.zip", 404, "<h1>Not here</h1>", "/missing.zip"},
        {"/moved", 200, archive, "/download.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const DownloadResult result = download(server.url(c.path));
        EXPECT_FALSE(result.onMainThread);
        EXPECT_FALSE(result.error) << result.error->localizedDescription();
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.fileContents, c.body);
        EXPECT_EQ(result.responseURL, server.url(c.finalPath));
        // All three cases expect the same type, including the 404 whose body is HTML.
        EXPECT_EQ(result.mimeType, "text/plain");
    }
}

TEST(URLSession, TransportFailuresArriveAsURLErrorsWithoutAFile) {
    struct Case {
        const char* name;
        std::string url;
        long code;
        const char* description;
    };
    // "example.com/download.zip" must parse as a URL, or download() would report a failure; only
    // its missing scheme makes it unsupported, just as the file scheme is.
    const Case cases[] = {
        {"connection refused", "http://127.0.0.1:" + std::to_string(closedPort()) + "/download.zip",
         NSURLErrorCannotConnectToHost, "Could not connect to the server."},
        {"local file", "file:///etc/hostname", NSURLErrorUnsupportedURL, "unsupported URL"},
        {"no scheme", "example.com/download.zip", NSURLErrorUnsupportedURL, "unsupported URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DownloadResult result = download(c.url);
        EXPECT_FALSE(result.onMainThread);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->domain(), NSURLErrorDomain);
        EXPECT_EQ(result.error->code(), c.code);
        EXPECT_EQ(result.error->localizedDescription(), c.description);
        // The failing URL string must match the request text exactly, with no normalisation.
        EXPECT_EQ(result.error->userInfo().at(NSURLErrorFailingURLStringErrorKey), c.url);
        EXPECT_FALSE(result.fileContents);
        EXPECT_EQ(result.status, -1);
    }
}

TEST(URLSession, DataTaskDeliversTheBody) {
    LoopbackServer server([](const std::string& path) { return httpResponse("200 OK", "body of " + path); });
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<std::string> received;
    long status = 0;
    bool done = false;
    auto task = URLSession::shared()->dataTask(
        *URL::URLWithString(server.url("/info")),
        [&](std::optional<std::string> data, std::shared_ptr<URLResponse> response, NSErrorPtr /*error*/) {
            std::lock_guard lock(mutex);
            received = std::move(data);
            if (auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response)) status = http->statusCode();
            done = true;
            cv.notify_all();
        });
    task->resume();
    // The second resume on a task that is already running must not prevent the body from arriving
    // or the task from reaching completed.
    task->resume();
    // The lock is held while received and status are read, so they cannot change under the checks.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; }));
    EXPECT_EQ(received, "body of /info");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(task->state(), URLSessionTask::State::completed);
}
