// Desktop windows on a real display (Xvfb under test.sh); skipped without one.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/Dispatch.h"
#include "gtk/DesktopMainLoop.h"
#include "gtk/DesktopShell.h"
#include "gtk/DesktopWebEngine.h"
#include "gtk/DesktopWindow.h"
#include "platform/gtk/InstalledWebEngine.h"
#include "support/DesktopDisplay.h"
#include "support/TempFolder.h"
#include "uikit/UIKit.h"
#include "webkit/WebKit.h"

namespace {

// A switch drawn as a filled square: red when off, green when on; a tap flips it.
class Toggle : public UIControl {
public:
    using UIControl::UIControl;
    bool on = false;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override {
        UIControl::touchesEnded(touches, event);
        on = !on;
        setNeedsDisplay();
    }
    void draw(CGRect /*rect*/) override {
        CGContextRef cx = UIGraphicsGetCurrentContext();
        cx->setFillColor(CGColor{on ? 0.0 : 1.0, on ? 1.0 : 0.0, 0, 1});
        CGContextFillRect(cx, bounds());
    }
};

struct Pixel {
    int r, g, b;
    bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Pixel& o) const { return !(*this == o); }
};

void PrintTo(const Pixel& p, std::ostream* out) { *out << "(" << p.r << ", " << p.g << ", " << p.b << ")"; }

Pixel pixelAt(const std::string& png, int x, int y) {
    GdkPixbuf* image = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    if (!image) return {-1, -1, -1};
    const guchar* p =
        gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) + x * gdk_pixbuf_get_n_channels(image);
    Pixel px{p[0], p[1], p[2]};
    g_object_unref(image);
    return px;
}

std::string snapshotPath(const std::string& name) {
    std::filesystem::create_directories(QBP_SNAPSHOTS);
    return std::string(QBP_SNAPSHOTS) + "/" + name;
}

struct Shown {
    UIWindowPtr window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 200));
    UIViewControllerPtr root = std::make_shared<UIViewController>();
    std::shared_ptr<DesktopWindow> desktop;
    Shown() {
        window->setRootViewController(root);
        desktop = DesktopWindow::show(window, "test");
        DesktopMainLoop::iterateUntil([&] { return desktop->drawCount() > 0; }, kDesktopWaitSeconds);
    }
};

// The window's pixel at (x, y) once the display shows the colour the tree last drew: the
// X server may show a frame a little after GTK has drawn it. Gives up after
// `kDesktopWaitSeconds` and returns what the display shows then.
Pixel shownPixel(DesktopWindow& desktop, const std::string& path, int x, int y, int r, int g) {
    Pixel p{};
    DesktopMainLoop::iterateUntil(
        [&] {
            if (!desktop.writeScreenshot(path)) return false;
            p = pixelAt(path, x, y);
            return p.r == r && p.g == g;
        },
        kDesktopWaitSeconds);
    return p;
}

// The pixel at (x, y) of the window as the display shows it now, native widgets over the
// drawing area included; the picture is kept at `path`. The read goes to the X server on
// the connection that drew, after what was drawn.
Pixel displayedPixelNow(DesktopWindow& desktop, const std::string& path, int x, int y) {
    GdkWindow* window = gtk_widget_get_window(desktop.drawingArea());
    int left = 0, top = 0;
    gdk_window_get_origin(window, &left, &top);
    GdkPixbuf* shown = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), left, top,
                                                  gdk_window_get_width(window), gdk_window_get_height(window));
    if (!shown) return {-1, -1, -1};
    const guchar* at =
        gdk_pixbuf_get_pixels(shown) + y * gdk_pixbuf_get_rowstride(shown) + x * gdk_pixbuf_get_n_channels(shown);
    const Pixel p{at[0], at[1], at[2]};
    gdk_pixbuf_save(shown, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(shown);
    return p;
}

// Counts the frames the window has painted.
class PaintCounter {
public:
    explicit PaintCounter(DesktopWindow& desktop)
        : clock_(gtk_widget_get_frame_clock(GTK_WIDGET(desktop.gtkWindow()))),
          handler_(g_signal_connect(
              clock_, "after-paint",
              G_CALLBACK(+[](GdkFrameClock*, gpointer count) { ++*static_cast<uint64_t*>(count); }), &paints_)) {}
    ~PaintCounter() { g_signal_handler_disconnect(clock_, handler_); }
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;
    uint64_t paints() const { return paints_; }

private:
    uint64_t paints_ = 0;
    GdkFrameClock* clock_;
    gulong handler_;
};

