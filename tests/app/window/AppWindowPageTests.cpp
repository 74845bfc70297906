// The help and information pages in the app's main window on a real display, driven
// through GDK events as a person drives them: the bundled page where the maker's cannot
// load, its link followed from the keyboard, every frame from the press to the page, a page
// with no background of its own, the page under an alert and while resized, Help's load
// whatever stands over it, and the keyboard back with the window once a page is left. Each
// step leaves a screenshot in the snapshots folder. Skipped without a display.

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/interface/HelpViewController.h"
#include "app/window/WindowTestSupport.h"
#include "foundation/Bundle.h"
#include "foundation/RunLoop.h"
#include "gtk/DesktopWebEngine.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"
#include "uikit/UIAlertController.h"

namespace {

// Sets an environment variable for the length of a scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Counts, again and again, what the page a web view shows holds of a text, until it holds
// some: `found()` is polled from the main loop.
class PageSearch {
public:
    PageSearch(GtkWidget* web, std::string text)
        : find_(webkit_web_view_get_find_controller(WEBKIT_WEB_VIEW(web))), text_(std::move(text)) {
        counted_ = g_signal_connect(find_, "counted-matches", G_CALLBACK(onCounted), this);
        failed_ = g_signal_connect(find_, "failed-to-find-text", G_CALLBACK(onFailed), this);
    }
    ~PageSearch() {
        g_signal_handler_disconnect(find_, counted_);
        g_signal_handler_disconnect(find_, failed_);
    }
    PageSearch(const PageSearch&) = delete;
    PageSearch& operator=(const PageSearch&) = delete;

    bool found() {
        if (matches_ > 0) return true;
        if (!counting_) {
            counting_ = true;
            webkit_find_controller_count_matches(find_, text_.c_str(), WEBKIT_FIND_OPTIONS_NONE, 10);
        }
        return false;
    }

private:
    static void onCounted(WebKitFindController*, guint matches, gpointer data) {
        auto* self = static_cast<PageSearch*>(data);
        self->matches_ = matches;
        self->counting_ = false;
    }
    static void onFailed(WebKitFindController*, gpointer data) { static_cast<PageSearch*>(data)->counting_ = false; }
    WebKitFindController* find_;
    std::string text_;
    gulong counted_ = 0, failed_ = 0;
    bool counting_ = false;
    guint matches_ = 0;
};

}  // namespace

AppWindow::ShownPage AppWindow::openPage(UIView* opener) {
    click(opener);
    DesktopMainLoop::iterateUntil(
        [&] { return std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController()) != nullptr; },
        kDesktopWaitSeconds);
    ShownPage shown{std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController())};
    if (shown.page) shown.engine = dynamic_cast<DesktopWebEngine*>(&shown.page->webView->engine());
    if (!shown.engine) shown.page.reset();
    return shown;
}

void AppWindow::followTheBundledPagesLinkFromTheKeyboard(const HelpViewController& page, GtkWidget* web) {
    // The page moves its keyboard focus only in the window that has the desktop's.
    ASSERT_TRUE(xdotool("windowfocus --sync " + windowId()));
    ASSERT_TRUE(
        DesktopMainLoop::iterateUntil([&] { return gtk_window_is_active(desktop->gtkWindow()); }, kDesktopWaitSeconds));
    const CGRect frame = page.webView->convertRectToView(page.webView->bounds(), window.get());
    ASSERT_TRUE(xdotool("mousemove --window " + windowId() + " " + std::to_string(int(frame.origin.x) + 100) + " " +
                        std::to_string(int(frame.origin.y) + 50) + " click 1"));
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return gtk_window_get_focus(desktop->gtkWindow()) == web; },
                                              kDesktopWaitSeconds));
    // Two answers of the page since: what the window told it of its focus went before.
    for (int round = 0; round < 2; ++round) {
        PageSearch heading(web, "Quolt Brin Phaser");
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return heading.found(); }, kDesktopWaitSeconds));
    }
    // The link is the page's first stop for Tab.
    putKey(desktop->drawingArea(), GDK_KEY_Tab);
    putKey(desktop->drawingArea(), GDK_KEY_Return);
}

