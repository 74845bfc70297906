/*
 * Runs GET requests for URLSession tasks through a transport function from the network library.
 * resume() moves a suspended task to running and starts run() on a thread of its own, falling back
 * to the global dispatch queue. run() calls perform, which refuses any scheme other than HTTP and
 * HTTPS and any missing transport, and then posts the outcome to the global queue. There the task
 * is marked completed, and its completion is moved out of the task before it is called. Download
 * tasks write the body to a new temporary file that is removed once the completion returns; data
 * tasks collect it in a shared string.
 */
#include "foundation/URLSession.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

#include "dispatch/Dispatch.h"
#include "foundation/ExitGuard.h"
#include "foundation/PlatformLibrary.h"
#include "foundation/URLTransport.h"
#include "foundation/WeakDelegate.h"

namespace {

// Set by URLSessionSetTransport; being atomic, it can be read on one thread while another stores
// it.
std::atomic<URLTransport> transport{nullptr};
constinit PlatformLibrary network(QBP_NET_LIBRARY);

// Looks the transport up through PlatformLibraryFind, handing it a step that loads the network
// library.
URLTransport loadedTransport() {
    return PlatformLibraryFind(transport, [] { network.load(); });
}

// Compares byte by byte after tolower, so "HTTPS" matches "https"; strings of different lengths
// never match.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Sinks for the transport: writeToFile returns what fwrite wrote, which is less than size when
// writing fails, while appendToString always reports the whole chunk as taken.
size_t writeToFile(const char* data, size_t size, void* target) {
    return std::fwrite(data, 1, size, static_cast<std::FILE*>(target));
}

size_t appendToString(const char* data, size_t size, void* target) {
    static_cast<std::string*>(target)->append(data, size);
    return size;
}

// Runs a GET for `request` through the network library, handing the body to `sink`.
URLTransferOutcome perform(const URLRequest& request, URLTransferSink sink, void* target) {
    const std::string url = request.url.absoluteString();
    // Only web addresses: a caller's URL must not reach local files or other protocols, and
    // without a scheme curl would guess one where the platform refuses the address.
    const std::string& scheme = request.url.scheme();
    // Because case is ignored, "HTTPS:" passes like "https:"; any other scheme, or none, gets
    // NSURLErrorUnsupportedURL.
    if (!equalIgnoringCase(scheme, "http") && !equalIgnoringCase(scheme, "https"))
        return {nullptr, URLSessionError(NSURLErrorUnsupportedURL, "unsupported URL", url, "")};
    const URLTransport run = loadedTransport();
    // With no transport, the error detail tells a process that is exiting apart from a library
    // that could not be found.
    if (!run)
        return {nullptr,
                URLSessionError(NSURLErrorUnknown, "An unknown error occurred.", url,
                                ExitGuardExiting() ? "the process is exiting" : "the network library is missing")};
    return run(request, sink, target);
}

}  // namespace

void URLSessionSetTransport(URLTransport found) { transport.store(found); }

NSErrorPtr URLSessionError(long code, const std::string& description, const std::string& url,
                           const std::string& detail) {
    std::map<std::string, std::string> info{{NSLocalizedDescriptionKey, description},
                                            {NSURLErrorFailingURLStringErrorKey, url}};
    // A debug description is added only when there is detail to give.
    if (!detail.empty()) info["NSDebugDescription"] = detail;
    return NSError::errorWithDomain(NSURLErrorDomain, code, std::move(info));
}

std::string HTTPURLResponse::valueForHTTPHeaderField(const std::string& name) const {
    // The first field whose name matches without regard to case wins; an absent field gives an
    // empty string, the same as a field with an empty value.
    for (const auto& [field, value] : headerFields_)
        if (equalIgnoringCase(field, name)) return value;
    return {};
}

void URLSessionTask::resume() {
    {
        std::lock_guard lock(mutex_);
        // Only a suspended task starts, so a second resume, or one after completion, does nothing.
        if (state_ != State::suspended) return;
        state_ = State::running;
    }
    // The thread holds the task, so nobody else has to until the completion has run.
    auto self = shared_from_this();
    try {
        std::thread([self] { self->run(); }).detach();
    } catch (const std::system_error&) {
        DispatchQueue::global().async([self] { self->run(); });  // out of threads: share the pool
    }
}