// The pixel at (x, y) as the display shows it once it is `want`, read now and after each
// frame the window paints (what WebKit's web process sends is painted when it comes), or
// what it was when `kDesktopWaitSeconds` are up; the picture is kept at `path`.
Pixel displayedPixelOnceItIs(DesktopWindow& desktop, const PaintCounter& frames, const std::string& path, int x, int y,
                             Pixel want) {
    Pixel p = displayedPixelNow(desktop, path, x, y);
    uint64_t read = frames.paints();
    DesktopMainLoop::iterateUntil(
        [&] {
            if (p == want) return true;
            if (frames.paints() == read) return false;
            read = frames.paints();
            p = displayedPixelNow(desktop, path, x, y);
            return p == want;
        },
        kDesktopWaitSeconds);
    return p;
}

void click(GtkWidget* area, double x, double y) {
    putPointer(area, GDK_BUTTON_PRESS, x, y);
    putPointer(area, GDK_BUTTON_RELEASE, x, y);
}

}  // namespace

TEST(DesktopWindow, ClickChangesAControlAndTheWindowRepaintsIt) {
    REQUIRE_DISPLAY();
    Shown s;
    auto toggle = std::make_shared<Toggle>(CGRectMake(100, 60, 120, 80));
    int taps = 0;
    toggle->addTarget(
        &taps, [&](UIControl*) { ++taps; }, UIControl::touchUpInside);
    s.root->view()->addSubview(toggle);
    DesktopWindow::syncAll();
    uint64_t before = s.desktop->drawCount();
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return s.desktop->drawCount() > before; }, kDesktopWaitSeconds));
    std::string offShot = snapshotPath("desktop-window-off.png");
    Pixel off = shownPixel(*s.desktop, offShot, 160, 100, 255, 0);
    EXPECT_EQ(off.r, 255);
    EXPECT_EQ(off.g, 0);

    click(s.desktop->drawingArea(), 160, 100);
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return toggle->on; }, kDesktopWaitSeconds));
    EXPECT_EQ(taps, 1);
    before = s.desktop->drawCount();
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return s.desktop->drawCount() > before; }, kDesktopWaitSeconds));
    std::string onShot = snapshotPath("desktop-window-on.png");
    Pixel on = shownPixel(*s.desktop, onShot, 160, 100, 0, 255);
    EXPECT_EQ(on.r, 0);
    EXPECT_EQ(on.g, 255);
    // Outside the control the window stays white. Taken anew, like the shots above: a
    // second run of this test at the same time writes the same file.
    Pixel outside = shownPixel(*s.desktop, onShot, 20, 20, 255, 255);
    EXPECT_EQ(outside.r + outside.g + outside.b, 3 * 255);
}

TEST(DesktopWindow, ResizingLaysTheTreeOutAgain) {
    REQUIRE_DISPLAY();
    Shown s;
    auto pinned = std::make_shared<UIView>();
    pinned->setTranslatesAutoresizingMaskIntoConstraints(false);
    s.root->view()->addSubview(pinned);
    NSLayoutConstraint::activateConstraints(
        {pinned->leadingAnchor().constraintEqualToAnchor(s.root->view()->leadingAnchor()),
         pinned->trailingAnchor().constraintEqualToAnchor(s.root->view()->trailingAnchor()),
         pinned->topAnchor().constraintEqualToAnchor(s.root->view()->topAnchor()),
         pinned->heightAnchor().constraintEqualToConstant(20)});
    uint64_t before = s.desktop->drawCount();
    gtk_window_resize(s.desktop->gtkWindow(), 500, 260);
    ASSERT_TRUE(DesktopMainLoop::iterateUntil(
        [&] { return s.window->bounds().size.width == 500 && s.desktop->drawCount() > before; }, kDesktopWaitSeconds));
    EXPECT_EQ(s.window->bounds().size.height, 260);
    EXPECT_TRUE(CGRectEqualToRect(s.root->view()->frame(), CGRectMake(0, 0, 500, 260)));
    EXPECT_EQ(pinned->frame().size.width, 500);
}

