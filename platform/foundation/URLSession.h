#pragma once
// URL loading: download and data tasks over HTTP(S), backed by libcurl in the platform's
// network library, which the first transfer loads (URLTransport.h): a process that never
// fetches anything never maps libcurl.
//
// A session makes tasks; a task does nothing until `resume()`. The transfer then runs on a
// thread of its own and the completion runs once, on a background queue
// (DispatchQueue::global()), never on the caller's thread. Any HTTP status counts as a
// response: a 404 arrives with its status and body, and the caller decides. Transport
// failures (refused connection, unknown host, time-out, TLS failure) arrive as an NSError in
// NSURLErrorDomain with the platform's codes and descriptions, and no response.
//
// A download task writes the body to a temporary file, hands its location to the completion
// and removes the file when the completion returns, so a caller that wants to keep it moves
// or copies it there. Only http and https are fetched, redirects included; certificates are
// verified. Tasks keep themselves alive until their completion has run; neither sessions nor
// tasks need to be kept by the caller.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/NSError.h"
#include "foundation/URL.h"

inline constexpr char NSURLErrorDomain[] = "NSURLErrorDomain";
inline constexpr char NSURLErrorFailingURLStringErrorKey[] = "NSErrorFailingURLStringKey";

// The platform's codes in NSURLErrorDomain.
enum : long {
    NSURLErrorUnknown = -1,
    NSURLErrorBadURL = -1000,
    NSURLErrorTimedOut = -1001,
    NSURLErrorUnsupportedURL = -1002,
    NSURLErrorCannotFindHost = -1003,
    NSURLErrorCannotConnectToHost = -1004,
    NSURLErrorNetworkConnectionLost = -1005,
    NSURLErrorHTTPTooManyRedirects = -1007,
    NSURLErrorSecureConnectionFailed = -1200,
    NSURLErrorServerCertificateUntrusted = -1202,
    NSURLErrorCannotCreateFile = -3000,
    NSURLErrorCannotWriteToFile = -3003,
};

class URLResponse {
public:
    URLResponse(std::optional<URL> url, std::string mimeType, int64_t expectedContentLength)
        : url_(std::move(url)), mimeType_(std::move(mimeType)), expectedContentLength_(expectedContentLength) {}
    virtual ~URLResponse() = default;

    // The address that answered, after redirects.
    const std::optional<URL>& url() const { return url_; }
    const std::string& mimeType() const { return mimeType_; }
    // -1 when the server did not say.
    int64_t expectedContentLength() const { return expectedContentLength_; }

private:
    std::optional<URL> url_;
    std::string mimeType_;
    int64_t expectedContentLength_;
};

class HTTPURLResponse : public URLResponse {
public:
    HTTPURLResponse(std::optional<URL> url, long statusCode, std::map<std::string, std::string> headerFields,
                    std::string mimeType, int64_t expectedContentLength)
        : URLResponse(std::move(url), std::move(mimeType), expectedContentLength),
          statusCode_(statusCode),
          headerFields_(std::move(headerFields)) {}

    long statusCode() const { return statusCode_; }
    // Header names as the server sent them; the last of repeated fields wins.
    const std::map<std::string, std::string>& allHeaderFields() const { return headerFields_; }
    // Case-insensitive lookup; empty when absent.
    std::string valueForHTTPHeaderField(const std::string& name) const;

private:
    long statusCode_;
    std::map<std::string, std::string> headerFields_;
};

struct URLRequest {
    explicit URLRequest(URL url, double timeoutInterval = 60.0)
        : url(std::move(url)), timeoutInterval(timeoutInterval) {}

    URL url;
    // Seconds without progress (connecting or receiving) before the request fails.
    double timeoutInterval;
};

struct URLSessionConfiguration {
    static URLSessionConfiguration defaultSessionConfiguration() { return {}; }
    // Used for requests made from a bare URL.
    double timeoutIntervalForRequest = 60.0;
};

class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
public:
    enum class State { suspended, running, completed };

    virtual ~URLSessionTask() = default;
    URLSessionTask(const URLSessionTask&) = delete;
    URLSessionTask& operator=(const URLSessionTask&) = delete;

    // Starts the transfer; later calls do nothing.                              [any]
    void resume();
    State state() const;
    const URLRequest& originalRequest() const { return request_; }

protected:
    explicit URLSessionTask(URLRequest request) : request_(std::move(request)) {}
    // Runs the transfer on the task's thread and queues the completion.
    virtual void run() = 0;
    void markCompleted();

    const URLRequest request_;

private:
    mutable std::mutex mutex_;
    State state_ = State::suspended;
};

class URLSessionDownloadTask final : public URLSessionTask {
public:
    // `location` is the file URL of the temporary file.
    using Completion =
        std::function<void(std::optional<URL> location, std::shared_ptr<URLResponse> response, NSErrorPtr error)>;
    URLSessionDownloadTask(URLRequest request, Completion completion)
        : URLSessionTask(std::move(request)), completion_(std::move(completion)) {}

private:
    void run() override;
    Completion completion_;
};

class URLSessionDataTask final : public URLSessionTask {
public:
    using Completion =
        std::function<void(std::optional<std::string> data, std::shared_ptr<URLResponse> response, NSErrorPtr error)>;
    URLSessionDataTask(URLRequest request, Completion completion)
        : URLSessionTask(std::move(request)), completion_(std::move(completion)) {}

private:
    void run() override;
    Completion completion_;
};

class URLSession {
public:
    // The process-wide session with the default configuration.                  [any]
    static std::shared_ptr<URLSession> shared();
    // A new session; nothing needs to keep it once its tasks are made.            [any]
    static std::shared_ptr<URLSession> sessionWithConfiguration(const URLSessionConfiguration& configuration);

    explicit URLSession(URLSessionConfiguration configuration) : configuration_(configuration) {}
    const URLSessionConfiguration& configuration() const { return configuration_; }

    // Tasks start suspended: call `resume()`.                                     [any]
    // GET requests.
    std::shared_ptr<URLSessionDownloadTask> downloadTask(const URLRequest& request,
                                                         URLSessionDownloadTask::Completion completion);
    std::shared_ptr<URLSessionDownloadTask> downloadTask(const URL& url, URLSessionDownloadTask::Completion completion);
    std::shared_ptr<URLSessionDataTask> dataTask(const URLRequest& request, URLSessionDataTask::Completion completion);
    std::shared_ptr<URLSessionDataTask> dataTask(const URL& url, URLSessionDataTask::Completion completion);

private:
    URLSessionConfiguration configuration_;
};