TEST_F(AppWindow, HelpShowsTheBundledPageWhenTheMakersPageCannotLoad) {
    const auto [page, engine] = openPage(screen->buttonHelp.get().get());
    ASSERT_TRUE(page);
    auto title = [&] {
        const char* t = webkit_web_view_get_title(WEBKIT_WEB_VIEW(engine->widget()));
        return std::string(t ? t : "");
    };
    EXPECT_TRUE(
        DesktopMainLoop::iterateUntil([&] { return title() == "Quolt Brin Phaser — Help"; }, kDesktopWaitSeconds));
    DesktopMainLoop::iterateFor(0.5);
    shot("app-help.png");
    EXPECT_NE(quietLog.text().find("showing the help page from the app's resources"), std::string::npos);
}

// A click in the help or information page gives the web view the keyboard; Escape, which
// the page leaves alone, leaves it as Exit does. Once the page is left, the window has the
// keyboard again: a preset is saved under a name typed into the browser's dialog.
TEST_F(AppWindow, KeysReachTheWindowAfterAClickInAPage) {
    // The preset browser works in its folder, which goes with the test.
    struct KeepWorkingFolder {
        std::filesystem::path path = std::filesystem::current_path();
        ~KeepWorkingFolder() { std::filesystem::current_path(path); }
    } keep;
    TempFolder data;
    ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().string());
    const std::string identifier =
        Bundle::bundleWithPath(std::string(QBP_PLUGINS_FOLDER) + "/Quolt_Brin_Phaser_Extension.appex")
            ->bundleIdentifier()
            .value_or("");
    ASSERT_FALSE(identifier.empty());
    const std::filesystem::path user = data.path() / identifier / "Documents/Presets/User";
    struct Case {
        const char* name;
        UIButton* opener;
        bool escape;  // else Exit
    } cases[] = {
        {"After Help", screen->buttonHelp.get().get(), false},
        {"After Info", screen->buttonInfo.get().get(), false},
        {"After Escape", screen->buttonHelp.get().get(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [page, engine] = openPage(c.opener);
        ASSERT_TRUE(page);
        GtkWidget* web = engine->widget();
        // The bundled page, as the maker's cannot load here.
        ASSERT_TRUE(DesktopMainLoop::iterateUntil(
            [&] {
                const char* t = webkit_web_view_get_title(WEBKIT_WEB_VIEW(web));
                return t && std::string(t) == "Quolt Brin Phaser — Help" && !page->webView->isLoading();
            },
            kDesktopWaitSeconds));

        // A real click, through the X server, on the page's heading.
        const CGRect frame = page->webView->convertRectToView(page->webView->bounds(), window.get());
        ASSERT_TRUE(xdotool("mousemove --window " + windowId() + " " + std::to_string(int(frame.origin.x) + 100) + " " +
                            std::to_string(int(frame.origin.y) + 50) + " click 1"));
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return gtk_window_get_focus(desktop->gtkWindow()) == web; },
                                                  kDesktopWaitSeconds));
        const std::string row =
            std::string(c.opener == screen->buttonInfo.get().get() ? "info" : "help") + (c.escape ? "-escape" : "");
        shot("app-keys-page-clicked-" + row + ".png");

        if (c.escape) putKey(desktop->drawingArea(), GDK_KEY_Escape);
        else click(page->buttonExit.get().get());
        ASSERT_TRUE(
            DesktopMainLoop::iterateUntil([&] { return !screen->presentedViewController(); }, kDesktopWaitSeconds));

        // Presets, Save, a typed name and Return.
        const CGPoint presets = inWindow(kPresetsButton);
        putPointer(desktop->drawingArea(), GDK_BUTTON_PRESS, presets.x, presets.y);
        putPointer(desktop->drawingArea(), GDK_BUTTON_RELEASE, presets.x, presets.y);
        const UIViewControllerPtr editor = screen->childViewControllers().front();
        UIViewControllerPtr sheet;
        ASSERT_TRUE(DesktopMainLoop::iterateUntil(
            [&] { return (sheet = editor->presentedViewController()) != nullptr; }, kDesktopWaitSeconds));
        UIButton* save = nullptr;
        for (const auto& part : sheet->view()->subviews())
            if (auto* b = dynamic_cast<UIButton*>(part.get()); b && b->currentTitle() == "Save") save = b;
        ASSERT_TRUE(save);
        click(save);
        std::shared_ptr<UIAlertController> dialog;
        ASSERT_TRUE(DesktopMainLoop::iterateUntil(
            [&] {
                dialog = std::dynamic_pointer_cast<UIAlertController>(editor->presentedViewController());
                return dialog && !dialog->textFields().empty() && dialog->textFields().front()->isFirstResponder();
            },
            kDesktopWaitSeconds));
        putText(desktop->drawingArea(), c.name);
        putKey(desktop->drawingArea(), GDK_KEY_Return);
        const std::filesystem::path saved = user / (std::string(c.name) + ".aupreset");
        EXPECT_TRUE(DesktopMainLoop::iterateUntil([&] { return std::filesystem::exists(saved); }, kDesktopWaitSeconds))
            << "the name field holds \"" << dialog->textFields().front()->text() << "\"";
        shot("app-keys-saved-" + row + ".png");
        EXPECT_FALSE(editor->presentedViewController());
        // Whatever was left over does not stand in the next row's way.
        if (editor->presentedViewController()) editor->dismissViewControllerAnimated(false, nullptr);
        DesktopMainLoop::iterateUntil([&] { return !editor->presentedViewController(); }, kDesktopWaitSeconds);
    }
}