TEST(DesktopWindow, GLibLoopRunsTimersWorkAndSignalsFromOtherThreads) {
    REQUIRE_DISPLAY();
    Shown s;
    std::atomic<int> ran{0};
    std::thread([&] { DispatchQueue::main().async([&] { ran += DispatchQueue::isMainThread() ? 1 : 100; }); }).join();
    int fired = 0;
    auto timer = Timer::scheduledTimer(0.01, true, [&](const std::shared_ptr<Timer>& t) {
        if (++fired == 3) t->invalidate();
    });
    EXPECT_TRUE(DesktopMainLoop::iterateUntil([&] { return ran == 1 && fired == 3; }, kDesktopWaitSeconds));
    EXPECT_EQ(ran, 1);

    // A signal raised on another thread, with no item or timer beside it.
    std::atomic<int> handled{0};
    DispatchSignal signal([&] { handled += DispatchQueue::isMainThread() ? 1 : 100; });
    std::thread([&] { signal.raise(); }).join();
    EXPECT_TRUE(DesktopMainLoop::iterateUntil([&] { return handled == 1; }, kDesktopWaitSeconds));
    EXPECT_EQ(handled, 1);
}

// An item that waits in a nested loop (a modal wait) runs to its end before the items
// queued behind it, however long it waits, and the window paints meanwhile; its timers wait
// with the queue.
TEST(DesktopWindow, AnItemWaitingInANestedLoopEndsBeforeTheItemsBehindIt) {
    REQUIRE_DISPLAY();
    Shown s;
    std::vector<std::string> journal;
    bool drewMeanwhile = false;
    int fired = 0;
    auto timer = Timer::scheduledTimer(0.01, true, [&](const std::shared_ptr<Timer>&) { ++fired; });
    int firedBefore = -1, firedMeanwhile = -1;
    DispatchQueue::main().async([&] {
        journal.push_back("1 begins");
        firedBefore = fired;
        const uint64_t before = s.desktop->drawCount();
        gtk_widget_queue_draw(s.desktop->drawingArea());
        drewMeanwhile =
            DesktopMainLoop::iterateUntil([&] { return s.desktop->drawCount() > before; }, kDesktopWaitSeconds);
        // Long past the wait after which due work runs ahead of paint.
        DesktopMainLoop::iterateFor(0.3);
        firedMeanwhile = fired - firedBefore;
        journal.push_back("1 ends");
    });
    DispatchQueue::main().async([&] { journal.push_back("2"); });
    DispatchQueue::main().async([&] { journal.push_back("3"); });
    EXPECT_TRUE(DesktopMainLoop::iterateUntil([&] { return journal.size() == 4; }, kDesktopWaitSeconds));
    timer->invalidate();
    EXPECT_EQ(journal, (std::vector<std::string>{"1 begins", "1 ends", "2", "3"}));
    EXPECT_TRUE(drewMeanwhile) << "the window painted during the nested wait";
    EXPECT_EQ(firedMeanwhile, 0) << "timers fired inside the item";
}

// A wait whose every check takes longer than the wait's own tick, as reading the screen
// does on a busy machine, still lets the window lay out and paint.
TEST(DesktopWindow, AWaitThatChecksSlowlyLetsTheWindowPaint) {
    REQUIRE_DISPLAY();
    Shown s;
    const uint64_t before = s.desktop->drawCount();
    gtk_widget_queue_draw(s.desktop->drawingArea());
    EXPECT_TRUE(DesktopMainLoop::iterateUntil(
        [&] {
            // The check's own cost, not a wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return s.desktop->drawCount() > before;
        },
        kDesktopWaitSeconds));
}

namespace {

// How the pointer moves over the window while a test floods the main queue.
enum class Motion { still, throughTheServer, onGDKsQueue };

// Drags across the drawing area every few milliseconds until destroyed: through the X
// server on a connection of its own, as a hand on the mouse does (XTest), or put on GDK's
// event queue by a timer of the main loop.
class Dragging {
public:
    Dragging(GtkWidget* area, Motion motion) : area_(area), motion_(motion) {
        if (motion_ == Motion::throughTheServer) {
            int left = 0, top = 0;
            gdk_window_get_origin(gtk_widget_get_window(area), &left, &top);
            mover_ = std::thread([this, left, top] { dragThroughTheServer(left, top); });
        } else if (motion_ == Motion::onGDKsQueue) {
            putPointer(area_, GDK_BUTTON_PRESS, 100, 100);
            putting_ = g_timeout_add(kEveryMilliseconds, putMotion, this);
        }
    }
    ~Dragging() {
        stop_ = true;
        if (mover_.joinable()) mover_.join();
        if (putting_) {
            g_source_remove(putting_);
            putPointer(area_, GDK_BUTTON_RELEASE, 100, 100);
        }
    }
    Dragging(const Dragging&) = delete;
    Dragging& operator=(const Dragging&) = delete;
    int moves() const { return moves_; }

private:
    static constexpr int kEveryMilliseconds = 4;