URLSessionTask::State URLSessionTask::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void URLSessionTask::markCompleted() {
    std::lock_guard lock(mutex_);
    state_ = State::completed;
}

void URLSessionDownloadTask::run() {
    std::error_code ignored;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ignored);
    // The error from temp_directory_path is ignored; an empty result falls back to "/tmp".
    if (folder.empty()) folder = "/tmp";
    std::string name = (folder / "CFNetworkDownload_XXXXXX.tmp").string();
    // mkstemps replaces the six X's and keeps the last 4 characters, ".tmp", as the suffix, and it
    // creates the file so the name cannot be taken by another caller.
    const int fd = ::mkstemps(name.data(), 4);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;

    URLTransferOutcome outcome;
    if (!file) {
        // When fdopen fails, the descriptor is still open, so it is closed here.
        if (fd >= 0) ::close(fd);
        outcome.error =
            URLSessionError(NSURLErrorCannotCreateFile, "cannot create file", request_.url.absoluteString(), name);
    } else {
        outcome = perform(request_, writeToFile, file);
        // A failing fclose, with buffered data left unwritten, counts only when the transfer
        // itself succeeded, so the first error is the one reported.
        if (std::fclose(file) != 0 && !outcome.error)
            outcome = {nullptr, URLSessionError(NSURLErrorCannotWriteToFile, "cannot write file",
                                                request_.url.absoluteString(), name)};
    }
    std::optional<URL> location;
    if (outcome.error) {
        // A failed download leaves no file behind; the name is removed only when mkstemps made the
        // file.
        if (fd >= 0) std::filesystem::remove(name, ignored);
    } else {
        location = URL::fileURLWithPath(name, false);
    }
    DispatchQueue::global().async([self = sharedSelf(this), location, outcome] {
        // The task is marked completed before its completion runs, and the completion is moved out
        // so the task no longer holds it or anything it captured.
        self->markCompleted();
        auto completion = std::move(self->completion_);
        if (completion) completion(location, outcome.response, outcome.error);
        // The file is the caller's only while the completion runs.
        std::error_code ignored;
        if (location) std::filesystem::remove(location->path(), ignored);
    });
}

void URLSessionDataTask::run() {
    // The body lives in a shared string so the posted closure still has it after run returns; on
    // success it is moved into the completion.
    auto body = std::make_shared<std::string>();
    URLTransferOutcome outcome = perform(request_, appendToString, body.get());
    DispatchQueue::global().async([self = sharedSelf(this), body, outcome] {
        self->markCompleted();
        auto completion = std::move(self->completion_);
        if (!completion) return;
        // On failure the completion gets no data and no response, even when the transport returned
        // a response.
        if (outcome.error) completion(std::nullopt, nullptr, outcome.error);
        else completion(std::move(*body), outcome.response, nullptr);
    });
}

std::shared_ptr<URLSession> URLSession::shared() {
    // Lives for the process: another thread may still ask while the statics end.
    static const auto* session = new std::shared_ptr<URLSession>(
        std::make_shared<URLSession>(URLSessionConfiguration::defaultSessionConfiguration()));
    return *session;
}

std::shared_ptr<URLSession> URLSession::sessionWithConfiguration(const URLSessionConfiguration& configuration) {
    return std::make_shared<URLSession>(configuration);
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(const URLRequest& request,
                                                                 URLSessionDownloadTask::Completion completion) {
    return std::make_shared<URLSessionDownloadTask>(request, std::move(completion));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(const URL& url,
                                                                 URLSessionDownloadTask::Completion completion) {
    // The URL overloads build a URLRequest with the configuration's timeoutIntervalForRequest; the
    // request overloads use the request as given.
    return downloadTask(URLRequest(url, configuration_.timeoutIntervalForRequest), std::move(completion));
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(const URLRequest& request,
                                                         URLSessionDataTask::Completion completion) {
    return std::make_shared<URLSessionDataTask>(request, std::move(completion));
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(const URL& url, URLSessionDataTask::Completion completion) {
    return dataTask(URLRequest(url, configuration_.timeoutIntervalForRequest), std::move(completion));
}
