#pragma once
// An HTTP server on 127.0.0.1 for tests that fetch over loopback, never the internet.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// A full HTTP/1.1 reply with a text body and "Connection: close".
std::string httpResponse(const std::string& statusLine, const std::string& body, const std::string& extra = "");

// Serves at a port the system picks, answering each request with what `respond` returns
// for its path; stops when it goes away.
class LoopbackServer {
public:
    explicit LoopbackServer(std::function<std::string(const std::string& path)> respond);
    // Every request gets this status and body.
    LoopbackServer(int status, std::string body);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Requests answered so far.
    int requests() const { return requests_.load(); }

private:
    void serve();

    std::function<std::string(const std::string&)> respond_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on.
int closedPort();