    // Somewhere in the window's left half, a different place each move.
    int step() { return 40 + (moves_++ % 100); }

    void dragThroughTheServer(int left, int top) {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return;
        XTestFakeMotionEvent(display, -1, left + step(), top + 100, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        while (!stop_) {
            XTestFakeMotionEvent(display, -1, left + step(), top + 100, CurrentTime);
            XFlush(display);
            std::this_thread::sleep_for(std::chrono::milliseconds(kEveryMilliseconds));
        }
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XCloseDisplay(display);
    }

    static gboolean putMotion(gpointer data) {
        auto* self = static_cast<Dragging*>(data);
        putPointer(self->area_, GDK_MOTION_NOTIFY, self->step(), 100);
        return G_SOURCE_CONTINUE;
    }

    GtkWidget* area_;
    Motion motion_;
    std::thread mover_;
    guint putting_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> moves_{0};
};

// Asks the window to redraw every 50 ms, and GLib for a one-shot idle callback each time;
// counts both.
class RedrawAsker {
public:
    explicit RedrawAsker(GtkWidget* area) : area_(area), source_(g_timeout_add(50, ask, this)) {}
    ~RedrawAsker() {
        g_source_remove(source_);
        // Idle callbacks still waiting would count into an asker that is gone.
        for (guint idle : idles_)
            if (GSource* waiting = g_main_context_find_source_by_id(nullptr, idle)) g_source_destroy(waiting);
    }
    RedrawAsker(const RedrawAsker&) = delete;
    RedrawAsker& operator=(const RedrawAsker&) = delete;
    int asked = 0;
    int idlesRun = 0;

private:
    static gboolean ask(gpointer data) {
        auto* self = static_cast<RedrawAsker*>(data);
        ++self->asked;
        gtk_widget_queue_draw(self->area_);
        self->idles_.push_back(g_idle_add(
            [](gpointer asker) -> gboolean {
                ++static_cast<RedrawAsker*>(asker)->idlesRun;
                return G_SOURCE_REMOVE;
            },
            self));
        return G_SOURCE_CONTINUE;
    }
    GtkWidget* area_;
    guint source_;
    std::vector<guint> idles_;
};

// Frames that each take longer than a frame's time, asked anew at every motion of the
// pointer, as a knob dragged over a window slow to paint asks them, while it lives.
class SlowFrames {
public:
    explicit SlowFrames(DesktopWindow& desktop)
        : clock_(gtk_widget_get_frame_clock(GTK_WIDGET(desktop.gtkWindow()))),
          area_(desktop.drawingArea()),
          paint_(g_signal_connect(clock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer) {
                                      std::this_thread::sleep_for(std::chrono::milliseconds(25));
                                  }),
                                  nullptr)),
          motion_(g_signal_connect(area_, "motion-notify-event",
                                   G_CALLBACK(+[](GtkWidget* area, GdkEvent*, gpointer) -> gboolean {
                                       gtk_widget_queue_draw(area);
                                       return FALSE;
                                   }),
                                   nullptr)) {}
    ~SlowFrames() {
        g_signal_handler_disconnect(clock_, paint_);
        g_signal_handler_disconnect(area_, motion_);
    }
    SlowFrames(const SlowFrames&) = delete;
    SlowFrames& operator=(const SlowFrames&) = delete;

private:
    GdkFrameClock* clock_;
    GtkWidget* area_;
    gulong paint_, motion_;
};

}  // namespace