// The bundled page's link, followed from the keyboard as the page holds it after a click:
// with no network, its page cannot load, and the bundled page says so at its top, as it
// does for the maker's page before it.
TEST_F(AppWindow, AFailedLinkIsNamedWithItsReasonOnTheBundledPage) {
    const auto [page, engine] = openPage(screen->buttonInfo.get().get());
    ASSERT_TRUE(page);
    GtkWidget* web = engine->widget();
    PageSearch makersPage(web, kHomePageAddress + " could not be loaded (");
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return makersPage.found(); }, kDesktopWaitSeconds));
    ASSERT_NO_FATAL_FAILURE(followTheBundledPagesLinkFromTheKeyboard(*page, web));
    PageSearch linkedPage(web, kHelpFolderAddress + " could not be loaded (");
    EXPECT_TRUE(DesktopMainLoop::iterateUntil([&] { return linkedPage.found(); }, kDesktopWaitSeconds));
    shot("app-help-link-failed.png");
    EXPECT_NE(quietLog.text().find("navigationAction: \n" + kHelpFolderAddress), std::string::npos);
}

// Offline, the help page's link tries the help folder again: the bundled page that comes
// back says that this try failed too, so the click has an answer on the page.
TEST_F(AppWindow, TheHelpPagesLinkTriedAgainSaysWhichTryFailed) {
    const auto [page, engine] = openPage(screen->buttonHelp.get().get());
    ASSERT_TRUE(page);
    GtkWidget* web = engine->widget();
    PageSearch firstTry(web, kHelpFolderAddress + " could not be loaded (");
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return firstTry.found(); }, kDesktopWaitSeconds));
    ASSERT_NO_FATAL_FAILURE(followTheBundledPagesLinkFromTheKeyboard(*page, web));
    PageSearch secondTry(web, "Try 2 failed too.");
    EXPECT_TRUE(DesktopMainLoop::iterateUntil([&] { return secondTry.found(); }, kDesktopWaitSeconds));
    shot("app-help-link-failed-again.png");
    EXPECT_NE(quietLog.text().find("navigationAction: \nabout:blank"), std::string::npos);
}

