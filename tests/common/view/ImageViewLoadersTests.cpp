/*
 * Tests the two image loaders through what they visibly do: the size of the view's image and what
 * they print to stdout, caught by StdoutCapture. Pictures are blank bitmaps of chosen sizes
 * encoded as PNG. loadFrom gets them from a temporary folder and getImageFromURLString gets them
 * from a loopback server. The file cases finish within one drain of the main queue, while network
 * fetches are polled with drainUntil.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/view/ImageViewLoaders.h"
#include "coregraphics/CGBitmapContext.h"
#include "coregraphics/UIImageDecoding.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"

namespace {

// The size identifies the picture: a 5×4 image on the view can only have come from the response
// that served pngBytes(5, 4).
std::string pngBytes(int width, int height) {
    CGBitmapContext ctx(width, height);
    return UIImagePNGRepresentation(UIImage(ctx.makeImage()));
}

// Content-Length is the byte count of the body and the connection closes afterwards, so the client
// knows where the picture ends.
std::string pngResponse(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Runs the main queue until `done` holds or a minute passes. The first fetch loads the
// network library; the bound only keeps an answer that never comes from hanging the test.
template <class F>
bool drainUntil(F done) {
    // Uses a steady clock, so changes to the wall clock cannot stretch or cut the bound.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        DispatchQueue::main().drain();
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One more drain runs whatever was queued alongside the change that made done() true.
    DispatchQueue::main().drain();
    return true;
}

}  // namespace

TEST(ImageViewLoaders, LoadFromReportsEachFailureAndKeepsTheImage) {
    TempFolder folder;
    auto png = folder.write("a.png", pngBytes(3, 2));
    auto text = folder.write("notes.txt", "not a picture");
    auto view = std::make_shared<UIImageView>();
    // The cases run in order on one view. The first sets a 3×2 image and every later failure must
    // leave it in place, so the first case has to stay first.
    struct Case {
        std::string address;
        std::string output;
        CGSize size;  // of the view's image afterwards
    } cases[] = {
        {"file://" + png.string(), "", {3, 2}},
        {"file://" + (folder.path() / "missing.png").string(),
         "UIImageView::loadFrom() : Could not encode image data.\n",
         {3, 2}},
        {"file://" + text.string(), "UIImageView::loadFrom() : Could not assign image.\n", {3, 2}},
        {"not a url", "UIImageView::loadFrom() : Could not encode url string : not a url\n", {3, 2}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.address);
        StdoutCapture capture;
        loadFrom(view, c.address);
        // The expected output is checked after a single drain, so each file case must have
        // finished by then.
        DispatchQueue::main().drain();
        EXPECT_EQ(capture.text(), c.output);
        ASSERT_TRUE(view->image());
        EXPECT_EQ(view->image()->size(), c.size);
    }
    // A view released before the work runs.
    StdoutCapture capture;
    auto gone = std::make_shared<UIImageView>();
    loadFrom(gone, "file://" + png.string());
    // The view is dropped before the drain. The expected line shows that the queued work still
    // runs but has no view to give the image to.
    gone.reset();
    DispatchQueue::main().drain();
    EXPECT_EQ(capture.text(), "UIImageView::loadFrom() : Could not assign image.\n");
}

TEST(ImageViewLoaders, LoadFromReadsOverLoopback) {
    LoopbackServer server([](const std::string&) { return pngResponse("200 OK", pngBytes(5, 4)); });
    auto view = std::make_shared<UIImageView>();
    StdoutCapture capture;
    loadFrom(view, server.url("/knob.png"));
    DispatchQueue::main().drain();
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->size(), (CGSize{5, 4}));
    EXPECT_EQ(capture.text(), "");
}

TEST(ImageViewLoaders, GetImageFromURLStringPrintsTheOutcome) {
    LoopbackServer server([](const std::string& path) {
        if (path == "/ok.png") return pngResponse("200 OK", pngBytes(6, 6));
        if (path == "/teapot.png") return pngResponse("418 I'm a teapot", pngBytes(2, 2));
        return httpResponse("404 Not Found", "no such picture");
    });
    auto view = std::make_shared<UIImageView>();
    {
        StdoutCapture capture;
        getImageFromURLString(view, server.url("/ok.png"));
        // Polled rather than drained once, since the answer arrives from the network at its own
        // pace.
        ASSERT_TRUE(drainUntil([&] { return bool(view->image()); }));
        EXPECT_EQ(capture.text(), "Fetched image successfully\n");
        EXPECT_EQ(view->image()->size(), (CGSize{6, 6}));
    }
    {
        // Another status: no line, but the picture of the body is set.
        StdoutCapture capture;
        getImageFromURLString(view, server.url("/teapot.png"));
        // The view already holds the 6×6 picture, so the wait is for width 2, the size of the
        // teapot body.
        ASSERT_TRUE(drainUntil([&] { return view->image() && view->image()->size().width == 2; }));
        EXPECT_EQ(capture.text(), "");
    }
    {
        // 404 with a body that is no picture: nothing printed, the view emptied.
        StdoutCapture capture;
        getImageFromURLString(view, server.url("/missing.png"));
        ASSERT_TRUE(drainUntil([&] { return !view->image(); }));
        EXPECT_EQ(capture.text(), "");
    }
    {
        // Not a URL: nothing at all.
        StdoutCapture capture;
        // A single drain is enough here, since nothing is expected to be queued or printed for a
        // string that is not a URL.
        getImageFromURLString(view, "not a url");
        DispatchQueue::main().drain();
        EXPECT_EQ(capture.text(), "");
    }
}

TEST(ImageViewLoaders, FailedFetchPrintsTheErrorOnceAndKeepsTheImage) {
    LoopbackServer server([](const std::string&) { return pngResponse("200 OK", pngBytes(7, 7)); });
    auto view = std::make_shared<UIImageView>();
    {
        StdoutCapture first;
        getImageFromURLString(view, server.url("/a.png"));
        // This first fetch gives the view the 7×7 image that the failing fetch must keep.
        ASSERT_TRUE(drainUntil([&] { return bool(view->image()); }));
    }
    StdoutCapture capture;
    getImageFromURLString(view, "http://127.0.0.1:" + std::to_string(closedPort()) + "/a.png");
    // The fetch holds the view until its completion has returned; whatever that queued has
    // run by then.
    ASSERT_TRUE(drainUntil([&] { return view.use_count() == 1; }));
    std::string out = capture.text();
    // rfind with start 0 tests a prefix: the text must begin with the error line for the closed
    // port, whatever follows it.
    EXPECT_EQ(out.rfind("Error Domain=NSURLErrorDomain Code=-1004", 0), 0u) << out;
    // Exactly one newline means the error is printed once and nothing else follows.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->size(), (CGSize{7, 7}));
}