// A main queue that is never empty slows the window, never freezes it, whether the pointer
// is still or drags across the window: asked to redraw every 50 ms, the window draws at
// least every other time, GLib's idle callbacks run as often, the run loop's timers fire,
// and every item runs, in order. Each item and each report costs the main thread a little.
// Where every frame takes longer than a frame's time and the drag asks for one at every
// motion, GTK always has a frame to paint, and GLib's idle callbacks wait, as in any GTK
// program; the queue's work still goes on, and its timers fire.
TEST(DesktopWindow, AMainQueueThatIsNeverEmptyLetsTheWindowPaint) {
    REQUIRE_DISPLAY();
    enum class Flood { chained, outrun };
    struct Row {
        Flood flood;
        Motion motion;
        bool slowFrames;
        const char* name;
    };
    const Row rows[] = {
        {Flood::chained, Motion::still, false, "an item queues the next, the pointer still"},
        {Flood::chained, Motion::throughTheServer, false, "an item queues the next, a drag through the X server"},
        {Flood::chained, Motion::onGDKsQueue, false, "an item queues the next, a drag put on GDK's queue"},
        {Flood::outrun, Motion::still, false, "reports outrun their handler, the pointer still"},
        {Flood::outrun, Motion::throughTheServer, false, "reports outrun their handler, a drag through the X server"},
        {Flood::outrun, Motion::onGDKsQueue, false, "reports outrun their handler, a drag put on GDK's queue"},
        {Flood::chained, Motion::throughTheServer, true,
         "an item queues the next, a drag through the X server, slow frames"},
        {Flood::outrun, Motion::onGDKsQueue, true,
         "reports outrun their handler, a drag put on GDK's queue, slow frames"},
    };
    const auto cost = [] { std::this_thread::sleep_for(std::chrono::microseconds(100)); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Flood flood = row.flood;
        Shown s;
        std::atomic<bool> stop{false};
        std::atomic<int> queued{0}, ran{0}, handled{0};
        int misplaced = 0;
        std::function<void()> queueNext = [&] {
            DispatchQueue::main().async([&, k = queued++] {
                misplaced += k != ran;
                ++ran;
                cost();
                if (flood == Flood::chained && !stop) queueNext();
            });
        };
        DispatchSignal report([&] {
            ++handled;
            cost();
        });
        std::thread producer;
        if (flood == Flood::chained) {
            queueNext();
        } else {
            // Keeps a few hundred items waiting, and raises a report at every turn.
            producer = std::thread([&] {
                while (!stop) {
                    while (queued - ran < 300) queueNext();
                    report.raise();
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
            EXPECT_TRUE(DesktopMainLoop::iterateUntil([&] { return handled > 0; }, kDesktopWaitSeconds));
        }
        int fired = 0;
        auto timer = Timer::scheduledTimer(0.05, true, [&](const std::shared_ptr<Timer>&) { ++fired; });
        int moves = 0, asked = 0, idles = 0, timerFired = 0, ranMeanwhile = 0;
        uint64_t draws = 0;
        {
            std::optional<SlowFrames> slow;
            if (row.slowFrames) slow.emplace(*s.desktop);
            Dragging drag(s.desktop->drawingArea(), row.motion);
            RedrawAsker asks(s.desktop->drawingArea());
            const uint64_t drawsBefore = s.desktop->drawCount();
            const int ranBefore = ran;
            EXPECT_TRUE(DesktopMainLoop::iterateUntil([&] { return asks.asked >= 40; }, kDesktopWaitSeconds));
            draws = s.desktop->drawCount() - drawsBefore;
            asked = asks.asked;
            idles = asks.idlesRun;
            timerFired = fired;
            ranMeanwhile = ran - ranBefore;
            moves = drag.moves();
        }
        timer->invalidate();
        stop = true;
        if (producer.joinable()) producer.join();
        EXPECT_TRUE(DesktopMainLoop::iterateUntil([&] { return ran == queued; }, kDesktopWaitSeconds));
        EXPECT_GE(draws, uint64_t(asked / 2)) << asked << " redraws asked";
        if (!row.slowFrames) {
            EXPECT_GE(idles, asked / 2) << asked << " idle callbacks asked";
        }
        EXPECT_GE(timerFired, asked / 2) << asked << " redraws asked";
        EXPECT_GE(ranMeanwhile, asked) << "items run while " << asked << " redraws were asked";
        EXPECT_EQ(misplaced, 0) << ran << " items run";
        // Where frames hold the queue back, a report is handled at every stretch the queue
        // runs, and there are fewer of them.
        if (flood == Flood::outrun && row.slowFrames) {
            EXPECT_GE(handled, asked / 2) << asked << " redraws asked";
        } else if (flood == Flood::outrun) {
            EXPECT_GT(handled, 40);
        }
        if (row.motion != Motion::still) {
            EXPECT_GT(moves, asked) << "the pointer moved fewer times than redraws were asked";
        }
    }
}

namespace {

class PickerDelegate : public UIDocumentPickerDelegate {
public:
    std::vector<std::string> journal;
    void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&, const std::vector<URL>& urls) override {
        for (auto& u : urls) journal.push_back("picked " + u.lastPathComponent());
    }
    void documentPickerWasCancelled(UIDocumentPickerViewController&) override { journal.push_back("cancelled"); }
};

// Answers each picker as scripted.
class ScriptedChooser : public DesktopDocumentChooser {
public:
    std::vector<URL> answer;
    int shown = 0;
    void choose(const std::shared_ptr<UIDocumentPickerViewController>& picker, GtkWindow*) override {
        ++shown;
        if (answer.empty()) picker->cancel();
        else picker->pickDocumentsAtURLs(answer);
    }
};

}  // namespace

TEST(DesktopWindow, PresentedDocumentPickerGoesToTheChooserOnce) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        std::vector<URL> answer;
        bool multiple;
        std::vector<std::string> journal;
    } cases[] = {
        {"two files, one allowed",
         {URL::fileURLWithPath("/tmp/a.aupreset"), URL::fileURLWithPath("/tmp/b.aupreset")},
         false,
         {"picked a.aupreset"}},
        {"two files",
         {URL::fileURLWithPath("/tmp/a.aupreset"), URL::fileURLWithPath("/tmp/b.aupreset")},
         true,
         {"picked a.aupreset", "picked b.aupreset"}},
        {"cancelled", {}, true, {"cancelled"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shown s;
        auto chooser = std::make_shared<ScriptedChooser>();
        chooser->answer = c.answer;
        s.desktop->setDocumentChooser(chooser);
        auto delegate = std::make_shared<PickerDelegate>();
        auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                       UIDocumentPickerMode::import);
        picker->delegate = delegate;
        picker->allowsMultipleSelection = c.multiple;
        s.root->presentViewController(picker, true, nullptr);
        DesktopWindow::syncAll();
        EXPECT_TRUE(DesktopMainLoop::iterateUntil([&] { return !delegate->journal.empty(); }, kDesktopWaitSeconds));
        DesktopMainLoop::iterateFor(0.05);
        EXPECT_EQ(delegate->journal, c.journal);
        EXPECT_EQ(chooser->shown, 1);
        EXPECT_FALSE(s.root->presentedViewController());
    }
}

TEST(DesktopWindow, GtkFileChooserReportsTheChosenFile) {
    REQUIRE_DISPLAY();
    TempFolder folder;
    auto file = folder.write("Presets/mine.aupreset", "<plist/>");
    Shown s;
    auto chooser = std::make_shared<GtkFileChooserBackEnd>();
    s.desktop->setDocumentChooser(chooser);
    auto delegate = std::make_shared<PickerDelegate>();
    auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                   UIDocumentPickerMode::import);
    picker->delegate = delegate;
    s.root->presentViewController(picker, true, nullptr);
    DesktopWindow::syncAll();
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return chooser->openDialog() != nullptr; }, kDesktopWaitSeconds));
    GtkFileChooser* dialog = chooser->openDialog();
    EXPECT_EQ(gtk_file_chooser_get_action(dialog), GTK_FILE_CHOOSER_ACTION_OPEN);
    ASSERT_TRUE(gtk_file_chooser_select_filename(dialog, file.c_str()));
    DesktopMainLoop::iterateUntil(
        [&] {
            char* chosen = gtk_file_chooser_get_filename(dialog);
            bool ok = chosen && file == chosen;
            g_free(chosen);
            return ok;
        },
        kDesktopWaitSeconds);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    EXPECT_TRUE(DesktopMainLoop::iterateUntil([&] { return !delegate->journal.empty(); }, kDesktopWaitSeconds));
    EXPECT_EQ(delegate->journal, std::vector<std::string>{"picked mine.aupreset"});
    EXPECT_EQ(chooser->openDialog(), nullptr);
}