namespace {

// Every frame the window draws, as it goes to the display: each paint of the window is laid
// on a picture of the whole window, within what that paint covered, and `look` is shown the
// picture. The window is painted whole once first.
class DrawnFrames {
public:
    using Look = std::function<void(cairo_surface_t* picture)>;
    DrawnFrames(GtkWindow* window, Look look) : window_(GTK_WIDGET(window)), look_(std::move(look)) {
        picture_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, gtk_widget_get_allocated_width(window_),
                                              gtk_widget_get_allocated_height(window_));
        handler_ = g_signal_connect_after(window_, "draw", G_CALLBACK(onDraw), this);
        gtk_widget_queue_draw(window_);
    }
    ~DrawnFrames() {
        g_signal_handler_disconnect(window_, handler_);
        cairo_surface_destroy(picture_);
    }
    DrawnFrames(const DrawnFrames&) = delete;
    DrawnFrames& operator=(const DrawnFrames&) = delete;

    uint64_t count() const { return count_; }

private:
    static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
        auto* self = static_cast<DrawnFrames*>(data);
        cairo_t* onto = cairo_create(self->picture_);
        cairo_rectangle_list_t* covered = cairo_copy_clip_rectangle_list(cr);
        if (covered->status == CAIRO_STATUS_SUCCESS)
            for (int i = 0; i < covered->num_rectangles; ++i) {
                const cairo_rectangle_t& r = covered->rectangles[i];
                cairo_rectangle(onto, r.x, r.y, r.width, r.height);
            }
        cairo_rectangle_list_destroy(covered);
        cairo_clip(onto);
        cairo_set_source_surface(onto, cairo_get_target(cr), 0, 0);
        cairo_paint(onto);
        cairo_destroy(onto);
        cairo_surface_flush(self->picture_);
        ++self->count_;
        self->look_(self->picture_);
        return FALSE;
    }
    GtkWidget* window_;
    Look look_;
    cairo_surface_t* picture_;
    gulong handler_ = 0;
    uint64_t count_ = 0;
};

// What a frame shows of the help page: in its page area, a white patch (more than one
// pixel in a hundred all but white), white as the page's ground (more than half of it),
// dark text (pixels near black), and the bundled page (its heading's colour, #8fb4e3); at
// the line naming the address, words: light grey strokes on a dark ground, as the line and
// the page naming the address draw them (dimmed too, under an alert).
struct PageFrame {
    bool white = false, onWhite = false, darkText = false, words = false, bundledPage = false;
};

PageFrame readPageFrame(cairo_surface_t* picture, const HelpViewController& page, UIWindow* window) {
    const UIView& web = *page.webView.get();
    const UIView& text = *page.loadingLine.get();
    const CGRect area = web.convertRectToView(web.bounds(), window);
    // The engine may set the page's words a pixel or two off the line's own.
    const CGRect line = CGRectInset(text.convertRectToView(text.bounds(), window), -4, -4);
    const int width = cairo_image_surface_get_width(picture), height = cairo_image_surface_get_height(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    const unsigned char* pixels = cairo_image_surface_get_data(picture);
    long all = 0, white = 0, dark = 0, heading = 0, atLine = 0, darkAtLine = 0, words = 0;
    for (int y = std::max(0, int(area.origin.y)); y < std::min(height, int(CGRectGetMaxY(area))); ++y)
        for (int x = std::max(0, int(area.origin.x)); x < std::min(width, int(CGRectGetMaxX(area))); ++x) {
            const unsigned char* p = pixels + y * stride + x * 4;  // blue, green, red, unused
            const int blue = p[0], green = p[1], red = p[2];
            const int least = std::min({red, green, blue}), most = std::max({red, green, blue});
            ++all;
            if (least >= 245) ++white;
            if (most < 100) ++dark;
            if (std::abs(red - 0x8f) < 12 && std::abs(green - 0xb4) < 12 && std::abs(blue - 0xe3) < 12) ++heading;
            if (!CGRectContainsPoint(line, CGPointMake(x, y))) continue;
            ++atLine;
            if (most < 80) ++darkAtLine;
            else if (least > 100 && least < 245 && most - least <= 16) ++words;
        }
    return {white * 100 > all, white * 2 > all, dark >= 200, darkAtLine * 2 > atLine && words >= 100, heading >= 500};
}

// The app's own help page, laid out to leave the place of the line naming an address
// free, so that words there are the line's; `link` is its one link.
std::string helpPageLinkingTo(const std::string& link) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quolt Brin Phaser — Help</title>\n"
           "<style>body { font-family: sans-serif; background: #1f1f1f; color: #e8e8e8; margin: 7em 2em 2em; }\n"
           "h1, a { color: #8fb4e3; }</style></head>\n"
           "<body><h1>Quolt Brin Phaser</h1><p>More help is on the <a href=\"" +
           link + "\">help pages</a>.</p></body></html>\n";
}

