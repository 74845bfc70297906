#include "foundation/URLSession.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

#include "dispatch/Dispatch.h"

namespace {

void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trimmedField(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Keeps the header fields of the last response only: redirects and "100 Continue" start over.
size_t collectHeader(char* buffer, size_t size, size_t count, void* user) {
    auto& fields = *static_cast<std::map<std::string, std::string>*>(user);
    const std::string_view line(buffer, size * count);
    if (line.substr(0, 5) == "HTTP/") {
        fields.clear();
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
        fields[std::string(trimmedField(line.substr(0, colon)))] = std::string(trimmedField(line.substr(colon + 1)));
    }
    return size * count;
}

size_t writeToFile(char* buffer, size_t size, size_t count, void* user) {
    return std::fwrite(buffer, size, count, static_cast<std::FILE*>(user)) * size;
}

size_t appendToString(char* buffer, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(buffer, size * count);
    return size * count;
}

NSErrorPtr urlError(long code, const std::string& description, const std::string& url, const std::string& detail) {
    std::map<std::string, std::string> info{{NSLocalizedDescriptionKey, description},
                                            {NSURLErrorFailingURLStringErrorKey, url}};
    if (!detail.empty()) info["NSDebugDescription"] = detail;
    return NSError::errorWithDomain(NSURLErrorDomain, code, std::move(info));
}

// The platform's code and description for a failed transfer.
NSErrorPtr transferError(CURLcode result, const std::string& url, const std::string& detail) {
    switch (result) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            return urlError(NSURLErrorUnsupportedURL, "unsupported URL", url, detail);
        case CURLE_URL_MALFORMAT:
            return urlError(NSURLErrorBadURL, "bad URL", url, detail);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return urlError(NSURLErrorCannotFindHost, "A server with the specified hostname could not be found.", url,
                            detail);
        case CURLE_COULDNT_CONNECT:
            return urlError(NSURLErrorCannotConnectToHost, "Could not connect to the server.", url, detail);
        case CURLE_OPERATION_TIMEDOUT:
            return urlError(NSURLErrorTimedOut, "The request timed out.", url, detail);
        case CURLE_TOO_MANY_REDIRECTS:
            return urlError(NSURLErrorHTTPTooManyRedirects, "too many HTTP redirects", url, detail);
        case CURLE_PEER_FAILED_VERIFICATION:
            return urlError(NSURLErrorServerCertificateUntrusted, "The certificate for this server is invalid.", url,
                            detail);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_NOTFOUND:
            return urlError(NSURLErrorSecureConnectionFailed,
                            "An SSL error has occurred and a secure connection to the server cannot be made.", url,
                            detail);
        case CURLE_WRITE_ERROR:
            return urlError(NSURLErrorCannotWriteToFile, "cannot write file", url, detail);
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return urlError(NSURLErrorNetworkConnectionLost, "The network connection was lost.", url, detail);
        default:
            return urlError(NSURLErrorUnknown, "An unknown error occurred.", url, detail);
    }
}

struct Outcome {
    std::shared_ptr<URLResponse> response;
    NSErrorPtr error;
};

// Runs a GET for `request`, handing the body to `write`.
Outcome perform(const URLRequest& request, curl_write_callback write, void* writeTarget) {
    const std::string url = request.url.absoluteString();
    // Only web addresses: a caller's URL must not reach local files or other protocols, and
    // without a scheme curl would guess one where the platform refuses the address.
    const std::string& scheme = request.url.scheme();
    if (!equalIgnoringCase(scheme, "http") && !equalIgnoringCase(scheme, "https"))
        return {nullptr, urlError(NSURLErrorUnsupportedURL, "unsupported URL", url, "")};
    initializeCurlOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return {nullptr, urlError(NSURLErrorUnknown, "An unknown error occurred.", url, "no curl handle")};

    char message[CURL_ERROR_SIZE] = {};
    std::map<std::string, std::string> headers;
    const double timeout = std::isfinite(request.timeoutInterval) && request.timeoutInterval > 0
                               ? std::min(request.timeoutInterval, 86400.0)
                               : 60.0;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // several transfers run on their own threads
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // The platform's time-out is for a stall, not for the whole transfer.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(timeout * 1000));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(std::ceil(timeout)));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, writeTarget);

    const CURLcode result = curl_easy_perform(h);
    if (result != CURLE_OK) return {nullptr, transferError(result, url, message[0] ? message : curl_easy_strerror(result))};

    long status = 0;
    char* effectiveURL = nullptr;
    char* contentType = nullptr;
    curl_off_t length = -1;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effectiveURL);
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::string mimeType = contentType ? std::string(trimmedField(std::string_view(contentType).substr(
                                             0, std::string_view(contentType).find(';'))))
                                       : std::string();
    std::optional<URL> responseURL = effectiveURL ? URL::URLWithString(effectiveURL) : std::nullopt;
    return {std::make_shared<HTTPURLResponse>(responseURL ? responseURL : request.url, status, std::move(headers),
                                              std::move(mimeType), int64_t(length)),
            nullptr};
}

}  // namespace