TEST(DesktopWindow, WebViewWidgetsFollowTheirViews) {
    REQUIRE_DISPLAY();
    InstalledWebEngine webEngine;
    Shown s;
    auto holder = std::make_shared<UIView>(CGRectMake(30, 40, 200, 100));
    auto web = std::make_shared<WKWebView>(CGRectMake(10, 5, 150, 80));
    holder->addSubview(web);
    s.root->view()->addSubview(holder);
    DesktopWindow::syncAll();
    GtkWidget* widget = static_cast<DesktopWebEngine&>(web->engine()).widget();
    GtkWidget* overlay = gtk_widget_get_parent(s.desktop->drawingArea());
    ASSERT_EQ(gtk_widget_get_parent(widget), overlay);
    EXPECT_EQ(gtk_widget_get_margin_start(widget), 40);
    EXPECT_EQ(gtk_widget_get_margin_top(widget), 45);
    EXPECT_TRUE(gtk_widget_get_visible(widget));
    holder->setHidden(true);
    DesktopWindow::syncAll();
    EXPECT_FALSE(gtk_widget_get_visible(widget));
    web->removeFromSuperview();
    DesktopWindow::syncAll();
    EXPECT_EQ(gtk_widget_get_parent(widget), nullptr);
    // A web view that goes away while placed takes its widget with it.
    holder->setHidden(false);
    holder->addSubview(web);
    DesktopWindow::syncAll();
    ASSERT_EQ(gtk_widget_get_parent(widget), overlay);
    web->removeFromSuperview();
    web.reset();
    DesktopWindow::syncAll();
    GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
    EXPECT_EQ(g_list_length(children), 1u);
    g_list_free(children);
}

