/*
 * Both log functions share one helper that moves the text into a main-queue work item, which
 * prints it.
 */
#include "common/Logging.h"

#include "dispatch/Dispatch.h"
#include "foundation/Print.h"

namespace {

void queueLine(std::string text) {
    DispatchQueue::main().async([text = std::move(text)] { print(text); });
}

}  // namespace

void safeprint(std::string text) { queueLine(std::move(text)); }

void debugprint(std::string text) { queueLine(std::move(text)); }
