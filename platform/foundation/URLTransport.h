#pragma once
// How URL sessions reach the network. The transfer runs on libcurl in the platform's
// network library, which plug-ins do not link: the library sets the transport as it
// loads, and the first transfer of a process that has not linked it loads it from beside
// the core (PlatformLibrary.h). Sessions, tasks, their threads and files stay in the core.

#include <cstddef>
#include <memory>
#include <string>

#include "foundation/URLSession.h"

// Takes `size` bytes of the body; returns how many it kept (fewer ends the transfer as a
// write failure).
using URLTransferSink = std::size_t (*)(const char* data, std::size_t size, void* target);

struct URLTransferOutcome {
    std::shared_ptr<URLResponse> response;
    NSErrorPtr error;
};

// Runs a GET for `request`, an http or https address, handing the body to `sink`; on the
// task's thread.
using URLTransport = URLTransferOutcome (*)(const URLRequest& request, URLTransferSink sink, void* target);

void URLSessionSetTransport(URLTransport transport);

// An error in NSURLErrorDomain naming the failing address, with `detail` as its debug
// description when there is one.
NSErrorPtr URLSessionError(long code, const std::string& description, const std::string& url,
                           const std::string& detail);