// A web view given the keyboard (as a click in its page gives it) gives it back to the
// drawing area however it lets go, and so does a window focused with no widget holding it.
TEST(DesktopWindow, DrawingAreaTakesTheKeyboardBackFromAWebView) {
    REQUIRE_DISPLAY();
    InstalledWebEngine webEngine;
    Shown s;
    GtkWindow* toplevel = s.desktop->gtkWindow();
    enum class Way { hidden, removed, gone, windowFocused };
    const std::pair<Way, const char*> ways[] = {{Way::hidden, "hidden"},
                                                {Way::removed, "removed"},
                                                {Way::gone, "gone"},
                                                {Way::windowFocused, "window focused with none"}};
    for (auto [way, name] : ways) {
        SCOPED_TRACE(name);
        auto web = std::make_shared<WKWebView>(CGRectMake(10, 10, 150, 80));
        s.root->view()->addSubview(web);
        DesktopWindow::syncAll();
        GtkWidget* widget = static_cast<DesktopWebEngine&>(web->engine()).widget();
        gtk_widget_grab_focus(widget);
        ASSERT_EQ(gtk_window_get_focus(toplevel), widget);
        switch (way) {
        case Way::hidden: web->setHidden(true); break;
        case Way::removed: web->removeFromSuperview(); break;
        case Way::gone:
            web->removeFromSuperview();
            web.reset();
            break;
        case Way::windowFocused: {
            gtk_window_set_focus(toplevel, nullptr);
            GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
            focus->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(toplevel))));
            focus->focus_change.in = TRUE;
            gtk_widget_send_focus_change(GTK_WIDGET(toplevel), focus);
            gdk_event_free(focus);
            break;
        }
        }
        if (way != Way::windowFocused) DesktopWindow::syncAll();
        EXPECT_EQ(gtk_window_get_focus(toplevel), s.desktop->drawingArea());
        if (web) web->removeFromSuperview();
        DesktopWindow::syncAll();
    }
}