// Once `page` shows the bundled page, shows there the app's own help page written into
// `folder` (see above), as the app loads its help page; returns when the window shows it.
void showHelpPageLinkingTo(const std::string& link, HelpViewController& page, GtkWidget* web, DesktopWindow& desktop,
                           const TempFolder& folder) {
    PageSearch bundled(web, "could not be loaded (");
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return bundled.found(); }, kDesktopWaitSeconds));
    page.helpPagePath = folder.write("help.html", helpPageLinkingTo(link)).string();
    std::optional<PageFrame> last;
    DrawnFrames frames(desktop.gtkWindow(),
                       [&](cairo_surface_t* picture) { last = readPageFrame(picture, page, &desktop.window()); });
    page.loadHelpHtml();
    ASSERT_TRUE(DesktopMainLoop::iterateUntil(
        [&] { return last && last->bundledPage && !last->words && !page.webView->isLoading(); }, kDesktopWaitSeconds));
}

}  // namespace

// Offline, Help and Info go from the line naming the address to the bundled page: every
// frame the window draws from the press on shows the page's own colour, with the words of
// what is loading or with the page, and never a white page area. Help a second time finds
// WebKit's web process started.
TEST_F(AppWindow, EveryFrameFromThePressToTheBundledPageShowsWhatIsLoading) {
    struct Case {
        const char* name;
        UIButton* opener;
    } cases[] = {
        {"help", screen->buttonHelp.get().get()},
        {"info", screen->buttonInfo.get().get()},
        {"help-again", screen->buttonHelp.get().get()},
    };
    // WebKit paints nothing while another window covers its own whole, and window tests
    // beside this one on the display open theirs where this one opened.
    const pid_t self = getpid();
    gtk_window_move(desktop->gtkWindow(), 1 + int(self % 251), 1 + int(self / 251 % 251));
    gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(desktop->gtkWindow())));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageFrame> seen;
        bool wrongKept = false;
        DrawnFrames frames(desktop->gtkWindow(), [&](cairo_surface_t* picture) {
            const auto page = std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController());
            if (!page) return;
            seen.push_back(readPageFrame(picture, *page, window.get()));
            const PageFrame& frame = seen.back();
            const bool wrong = frame.white || !(frame.words || frame.bundledPage);
            if (seen.size() == 1 || (wrong && !wrongKept)) {
                wrongKept = wrongKept || wrong;
                const std::string name =
                    std::string("app-page-frame-") + c.name + (wrong ? "-wrong.png" : "-first.png");
                cairo_surface_write_to_png(picture, snapshotPath(name).c_str());
            }
        });
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return frames.count() > 0; }, kDesktopWaitSeconds));
        click(c.opener);
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return !seen.empty() && seen.back().bundledPage; },
                                                  kDesktopWaitSeconds));
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1) + " of " + std::to_string(seen.size()));
            EXPECT_FALSE(seen[i].white);
            EXPECT_TRUE(seen[i].words || seen[i].bundledPage);
        }
        const auto page = std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController());
        ASSERT_TRUE(page);
        click(page->buttonExit.get().get());
        ASSERT_TRUE(
            DesktopMainLoop::iterateUntil([&] { return !screen->presentedViewController(); }, kDesktopWaitSeconds));
    }
}

