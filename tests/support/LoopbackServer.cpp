#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

// `extra` is inserted just before "Connection", so each header in it must end with "\r\n";
// Content-Length counts body bytes, e.g. body "ok" gives "Content-Length: 2".
std::string httpResponse(const std::string& statusLine, const std::string& body, const std::string& extra) {
    return "HTTP/1.1 " + statusLine +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           extra + "Connection: close\r\n\r\n" + body;
}

LoopbackServer::LoopbackServer(std::function<std::string(const std::string& path)> respond)
    : respond_(std::move(respond)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // `address` has port 0, so bind takes a port the system picks and getsockname writes it back
    // for the next line; a failure only records a test failure and construction goes on.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        ADD_FAILURE() << "loopback server could not listen";
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

// The reason phrase is always "Status" and no Content-Type is sent, unlike `httpResponse`.
LoopbackServer::LoopbackServer(int status, std::string body)
    : LoopbackServer([status, body = std::move(body)](const std::string&) {
          return "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body;
      }) {}

LoopbackServer::~LoopbackServer() {
    // Set before the shutdown so that a `recv` loop waiting out a time slice sees it and gives up
    // on its client.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
    thread_.join();
    ::close(listener_);
}

void LoopbackServer::serve() {
    while (true) {
        const int client = ::accept(listener_, nullptr, nullptr);
        // After the destructor's shutdown `accept` fails, which ends the thread.
        if (client < 0) return;
        std::string request;
        char buffer[4096];
        // A client may connect ahead and send nothing (a browser's spare connection):
        // receive in slices so that stopping does not wait for it.
        timeval slice{0, 100000};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            // A timed-out slice retries only while not stopping; once stopping it falls through
            // and ends the read.
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !stopping_) continue;
            if (got <= 0) break;
            request.append(buffer, size_t(got));
        }
        // A client that closed or stalled before finishing its headers gets no reply and is not
        // counted in `requests_`.
        if (request.find("\r\n\r\n") == std::string::npos) {
            ::close(client);
            continue;
        }
        ++requests_;
        // Takes the text between the first two spaces: "GET /a HTTP/1.1" gives start 4, next space
        // at 6, path "/a".
        const size_t start = request.find(' ') + 1;
        const std::string reply = respond_(request.substr(start, request.find(' ', start) - start));
        for (size_t sent = 0; sent < reply.size();) {
            // MSG_NOSIGNAL keeps a client that has already closed from raising SIGPIPE; an error
            // just drops the rest of the reply.
            const ssize_t put = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) break;
            sent += size_t(put);
        }
        ::close(client);
    }
}

// Binds a socket to a system-picked loopback port, then closes it and returns that port number.
int closedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}