// What is presented over a web view (an alert, a sheet) is drawn in the drawing area, which
// the page's native widget would hide: the widget stands aside while it is shown, and the
// keyboard stays with the drawing area, which the presented controller answers through;
// once it is dismissed the page is shown again. A view of the window beside the page
// leaves the page alone. Read from the display, where the page is blue.
TEST(DesktopWindow, WhatIsPresentedOverAWebViewStandsAboveItsPage) {
    REQUIRE_DISPLAY();
    InstalledWebEngine webEngine;
    Shown s;
    PaintCounter frames(*s.desktop);
    GtkWindow* toplevel = s.desktop->gtkWindow();
    // Above the windows other tests may have left.
    gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(toplevel)));
    auto web = std::make_shared<WKWebView>(CGRectMake(0, 40, 320, 160));
    s.root->view()->addSubview(web);
    web->loadHTMLString("<html><body style=\"background: #0000ff\"></body></html>", std::nullopt);
    DesktopWindow::syncAll();
    GtkWidget* widget = static_cast<DesktopWebEngine&>(web->engine()).widget();
    const Pixel blue{0, 0, 255}, green{0, 255, 0};
    auto shot = [](const std::string& name) { return snapshotPath("presented-over-page-" + name + ".png"); };
    // The page, once WebKit's web process has sent it.
    auto pageShown = [&](const std::string& name) {
        return displayedPixelOnceItIs(*s.desktop, frames, shot(name), 160, 120, blue);
    };
    if (pageShown("before") != blue) GTEST_SKIP() << "WebKit's web process did not show the page on this display";
    enum class Over { fullScreen, formSheet, beside };
    const std::pair<Over, const char*> cases[] = {
        {Over::fullScreen, "full-screen"}, {Over::formSheet, "form-sheet"}, {Over::beside, "beside"}};
    for (auto [over, name] : cases) {
        SCOPED_TRACE(name);
        // As after a click in the page.
        gtk_widget_grab_focus(widget);
        ASSERT_EQ(gtk_window_get_focus(toplevel), widget);
        auto presented = std::make_shared<UIViewController>();
        presented->view()->setBackgroundColor(UIColor::colorWithRed(0, 1, 0, 1));
        presented->modalPresentationStyle =
            over == Over::formSheet ? UIModalPresentationStyle::formSheet : UIModalPresentationStyle::fullScreen;
        presented->preferredContentSize = {200, 100};
        auto beside = std::make_shared<UIView>(CGRectMake(0, 0, 320, 40));
        // As the app presents: from the main queue, which the window catches up with. The
        // window's first frame after it is the first a person could see, and is read.
        uint64_t drawsThen = UINT64_MAX;
        DispatchQueue::main().async([&] {
            if (over == Over::beside) s.window->addSubview(beside);
            else s.root->presentViewController(presented, false, nullptr);
            drawsThen = s.desktop->drawCount();
        });
        ASSERT_TRUE(
            DesktopMainLoop::iterateUntil([&] { return s.desktop->drawCount() > drawsThen; }, kDesktopWaitSeconds));
        const Pixel first = displayedPixelNow(*s.desktop, shot(name), 160, 120);
        if (over == Over::beside) {
            EXPECT_TRUE(gtk_widget_get_visible(widget));
            EXPECT_EQ(first, blue);
            beside->removeFromSuperview();
            continue;
        }
        EXPECT_EQ(first, green);
        EXPECT_FALSE(gtk_widget_get_visible(widget));
        EXPECT_EQ(gtk_window_get_focus(toplevel), s.desktop->drawingArea());
        // A click in the page handled only now, as on a busy machine, leaves it so.
        gtk_widget_grab_focus(widget);
        DesktopWindow::syncAll();
        EXPECT_EQ(gtk_window_get_focus(toplevel), s.desktop->drawingArea());
        DispatchQueue::main().async([&] { s.root->dismissViewControllerAnimated(false, nullptr); });
        EXPECT_EQ(pageShown(std::string(name) + "-dismissed"), blue);
        EXPECT_TRUE(gtk_widget_get_visible(widget));
        EXPECT_EQ(gtk_window_get_focus(toplevel), s.desktop->drawingArea());
    }
    web->removeFromSuperview();
    DesktopWindow::syncAll();
}

namespace {

// Shows its window, opens an address, then ends the application from a timer.
class App : public UIApplicationDelegate {
public:
    bool shownOnScreen = false;
    std::vector<std::string> opened;
    bool didFinishLaunchingWithOptions(UIApplication& app) override {
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 200, 120));
        window->setRootViewController(std::make_shared<UIViewController>());
        app.setURLOpener([this](const URL& url) {
            opened.push_back(url.absoluteString());
            return true;
        });
        app.openURL(*URL::URLWithString("https://maker.example/"), nullptr);
        Timer::scheduledTimer(0.05, false, [this, &app](const std::shared_ptr<Timer>&) {
            GList* toplevels = gtk_window_list_toplevels();
            shownOnScreen = window->isKeyWindow() && toplevels;
            g_list_free(toplevels);
            app.terminate();
        });
        return true;
    }
};

}  // namespace

TEST(DesktopShell, ApplicationRunsInTheGLibLoopUntilTerminated) {
    REQUIRE_DISPLAY();
    ASSERT_TRUE(DesktopShellInstall(nullptr, nullptr));
    auto app = std::make_shared<App>();
    EXPECT_EQ(UIApplicationMain(0, nullptr, app), 0);
    EXPECT_TRUE(app->shownOnScreen);
    // The opener recorded the address; nothing was launched.
    EXPECT_EQ(app->opened, std::vector<std::string>{"https://maker.example/"});
    UIApplication::sharedApplication().setMainLoopDriver(nullptr, nullptr);
    UIApplication::sharedApplication().setURLOpener(nullptr);
    UIApplication::sharedApplication().setDelegate(nullptr);
    DesktopWebEngine::uninstall();
}