// A page from the web that sets no background of its own (a web server's folder listing),
// reached through the link of the app's help page: once shown, it reads dark on white, as
// a browser shows it, with no words of the line naming its address over it; no frame on
// the way shows that line over a white page.
TEST_F(AppWindow, APageWithNoBackgroundOfItsOwnReadsDarkOnWhite) {
    LoopbackServer server([](const std::string&) {
        return httpResponse("200 OK",
                            "<!DOCTYPE html>\n<html><head><title>Directory listing for /</title></head>\n"
                            "<body><h1>Directory listing for /</h1><hr><ul><li><a href=\"notes.txt\">notes.txt</a>"
                            "</li><li><a href=\"sounds/\">sounds/</a></li></ul><hr></body></html>\n",
                            "Content-Type: text/html\r\n");
    });
    TempFolder resources;
    const auto [page, engine] = openPage(screen->buttonHelp.get().get());
    ASSERT_TRUE(page);
    GtkWidget* web = engine->widget();
    ASSERT_NO_FATAL_FAILURE(showHelpPageLinkingTo(server.url("/"), *page, web, *desktop, resources));

    std::vector<PageFrame> seen;
    DrawnFrames frames(desktop->gtkWindow(), [&](cairo_surface_t* picture) {
        seen.push_back(readPageFrame(picture, *page, window.get()));
        if (seen.back().onWhite && seen.back().words)
            cairo_surface_write_to_png(picture, snapshotPath("app-plain-page-wrong.png").c_str());
    });
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return frames.count() > 0; }, kDesktopWaitSeconds));
    ASSERT_NO_FATAL_FAILURE(followTheBundledPagesLinkFromTheKeyboard(*page, web));
    const auto shown = [&] { return !seen.empty() && seen.back().onWhite && seen.back().darkText; };
    EXPECT_TRUE(DesktopMainLoop::iterateUntil(shown, kDesktopWaitSeconds));
    // The page may draw before its load has finished: the line naming its address goes once
    // the engine reports the finish, and the shot draws a frame after that.
    EXPECT_TRUE(DesktopMainLoop::iterateUntil(
        [&] { return !page->webView->isLoading() && page->loadingLine->text().empty(); }, kDesktopWaitSeconds));
    shot("app-plain-page.png");
    EXPECT_NE(quietLog.text().find("navigationResponse: \n" + server.url("/")), std::string::npos);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back().onWhite);
    EXPECT_TRUE(seen.back().darkText);
    EXPECT_FALSE(seen.back().words);
    EXPECT_EQ(page->loadingLine->text(), "");
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1) + " of " + std::to_string(seen.size()));
        EXPECT_FALSE(seen[i].onWhite && seen[i].words);
    }
}

// Once the help page is shown, the line naming the address it loaded is gone from every
// frame: under a sound file's alert over the page, which hides the page's native widget,
// and while the window is resized, when WebKit paints nothing for a frame or two.
TEST_F(AppWindow, ALoadedPageShowsNoLoadingWordsUnderAnAlertOrWhileResized) {
    TempFolder resources;
    const auto [page, engine] = openPage(screen->buttonHelp.get().get());
    ASSERT_TRUE(page);
    GtkWidget* web = engine->widget();
    // Its first line below the line's place.
    ASSERT_NO_FATAL_FAILURE(showHelpPageLinkingTo(kHelpFolderAddress, *page, web, *desktop, resources));

    struct Case {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"alert",
         [&] {
             screen->onOutputFailed("/tmp/quolt_brin_phaser.wav", "File too large", "the file is removed");
             ASSERT_TRUE(
                 DesktopMainLoop::iterateUntil([&] { return !gtk_widget_get_visible(web); }, kDesktopWaitSeconds));
             DesktopMainLoop::iterateFor(0.5);
             shot("app-alert-over-loaded-page.png");
             putKey(desktop->drawingArea(), GDK_KEY_Return);
             ASSERT_TRUE(
                 DesktopMainLoop::iterateUntil([&] { return gtk_widget_get_visible(web); }, kDesktopWaitSeconds));
         }},
        {"resized",
         [&] {
             for (auto [w, h] : std::vector<std::pair<int, int>>{{900, 680}, {1000, 740}, {800, 600}, {1024, 768}}) {
                 gtk_window_resize(desktop->gtkWindow(), w, h);
                 ASSERT_TRUE(DesktopMainLoop::iterateUntil(
                     [&] { return window->bounds().size.width == w && window->bounds().size.height == h; },
                     kDesktopWaitSeconds));
                 DesktopMainLoop::iterateFor(0.3);
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageFrame> seen;
        DrawnFrames frames(desktop->gtkWindow(), [&](cairo_surface_t* picture) {
            seen.push_back(readPageFrame(picture, *page, window.get()));
            if (seen.back().words)
                cairo_surface_write_to_png(
                    picture, snapshotPath(std::string("app-loaded-page-words-") + c.name + ".png").c_str());
        });
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return frames.count() > 0; }, kDesktopWaitSeconds));
        ASSERT_NO_FATAL_FAILURE(c.act());
        DesktopMainLoop::iterateFor(0.3);
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1) + " of " + std::to_string(seen.size()));
            EXPECT_FALSE(seen[i].words);
        }
    }
}