std::string HTTPURLResponse::valueForHTTPHeaderField(const std::string& name) const {
    for (const auto& [field, value] : headerFields_)
        if (equalIgnoringCase(field, name)) return value;
    return {};
}

void URLSessionTask::resume() {
    {
        std::lock_guard lock(mutex_);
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
    if (folder.empty()) folder = "/tmp";
    std::string name = (folder / "CFNetworkDownload_XXXXXX.tmp").string();
    const int fd = ::mkstemps(name.data(), 4);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;

    Outcome outcome;
    if (!file) {
        if (fd >= 0) ::close(fd);
        outcome.error = urlError(NSURLErrorCannotCreateFile, "cannot create file", request_.url.absoluteString(), name);
    } else {
        outcome = perform(request_, writeToFile, file);
        if (std::fclose(file) != 0 && !outcome.error)
            outcome = {nullptr, urlError(NSURLErrorCannotWriteToFile, "cannot write file", request_.url.absoluteString(), name)};
    }
    std::optional<URL> location;
    if (outcome.error) {
        if (fd >= 0) std::filesystem::remove(name, ignored);
    } else {
        location = URL::fileURLWithPath(name, false);
    }
    DispatchQueue::global().async([self = std::static_pointer_cast<URLSessionDownloadTask>(shared_from_this()),
                                   location, outcome] {
        self->markCompleted();
        auto completion = std::move(self->completion_);
        if (completion) completion(location, outcome.response, outcome.error);
        // The file is the caller's only while the completion runs.
        std::error_code ignored;
        if (location) std::filesystem::remove(location->path(), ignored);
    });
}

void URLSessionDataTask::run() {
    auto body = std::make_shared<std::string>();
    Outcome outcome = perform(request_, appendToString, body.get());
    DispatchQueue::global().async([self = std::static_pointer_cast<URLSessionDataTask>(shared_from_this()), body,
                                   outcome] {
        self->markCompleted();
        auto completion = std::move(self->completion_);
        if (!completion) return;
        if (outcome.error) completion(std::nullopt, nullptr, outcome.error);
        else completion(std::move(*body), outcome.response, nullptr);
    });
}

std::shared_ptr<URLSession> URLSession::shared() {
    static const auto session = std::make_shared<URLSession>(URLSessionConfiguration::defaultSessionConfiguration());
    return session;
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
    return downloadTask(URLRequest(url, configuration_.timeoutIntervalForRequest), std::move(completion));
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(const URLRequest& request,
                                                         URLSessionDataTask::Completion completion) {
    return std::make_shared<URLSessionDataTask>(request, std::move(completion));
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(const URL& url,
                                                         URLSessionDataTask::Completion completion) {
    return dataTask(URLRequest(url, configuration_.timeoutIntervalForRequest), std::move(completion));
}
