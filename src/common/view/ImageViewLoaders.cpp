/*
 * Loads an image view's picture from a URL string by two routes. `loadFrom` runs `readData` on the
 * main queue: a file URL is read from disk, and an http or https URL blocks on a shared-session
 * data task until its completion signals through a mutex and condition variable.
 * `getImageFromURLString` moves to the global queue, and `requestImageFromURL` starts a data task
 * whose completion decodes the body and sets the picture on the main queue. The first route holds
 * the view weakly; the second keeps it alive until its task ends.
 */
#include "common/view/ImageViewLoaders.h"

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "common/Logging.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"
#include "foundation/URLSession.h"

namespace {

// The whole resource, as the platform's synchronous read of a URL gives it: a file's
// bytes, or an HTTP body whatever its status; nothing when it cannot be read.
std::optional<std::string> readData(const URL& url) {
    if (url.isFileURL()) {
        std::ifstream in(url.path(), std::ios::binary);
        if (!in) return std::nullopt;
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // Reaching the end of the file is not treated as failure; only a bad stream drops the
        // bytes read so far.
        if (in.bad()) return std::nullopt;
        return bytes;
    }
    // Any other scheme gives nothing at once, with no request made.
    if (url.scheme() != "http" && url.scheme() != "https") return std::nullopt;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<std::string> result;
    // The completion runs on the global queue, so waiting here does not block it.
    URLSession::shared()
        ->dataTask(URLRequest(url, 60.0),
                   [&](std::optional<std::string> data, std::shared_ptr<URLResponse>, NSErrorPtr error) {
                       std::lock_guard lock(mutex);
                       // An error discards any body; without one the body is kept whatever the
                       // HTTP status, and it may itself be empty.
                       if (!error) result = std::move(data);
                       // The flag is set under the lock so the waiter's predicate cannot miss the
                       // notification or be fooled by a spurious wake-up.
                       finished = true;
                       done.notify_all();
                   })
        ->resume();
    std::unique_lock lock(mutex);
    // Called from `loadFrom`, this blocks the main thread until the task ends, for as long as the
    // request's 60 second time-out.
    done.wait(lock, [&] { return finished; });
    return result;
}

}  // namespace

void loadFrom(const std::shared_ptr<UIImageView>& view, const std::string& URLAddress) {
    auto url = URL::URLWithString(URLAddress);
    if (!url) {
        debugprint("UIImageView::loadFrom() : Could not encode url string : " + URLAddress);
        return;
    }
    // Held weakly so the queued block does not keep the view alive; a view released before it runs
    // is reported as not assigned.
    std::weak_ptr<UIImageView> weak = view;
    DispatchQueue::main().async([weak, url = *url] {
        auto data = readData(url);
        if (!data) {
            debugprint("UIImageView::loadFrom() : Could not encode image data.");
            return;
        }
        // The image is decoded before the view is checked, and both must exist for the picture to
        // change.
        auto image = UIImage::imageWithData(*data);
        auto target = weak.lock();
        if (image && target) {
            target->setImage(image);
            return;
        }
        debugprint("UIImageView::loadFrom() : Could not assign image.");
    });
}

void getImageFromURLString(const std::shared_ptr<UIImageView>& view, const std::string& imageURLString) {
    auto url = URL::URLWithString(imageURLString);
    if (!url) return;
    DispatchQueue::global().async([view, url = *url] { requestImageFromURL(view, url); });
}

void requestImageFromURL(const std::shared_ptr<UIImageView>& view, const URL& url) {
    URLSession::shared()
        ->dataTask(URLRequest(url, 60.0),
                   [view](std::optional<std::string> data, std::shared_ptr<URLResponse> response, NSErrorPtr error) {
                       // On an error only its description is printed and the view keeps its
                       // picture.
                       if (error) {
                           print(error->description());
                           return;
                       }
                       auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response);
                       // The status only selects the message; a body with any other status is
                       // still decoded and set.
                       if (http && http->statusCode() == 200) print("Fetched image successfully");
                       // A missing body is decoded as an empty string, so the view's picture is
                       // replaced even when nothing decodes.
                       auto image = UIImage::imageWithData(data ? *data : std::string());
                       DispatchQueue::main().async([view, image] { view->setImage(image); });
                   })
        ->resume();
}