namespace {

// What the test sees of the help page's web engine as it is made: WebKit's finishes, by the
// address then shown, and the looks a blind look turned away.
struct EngineWatch {
    std::vector<std::string> finished;
    int refused = 0;
    std::function<void()> onFirstFinish;

    static void onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        auto* self = static_cast<EngineWatch*>(data);
        const char* shown = webkit_web_view_get_uri(web);
        self->finished.push_back(shown ? shown : "");
        if (self->finished.size() == 1 && self->onFirstFinish) self->onFirstFinish();
    }
    // WebKit drawing by a road the look cannot see: the look draws the page into a picture
    // of its own, and gets nothing there; the window's frames go to the display as ever.
    static gboolean blind(GtkWidget*, cairo_t* cr, gpointer data) {
        if (cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE) return FALSE;
        ++static_cast<EngineWatch*>(data)->refused;
        return TRUE;
    }
};

}  // namespace

// Help's load goes on whatever stands over the page, and the wait for WebKit's first frame
// has a bound. On a manual clock, so that nothing but the bound's own time ends a wait: an
// alert raised as Help is pressed, or as WebKit has loaded the page naming the address,
// stands while the address's load begins and ends in the bundled page, its failure line at
// its top, with the line naming the address gone; answered, it leaves the page on show with
// no loading words. Where the look never sees a frame, the address's load begins, and the
// line goes, once the clock reaches the bound, and the window shows the page all the same.
TEST_F(AppWindow, HelpLoadsWhateverStandsOverItAndItsWaitForAFrameHasABound) {
    enum class Case { alertAsPressed, alertOnceLoaded, blindLook };
    const std::pair<Case, const char*> cases[] = {{Case::alertAsPressed, "alert-as-pressed"},
                                                  {Case::alertOnceLoaded, "alert-once-loaded"},
                                                  {Case::blindLook, "blind-look"}};
    TempFolder resources;
    const std::string helpPage = resources.write("help.html", helpPageLinkingTo(kHelpFolderAddress)).string();
    const std::string addressTried = "navigationAction: \n" + kHelpFolderAddress + "\n";
    // Nothing moves on a manual clock: the window is asked to draw for each picture.
    const auto picture = [&](const std::string& file) {
        DesktopWindow::syncAll();
        shot(file);
    };
    const auto raiseAlert = [&] {
        screen->onOutputFailed("/tmp/quolt_brin_phaser.wav", "File too large", "the file is removed");
        DesktopWindow::syncAll();
    };
    for (auto [which, name] : cases) {
        SCOPED_TRACE(name);
        const Case c = which;
        RunLoop::main().setClock(std::make_shared<ManualClock>());
        quietLog.take();
        EngineWatch watch;
        GtkWidget* web = nullptr;
        WKWebView::setEngineFactory([&](WKWebView& view) {
            auto engine = std::make_unique<DesktopWebEngine>(view);
            web = engine->widget();
            g_signal_connect(web, "load-changed", G_CALLBACK(EngineWatch::onLoadChanged), &watch);
            if (c == Case::blindLook) g_signal_connect(web, "draw", G_CALLBACK(EngineWatch::blind), &watch);
            if (c == Case::alertOnceLoaded) watch.onFirstFinish = raiseAlert;
            // Once the press is handled, before anything of the page has loaded.
            DispatchQueue::main().async([&] {
                std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController())->helpPagePath =
                    helpPage;
                if (c == Case::alertAsPressed) raiseAlert();
            });
            return engine;
        });
        const auto [page, engine] = openPage(screen->buttonHelp.get().get());
        ASSERT_TRUE(page);
        ASSERT_EQ(engine->widget(), web);
        const auto tried = [&] { return quietLog.text().find(addressTried) != std::string::npos; };
        const auto bundledPageFinished = [&] {
            return !watch.finished.empty() && watch.finished.back() == URL::fileURLWithPath(helpPage).absoluteString();
        };
        std::vector<PageFrame> seen;
        DrawnFrames frames(desktop->gtkWindow(), [&](cairo_surface_t* picture) {
            seen.push_back(readPageFrame(picture, *page, window.get()));
        });
        const auto pageShown = [&] { return !seen.empty() && seen.back().bundledPage; };

        if (c == Case::blindLook) {
            // WebKit has loaded the page naming the address, and a look found nothing.
            ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return !watch.finished.empty() && watch.refused > 0; },
                                                      kDesktopWaitSeconds));
            EXPECT_FALSE(tried());
            RunLoop::main().advance(DesktopWebEngine::kLongestLook);
            EXPECT_TRUE(DesktopMainLoop::iterateUntil(tried, kDesktopWaitSeconds));
            EXPECT_TRUE(DesktopMainLoop::iterateUntil([&] { return bundledPageFinished() && pageShown(); },
                                                      kDesktopWaitSeconds));
            picture(std::string("app-help-") + name + "-before-the-bound.png");
            EXPECT_EQ(page->loadingLine->text(), helpLoadingLine(kHelpFolderAddress, 1));
            RunLoop::main().advance(DesktopWebEngine::kLongestLook);
            DesktopMainLoop::iterateFor(0.1);
            picture(std::string("app-help-") + name + ".png");
            EXPECT_EQ(page->loadingLine->text(), "");
            EXPECT_FALSE(page->webView->isLoading());
            EXPECT_TRUE(pageShown());
        } else {
            const auto alertStands = [&] {
                return std::dynamic_pointer_cast<UIAlertController>(page->presentedViewController()) != nullptr;
            };
            ASSERT_TRUE(DesktopMainLoop::iterateUntil(alertStands, kDesktopWaitSeconds));
            EXPECT_TRUE(DesktopMainLoop::iterateUntil(tried, kDesktopWaitSeconds));
            PageSearch failureLine(web, kHelpFolderAddress + " could not be loaded (");
            EXPECT_TRUE(DesktopMainLoop::iterateUntil(
                [&] { return bundledPageFinished() && !page->webView->isLoading() && failureLine.found(); },
                kDesktopWaitSeconds))
                << "WebKit finished " << testing::PrintToString(watch.finished) << "\n"
                << quietLog.text();
            picture(std::string("app-help-") + name + ".png");
            EXPECT_EQ(page->loadingLine->text(), "");
            EXPECT_TRUE(alertStands());
            EXPECT_FALSE(gtk_widget_get_visible(web));
            putKey(desktop->drawingArea(), GDK_KEY_Return);
            EXPECT_TRUE(
                DesktopMainLoop::iterateUntil([&] { return !alertStands() && pageShown(); }, kDesktopWaitSeconds));
            DesktopMainLoop::iterateFor(0.3);
            picture(std::string("app-help-") + name + "-answered.png");
            ASSERT_FALSE(seen.empty());
            EXPECT_TRUE(seen.back().bundledPage);
            EXPECT_FALSE(seen.back().words);
        }
        g_signal_handlers_disconnect_by_data(web, &watch);
        DesktopWebEngine::install();
        RunLoop::main().setClock(std::make_shared<SystemClock>());
        click(page->buttonExit.get().get());
        ASSERT_TRUE(
            DesktopMainLoop::iterateUntil([&] { return !screen->presentedViewController(); }, kDesktopWaitSeconds));
    }
}
