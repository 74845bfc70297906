/*
 * Carries out the sessions' transfers on libcurl, with one easy handle per transfer, set up for a
 * GET over http or https that follows redirects, accepts any content encoding libcurl supports and
 * gives up after a stall. Body bytes go through writeBody to the caller's sink. Header lines
 * collect in a map that empties at each status line. A failed libcurl call becomes an
 * NSURLErrorDomain error through transferError, and a finished one becomes an HTTPURLResponse read
 * back from the handle. The file-scope `registered` constant hands `perform` to
 * URLSessionSetTransport during static initialization, so loading the library sets the transport.
 */
#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string_view>

#include "foundation/URLTransport.h"

// The network library: URL transfers on libcurl. Loading it sets the sessions' transport.

namespace {

// Each transfer runs on a thread of its own, so call_once runs the global initialization for the
// first caller and makes any concurrent caller wait until it is done.
void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header lines from libcurl still end in their line break, so the back end also drops CR and LF;
// for example "  text/html\r\n" becomes "text/html".
std::string_view trimmedField(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Keeps the header fields of the last response only: redirects and "100 Continue" start over.
size_t collectHeader(char* buffer, size_t size, size_t count, void* user) {
    // `user` is the map that perform set as CURLOPT_HEADERDATA.
    auto& fields = *static_cast<std::map<std::string, std::string>*>(user);
    const std::string_view line(buffer, size * count);
    if (line.substr(0, 5) == "HTTP/") {
        fields.clear();
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
        // Lines with no colon, such as the blank line that ends the headers, are skipped. Names
        // keep their case, so "Content-Type" and "content-type" would be two separate keys.
        fields[std::string(trimmedField(line.substr(0, colon)))] = std::string(trimmedField(line.substr(colon + 1)));
    }
    // Reporting the whole line as taken keeps the transfer going; any other count makes libcurl
    // abort it.
    return size * count;
}

// libcurl passes a single user pointer to the write callback, so the sink and its target travel
// together here.
struct Body {
    URLTransferSink sink;
    void* target;
};

// If the sink keeps fewer bytes than it was given, libcurl ends the transfer with
// CURLE_WRITE_ERROR, and transferError turns that into NSURLErrorCannotWriteToFile.
size_t writeBody(char* buffer, size_t size, size_t count, void* user) {
    const auto& body = *static_cast<Body*>(user);
    return body.sink(buffer, size * count, body.target);
}

// The platform's code and description for a failed transfer.
NSErrorPtr transferError(CURLcode result, const std::string& url, const std::string& detail) {
    // Any libcurl code not listed falls to NSURLErrorUnknown, and the detail text keeps libcurl's
    // own message in every case.
    switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL: return URLSessionError(NSURLErrorUnsupportedURL, "unsupported URL", url, detail);
    case CURLE_URL_MALFORMAT: return URLSessionError(NSURLErrorBadURL, "bad URL", url, detail);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return URLSessionError(NSURLErrorCannotFindHost, "A server with the specified hostname could not be found.",
                               url, detail);
    case CURLE_COULDNT_CONNECT:
        return URLSessionError(NSURLErrorCannotConnectToHost, "Could not connect to the server.", url, detail);
    case CURLE_OPERATION_TIMEDOUT: return URLSessionError(NSURLErrorTimedOut, "The request timed out.", url, detail);
    case CURLE_TOO_MANY_REDIRECTS:
        return URLSessionError(NSURLErrorHTTPTooManyRedirects, "too many HTTP redirects", url, detail);
    case CURLE_PEER_FAILED_VERIFICATION:
        return URLSessionError(NSURLErrorServerCertificateUntrusted, "The certificate for this server is invalid.", url,
                               detail);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
        return URLSessionError(NSURLErrorSecureConnectionFailed,
                               "An SSL error has occurred and a secure connection to the server cannot be made.", url,
                               detail);
    case CURLE_WRITE_ERROR: return URLSessionError(NSURLErrorCannotWriteToFile, "cannot write file", url, detail);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return URLSessionError(NSURLErrorNetworkConnectionLost, "The network connection was lost.", url, detail);
    default: return URLSessionError(NSURLErrorUnknown, "An unknown error occurred.", url, detail);
    }
}

URLTransferOutcome perform(const URLRequest& request, URLTransferSink sink, void* target) {
    const std::string url = request.url.absoluteString();
    initializeCurlOnce();
    // The handle is released by curl_easy_cleanup on every return path, early failures included.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return {nullptr, URLSessionError(NSURLErrorUnknown, "An unknown error occurred.", url, "no curl handle")};

    // libcurl writes a message here only when a transfer fails; zero-filling the buffer lets the
    // check after perform tell an empty buffer apart and fall back to curl_easy_strerror.
    char message[CURL_ERROR_SIZE] = {};
    std::map<std::string, std::string> headers;
    // A non-finite, zero or negative interval becomes 60 s, and any larger interval is capped at
    // one day. For example, 2.5 gives a connect limit of 2500 ms and a stall window of ceil(2.5) =
    // 3 s.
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
    // A rate below 1 byte/s for the whole window ends the transfer with CURLE_OPERATION_TIMEDOUT,
    // which maps to NSURLErrorTimedOut.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(std::ceil(timeout)));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
    Body body{sink, target};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);

    // This call blocks the task's thread until the transfer ends. CURLOPT_FAILONERROR is left
    // unset, so an HTTP error status still counts as success here.
    const CURLcode result = curl_easy_perform(h);
    if (result != CURLE_OK)
        return {nullptr, transferError(result, url, message[0] ? message : curl_easy_strerror(result))};

    long status = 0;
    char* effectiveURL = nullptr;
    char* contentType = nullptr;
    // The length stays at -1 when libcurl does not know it.
    curl_off_t length = -1;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effectiveURL);
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // Everything from the first ';' on is dropped and the rest is trimmed: "text/html;
    // charset=utf-8" gives "text/html". With no ';' the whole value is kept.
    std::string mimeType = contentType
                               ? std::string(trimmedField(
                                     std::string_view(contentType).substr(0, std::string_view(contentType).find(';'))))
                               : std::string();
    // If libcurl reports no final address, or that address does not parse, the response falls back
    // to the request's URL.
    std::optional<URL> responseURL = effectiveURL ? URL::URLWithString(effectiveURL) : std::nullopt;
    return {std::make_shared<HTTPURLResponse>(responseURL ? responseURL : request.url, status, std::move(headers),
                                              std::move(mimeType), int64_t(length)),
            nullptr};
}

// The comma expression runs the registration as this constant is initialized, which happens as the
// library loads.
const bool registered = (URLSessionSetTransport(&perform), true);

}  // namespace
