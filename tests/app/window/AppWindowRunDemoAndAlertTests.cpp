// The app itself run in a window on a real display, as a process, and driven as a person
// drives it: an alert over its help or information page, and its demo, which keeps what a
// person pressed while the plug-in loads, and says why in an alert where it cannot play.
// Skipped without a display.

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/interface/MainStoryboard.h"
#include "app/window/WindowTestSupport.h"
#include "avfaudio/AVAudioFile.h"
#include "coregraphics/CGBitmapContext.h"
#include "support/AppBundleCopy.h"
#include "support/AppTake.h"
#include "support/ChildProcess.h"
#include "support/PlugInWiring.h"
#include "support/SlowLoad.h"
#include "support/SoundFile.h"
#include "support/TakeJudging.h"
#include "support/TempFolder.h"
#include "support/TextLines.h"
#include "uikit/UIAlertController.h"
#include "uikit/UIWindowDrawing.h"

namespace {

// The bar's Unit button, as a person clicks it in the window.
constexpr CGPoint kUnitButton{189, 28};

// The alert's words as the app's log gives them: "Alert: <title> : <message>".
std::pair<std::string, std::string> alertWords(const std::string& log) {
    const std::string mark = "Alert: ";
    const size_t at = log.find(mark);
    if (at == std::string::npos) return {};
    const std::string line = log.substr(at + mark.size(), log.find('\n', at) - at - mark.size());
    const size_t split = line.find(" : ");
    if (split == std::string::npos) return {};
    return {line.substr(0, split), line.substr(split + 3)};
}

// An alert with these words and OK, as the view model draws it in a window of `size`:
// the picture, and where its card and its OK button lie.
struct DrawnAlert {
    std::unique_ptr<CGBitmapContext> picture;
    CGRect card{}, ok{};
};

DrawnAlert drawAlert(const std::string& title, const std::string& message, CGSize size) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, size.width, size.height));
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto alert = UIAlertController::alertControllerWithTitle(title, message, UIAlertControllerStyle::alert);
    alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::defaultStyle, nullptr));
    root->presentViewController(alert, false, nullptr);
    window->layoutIfNeeded();
    DrawnAlert drawn;
    const UIView& card = *alert->view()->subviews().front();
    drawn.card = card.convertRectToView(card.bounds(), window.get());
    const UIView& ok = *card.subviews().back();
    drawn.ok = ok.convertRectToView(ok.bounds(), window.get());
    drawn.picture = UIWindowSnapshot(*window);
    DispatchQueue::main().drain();
    return drawn;
}

// How much of the alert's card the screen shows as drawn, from 0 to 1: the share of its
// pixels whose every channel lies within a few steps of the drawing (text edges may be
// smoothed a little differently on the display).
double cardShown(GdkPixbuf* screen, const DrawnAlert& alert) {
    const int channels = gdk_pixbuf_get_n_channels(screen), stride = gdk_pixbuf_get_rowstride(screen);
    const guchar* pixels = gdk_pixbuf_get_pixels(screen);
    const int x0 = int(alert.card.origin.x), y0 = int(alert.card.origin.y);
    const int x1 = std::min(int(CGRectGetMaxX(alert.card)), gdk_pixbuf_get_width(screen));
    const int y1 = std::min(int(CGRectGetMaxY(alert.card)), gdk_pixbuf_get_height(screen));
    long same = 0, all = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            const CGPixel want = alert.picture->pixelAt(x, y);
            ++all;
            same +=
                std::abs(p[0] - want.red) <= 3 && std::abs(p[1] - want.green) <= 3 && std::abs(p[2] - want.blue) <= 3;
        }
    return all ? double(same) / double(all) : 0;
}

// What the display shows of `window`: read from the screen, so native widgets over the
// window's own drawing (a web page) are in it too.
GdkPixbuf* displayed(GdkWindow* window) {
    // Above any window another test left.
    gdk_window_raise(window);
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, gdk_window_get_width(window),
                                      gdk_window_get_height(window));
}

// How much of the alert's card the display shows of `window`, once `done` says so of it or
// time is up; each look leaves its picture in the snapshots folder as `name`.
double cardOnScreen(GdkWindow* window, const DrawnAlert& alert, const std::string& name,
                    const std::function<bool(double)>& done) {
    double shown = 0;
    for (int i = 0; i < 600; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        GdkPixbuf* screen = displayed(window);
        if (!screen) continue;
        shown = cardShown(screen, alert);
        gdk_pixbuf_save(screen, snapshotPath(name).c_str(), "png", nullptr, nullptr);
        g_object_unref(screen);
        if (done(shown)) break;
    }
    return shown;
}

// The one file the app writes its sound to, once it holds some.
std::filesystem::path soundFileIn(const std::filesystem::path& folder) {
    for (int i = 0; i < 1200; ++i) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.is_regular_file() && entry.file_size() > 0) return entry.path();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

// Whether the file at `path` came to hold `line` as a whole line `times` times, within the
// bound of `awaitText`.
bool awaitLines(const std::filesystem::path& path, const std::string& line, size_t times) {
    for (int i = 0; i < 1200; ++i) {
        if (countLines(readFile(path), line) >= times) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

// The app in a window, its sound going to a file; the file fails (its size limit lowered
// to what it holds) while the help or information page is shown. The alert stands over
// the page: the screen shows its card as the view model draws it, with its words; it is
// answered with the mouse (a click on OK) or the keys (Return), and then the page works
// again: Exit, or Escape, leaves it, so its opener opens it once more.
TEST(AppWindowRun, AnAlertOverAPageStandsOnTopAndOnceAnsweredThePageWorks) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        CGPoint opener;  // the button of the bar
        const char* segue;
        bool keys;  // else the mouse
    } cases[] = {
        {"Help, then the mouse", {433, 28}, "ShowHelp", false},
        {"Info, then the keys", {311, 28}, "ShowInfo", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::filesystem::path out = folder.path() / "out", log = folder.path() / "log";
        ChildProcess app({QBP_APP_EXECUTABLE, "--offline", "--demo", "--output-dir", out.string()}, log,
                         {std::string("DISPLAY=") + std::getenv("DISPLAY")}, folder.path() / "errors");
        const std::string window = windowOf(app);
        ASSERT_NE(window, "");
        const std::filesystem::path sound = soundFileIn(out);
        ASSERT_FALSE(sound.empty()) << readFile(log);
        ASSERT_TRUE(clickIn(window, c.opener));
        ASSERT_TRUE(awaitLines(log, c.segue, 1)) << readFile(log);
        // The page has come: the maker's, or the bundled one in its place.
        ASSERT_TRUE(awaitText(app, log, "navigationAction: \nfile:")) << readFile(log);

        // With the keys, the page has them first, as after a click in it.
        if (c.keys) {
            ASSERT_TRUE(clickIn(window, {100, 106}));
        }
        // The file fails at its next write.
        rlimit limit{};
        ASSERT_EQ(prlimit(app.pid(), RLIMIT_FSIZE, nullptr, &limit), 0);
        limit.rlim_cur = rlim_t(std::filesystem::file_size(sound));
        ASSERT_EQ(prlimit(app.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
        ASSERT_TRUE(awaitText(app, log, "Alert: The sound file is not written")) << readFile(log);
        const auto [title, message] = alertWords(readFile(log));
        ASSERT_FALSE(message.empty()) << readFile(log);

        // The screen, as the display shows it, holds the card as drawn.
        GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), std::stoul(window));
        ASSERT_TRUE(foreign);
        const CGSize size{CGFloat(gdk_window_get_width(foreign)), CGFloat(gdk_window_get_height(foreign))};
        const DrawnAlert alert = drawAlert(title, message, size);
        const std::string row = c.segue;
        EXPECT_GE(
            cardOnScreen(foreign, alert, "app-alert-over-" + row + ".png", [](double shown) { return shown >= 0.99; }),
            0.99);

        // Answered, the page is on show again, and leaves as its Exit or Escape says.
        ASSERT_TRUE(c.keys ? xdotool("windowraise " + window + " windowfocus --sync " + window + " key Return")
                           : clickIn(window, {CGRectGetMidX(alert.ok), CGRectGetMidY(alert.ok)}));
        ASSERT_TRUE(awaitText(app, log, "Alert was accepted.")) << readFile(log);
        EXPECT_LT(cardOnScreen(foreign, alert, "app-alert-answered-" + row + ".png",
                               [](double shown) { return shown < 0.5; }),
                  0.5);
        g_object_unref(foreign);
        ASSERT_TRUE(c.keys ? xdotool("windowfocus --sync " + window + " key Escape") : clickIn(window, kPlayButton));
        // Where the opener is, the page has no button: the opener opens the page again only
        // once the page was left, and the display hands the window its input in order.
        ASSERT_TRUE(clickIn(window, c.opener));
        EXPECT_TRUE(awaitLines(log, c.segue, 2)) << readFile(log);
        askToClose(window);
        app.wait();
    }
}

namespace {

// The 8-bit grey the display shows for a white of the storyboard: the drawing (cairo) takes
// each channel of a colour to 16 bits, rounded, and the display keeps their high byte.
constexpr int shownGrey(double white) { return int(white * 65535 + 0.5) >> 8; }

// The share of the plug-in area's pixels that are drawn, neither the screen's ground nor
// the empty area's: next to none while the editor is hidden or not yet embedded, most of
// the panel's letterbox once it shows.
double plugInAreaDrawn(GdkPixbuf* screen) {
    const int channels = gdk_pixbuf_get_n_channels(screen), stride = gdk_pixbuf_get_rowstride(screen);
    const guchar* pixels = gdk_pixbuf_get_pixels(screen);
    const auto plain = [](const guchar* p, int grey) {
        return std::abs(p[0] - grey) <= 3 && std::abs(p[1] - grey) <= 3 && std::abs(p[2] - grey) <= 3;
    };
    constexpr int kGround = shownGrey(kMainScreenWhite), kEmptyArea = shownGrey(kPlugInAreaWhite);
    long drawn = 0, all = 0;
    for (int y = int(kMainBarHeight); y < gdk_pixbuf_get_height(screen); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(screen); ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            ++all;
            drawn += !plain(p, kGround) && !plain(p, kEmptyArea);
        }
    return all ? double(drawn) / double(all) : 0;
}

// The same share of what the display shows of `window`, whose picture is left in the
// snapshots folder as `name`; -1 where the display gives no picture.
double plugInAreaDrawnOnDisplay(const std::string& window, const std::string& name) {
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), std::stoul(window));
    if (!foreign) return -1;
    GdkPixbuf* screen = displayed(foreign);
    g_object_unref(foreign);
    if (!screen) return -1;
    gdk_pixbuf_save(screen, snapshotPath(name).c_str(), "png", nullptr, nullptr);
    const double drawn = plugInAreaDrawn(screen);
    g_object_unref(screen);
    return drawn;
}

// The demo loop a run plays, as the app decodes it: the one its log names as selected.
// Tells how much of a stretch of a take is that loop as it is: the share of the stretch's
// frames, leaving out those near silence, whose two samples stand bit for bit at some frame
// of the loop. The loop played straight gives all of them; through the phaser, which changes
// every sample, next to none.
class DemoLoop {
public:
    explicit DemoLoop(const std::string& log) {
        const std::string lead = "AUEnginePlayer: Audio file at '";
        const size_t at = log.find(lead);
        if (at == std::string::npos) return;
        path_ = log.substr(at + lead.size(), log.find("' was selected", at) - at - lead.size());
        NSErrorPtr error;
        const auto file = AVAudioFile::forReading(URL::fileURLWithPath(path_), &error);
        if (!file || file->samples()->channels.size() != 2) return;
        const auto& left = file->samples()->channels[0];
        const auto& right = file->samples()->channels[1];
        for (size_t i = 0; i < left.size(); ++i) frames_.insert(key(left[i], right[i]));
    }
    bool decoded() const { return !frames_.empty(); }
    const std::string& path() const { return path_; }

    double shareAsItIs(const SoundFileContents& take, size_t from, size_t to) const {
        size_t judged = 0, found = 0;
        for (size_t frame = from; frame < to && 2 * frame + 1 < take.samples.size(); ++frame) {
            const float left = take.samples[2 * frame], right = take.samples[2 * frame + 1];
            if (std::abs(left) < kNearSilence && std::abs(right) < kNearSilence) continue;
            ++judged;
            found += frames_.count(key(left, right));
        }
        return judged ? double(found) / double(judged) : 0;
    }

private:
    static uint64_t key(float left, float right) {
        uint32_t l = 0, r = 0;
        std::memcpy(&l, &left, 4);
        std::memcpy(&r, &right, 4);
        return uint64_t(l) << 32 | r;
    }
    static constexpr float kNearSilence = 1e-3f;
    std::string path_;
    std::unordered_set<uint64_t> frames_;
};

// The take at `wav` of a run whose standard output is `said`: whole, the loop as it is up to
// frame `dry`, and through the phaser from frame `wired` on.
void expectTheLoopThenThePhaser(const std::string& said, const std::filesystem::path& wav, size_t dry, size_t wired) {
    const auto take = readSoundFile(wav.string());
    ASSERT_TRUE(take && Take::wholeTake(wav));
    const DemoLoop loop(said);
    ASSERT_TRUE(loop.decoded()) << loop.path();
    EXPECT_GT(loop.shareAsItIs(*take, 0, dry), 0.99);
    EXPECT_LT(loop.shareAsItIs(*take, wired, size_t(take->info.frames)), 0.01);
}

// A run, in a window with --demo and `seconds` (else none), of a copy of the app whose
// plug-in cannot come (support/AppBundleCopy.h), its files in a folder of its own; where
// `personPlays`, the copy's load is held 20 s and a person presses Play as it loads.
class DemoWithoutItsPlugIn {
public:
    DemoWithoutItsPlugIn(AppBundleCopy::PlugIn plugIn, bool personPlays, std::vector<std::string> seconds = {})
        : plugIn_(plugIn), personPlays_(personPlays), seconds_(std::move(seconds)) {}

    // Starts the run; a fatal failure where the window or the person's Play does not come.
    void start() {
        program_ = AppBundleCopy::make(folder_.path(), plugIn_);
        std::vector<std::string> environment = {"AU_COMPONENT_PATH=/nonexistent"};
        if (personPlays_) environment = SlowLoad::childEnvironment("20", folder_.path() / "held");
        environment.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
        std::vector<std::string> args = {program_.string(), "--offline", "--demo", "--output-dir", out().string()};
        args.insert(args.end(), seconds_.begin(), seconds_.end());
        app_ = std::make_unique<ChildProcess>(args, log(), environment, errors());
        if (!seconds_.empty() && !personPlays_) return;
        window_ = windowOf(*app_);
        ASSERT_NE(window_, "") << app_->ending() << "\n" << readFile(log());
        if (personPlays_) {
            ASSERT_NO_FATAL_FAILURE(pressPlayWhileTheLoadIsHeld(*app_, window_, folder_.path() / "held", log()));
        }
    }

    ChildProcess& app() { return *app_; }
    const std::string& window() const { return window_; }
    std::filesystem::path out() const { return folder_.path() / "out"; }
    std::filesystem::path wav() const { return out() / "quolt_brin_phaser.wav"; }
    std::filesystem::path log() const { return folder_.path() / "log"; }
    std::filesystem::path errors() const { return folder_.path() / "errors"; }
    // Why the demo does not play, and its line on standard error as it gives up.
    std::string why() const { return AppBundleCopy::whyTheDemoCannotPlay(program_, plugIn_); }
    std::string line() const { return "Quolt_Brin_Phaser: the demo does not play: " + why() + "\n"; }

private:
    AppBundleCopy::PlugIn plugIn_;
    bool personPlays_;
    std::vector<std::string> seconds_;
    TempFolder folder_;
    std::filesystem::path program_;
    std::unique_ptr<ChildProcess> app_;
    std::string window_;
};

}  // namespace

// The app in a window with --demo, its plug-in's load held: while the demo waits, a person
// presses Play and Unit. Once the plug-in is wired in, the demo presses neither again: the
// loop plays on, the editor shows in the area the person opened, and the take is one, from
// the person's Play to the close, the loop as it is up to the wiring and through the phaser
// from there on. It is also the app's case of a plug-in that arrives while the loop plays.
TEST(AppWindowRun, TheDemoKeepsWhatAPersonPressedAndThePhaserJoinsTheirTake) {
    REQUIRE_DISPLAY();
    using Clock = std::chrono::steady_clock;
    TempFolder folder;
    const std::filesystem::path out = folder.path() / "out", log = folder.path() / "log",
                                errors = folder.path() / "errors", held = folder.path() / "held";
    const std::filesystem::path wav = out / "quolt_brin_phaser.wav";
    std::vector<std::string> environment = SlowLoad::childEnvironment("30", held);
    environment.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
    ChildProcess app({QBP_APP_EXECUTABLE, "--offline", "--demo", "--output-dir", out.string()}, log, environment,
                     errors);
    const std::string window = windowOf(app);
    ASSERT_NE(window, "") << app.ending() << "\n" << readFile(log);
    ASSERT_NO_FATAL_FAILURE(pressPlayWhileTheLoadIsHeld(app, window, held, log));
    const auto played = Clock::now();
    ASSERT_TRUE(clickIn(window, kUnitButton));
    // A demo that undoes the person's Play stops the sound: each wait below ends at once on a
    // stop, and the test fails there.
    const auto stillPlaying = [&]() -> testing::AssertionResult {
        if (!Take::soundStopped(log)) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the sound stopped after the person's Play\n"
                                           << (app.ended() ? app.ending() + "\n" : "") << readFile(log);
    };

    // The take as it stands before the wiring begins: the frames its header declares at a
    // look after which the log still did not say that the unit is being connected.
    size_t dry = 0;
    for (const auto giveUp = Clock::now() + PlugInWiring::kGenerousBound; Clock::now() < giveUp && !app.ended();) {
        const size_t frames = Take::declaredFrames(wav);
        const std::string said = readFile(log);
        if (said.find("AUEnginePlayer: A new audio unit will be connected.") != std::string::npos) break;
        if (said.find(Take::kSoundStops) != std::string::npos) break;
        dry = frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(stillPlaying());
    const auto wired = PlugInWiring::awaitTheWiring(app, log, wav);
    ASSERT_TRUE(stillPlaying());
    ASSERT_TRUE(wired) << app.ending() << "\n" << readFile(log);
    ASSERT_GT(*wired, 0u) << "wired in before the person's Play\n" << readFile(log);
    // Three seconds through the phaser on disk; a generous bound only keeps a broken app from
    // hanging the test.
    const size_t enough = *wired + 3 * AppTake::kRate;
    const auto phased = Take::awaitSound(app, wav, Take::Measure::frames, enough, std::chrono::minutes(1), log);
    ASSERT_TRUE(stillPlaying());
    ASSERT_GE(Take::declaredFrames(wav), enough) << phased.account << "\n" << readFile(log);

    // Still playing, with the editor shown, as the display shows the window.
    EXPECT_EQ(readFile(log).find("Audio engine stopping."), std::string::npos);
    EXPECT_GT(plugInAreaDrawnOnDisplay(window, "app-demo-after-a-persons-play.png"), 0.3);

    const auto closed = Clock::now();
    askToClose(window);
    const auto status = app.waitAtMost(std::chrono::minutes(1));
    const auto ended = Clock::now();
    ASSERT_TRUE(status) << "still running a minute after the close\n" << readFile(log);
    EXPECT_EQ(*status, 0) << app.ending();
    EXPECT_EQ(readFile(errors), "");
    const std::string said = readFile(log);
    SCOPED_TRACE(said);
    EXPECT_EQ(countLines(said, "AUEnginePlayer: Audio engine starting."), 1u);

    const auto frames = Take::wholeTake(wav);
    ASSERT_TRUE(frames);
    // From the person's Play to the close, as Take::PlayedSpan judges a take's length.
    const double length = double(*frames) / AppTake::kRate;
    constexpr double kRoom = Take::PlayedSpan::kRoomSeconds;
    EXPECT_GE(length, std::chrono::duration<double>(closed - played).count() - kRoom);
    EXPECT_LE(length, std::chrono::duration<double>(ended - played).count() + kRoom);
    ASSERT_GT(dry, size_t(AppTake::kRate));
    expectTheLoopThenThePhaser(said, wav, dry, *wired);
}

// The app in a window with --demo where its plug-in cannot come: the demo says why on
// standard error and in an alert over the window, and leaves the window to the person, the
// app running on as without the demo; closed, the run ends with status 1. The demo itself
// plays and writes nothing, but a take the person started before it gave up (the plug-in's
// library not one, its load held 20 s) is theirs: the sound goes on under the alert, and
// the take is kept, whole. Each reason reads as one sentence in the alert, the loader's
// own words included.
TEST(AppWindowRun, ADemoThatCannotPlaySaysWhyInTheWindowAndLeavesItToThePerson) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        AppBundleCopy::PlugIn plugIn;
        bool personPlays;  // before the demo gives up, as the load is held
        const char* picture;
    } cases[] = {
        {"plug-in missing", AppBundleCopy::PlugIn::missing, false, "app-demo-cannot-play-idle.png"},
        {"library not one, Play pressed as it loads", AppBundleCopy::PlugIn::unloadable, true,
         "app-demo-cannot-play-playing.png"},
        {"library without its factory entry", AppBundleCopy::PlugIn::noFactory, false,
         "app-demo-cannot-play-no-factory.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemoWithoutItsPlugIn run(c.plugIn, c.personPlays);
        ASSERT_NO_FATAL_FAILURE(run.start());
        ChildProcess& app = run.app();
        const std::string& window = run.window();
        const std::filesystem::path out = run.out(), wav = run.wav(), log = run.log(), errors = run.errors();
        const std::string why = run.why();
        const std::string title = "The demo does not play",
                          message = "T" + why.substr(1) + ". The app runs on without the phaser.";
        ASSERT_TRUE(awaitText(app, log, "Alert: " + title + " : " + message)) << readFile(log);
        EXPECT_EQ(readFile(errors), run.line());
        std::error_code error;
        const auto soundAtTheAlert = std::filesystem::file_size(wav, error);

        // A few seconds later the window is still there, the alert over it as the view model
        // draws it, and the app runs on.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ASSERT_FALSE(app.ended()) << app.ending() << "\n" << readFile(log);
        GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), std::stoul(window));
        ASSERT_TRUE(foreign);
        const DrawnAlert alert = drawAlert(
            title, message, CGSize{CGFloat(gdk_window_get_width(foreign)), CGFloat(gdk_window_get_height(foreign))});
        EXPECT_GE(cardOnScreen(foreign, alert, c.picture, [](double shown) { return shown >= 0.99; }), 0.99);
        g_object_unref(foreign);
        if (c.personPlays) {
            // The person's sound goes on under the alert.
            EXPECT_GT(std::filesystem::file_size(wav, error), soundAtTheAlert + AppTake::kRate * AppTake::kFrameBytes);
            EXPECT_EQ(readFile(log).find("Audio engine stopping."), std::string::npos);
        }

        askToClose(window);
        const auto status = app.waitAtMost(std::chrono::minutes(1));
        ASSERT_TRUE(status) << "still running a minute after the close\n" << readFile(log);
        EXPECT_EQ(*status, 1) << app.ending() << "\n" << readFile(log);
        EXPECT_EQ(readFile(errors), run.line());
        if (c.personPlays) {
            const auto frames = Take::wholeTake(wav);
            ASSERT_TRUE(frames) << readFile(log);
            EXPECT_GT(*frames, 4 * AppTake::kRate);
        } else {
            EXPECT_TRUE(std::filesystem::is_empty(out));
        }
    }
}

// The app in a window with --demo, its plug-in's load held past the demo's three minutes
// while a person plays the loop with the editor's area open: the demo says on standard
// error and in an alert that the plug-in did not load in time, and that the phaser joins if
// it still loads. Once the alert is answered and the load let go, the plug-in is wired in
// as the loop plays, the editor shows and the phaser joins the person's take, as the alert
// said; closed, the run ends with status 1, since the demo gave up.
TEST(AppWindowRun, ADemoThatGivesUpAtItsBoundLetsThePhaserJoinWhenThePlugInComes) {
    REQUIRE_DISPLAY();
    TempFolder folder;
    const std::filesystem::path out = folder.path() / "out", log = folder.path() / "log",
                                errors = folder.path() / "errors", held = folder.path() / "held",
                                letGo = folder.path() / "let-go";
    const std::filesystem::path wav = out / "quolt_brin_phaser.wav";
    std::vector<std::string> environment = SlowLoad::childEnvironment(SlowLoad::until(letGo), held);
    environment.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
    ChildProcess app({QBP_APP_EXECUTABLE, "--offline", "--demo", "--output-dir", out.string()}, log, environment,
                     errors);
    const std::string window = windowOf(app);
    ASSERT_NE(window, "") << app.ending() << "\n" << readFile(log);
    ASSERT_NO_FATAL_FAILURE(pressPlayWhileTheLoadIsHeld(app, window, held, log));
    ASSERT_TRUE(clickIn(window, kUnitButton));

    const std::string line = "Quolt_Brin_Phaser: the demo does not play: the plug-in did not load within 180 s\n";
    const std::string alert =
        "Alert: The demo does not play : The plug-in did not load within 180 s. The app runs on, "
        "and the phaser joins in if the plug-in still loads.";
    // The demo's three minutes, and what a loaded machine adds: the bound only keeps a broken
    // app from hanging the test.
    ASSERT_TRUE(awaitText(app, log, alert, std::chrono::minutes(6))) << app.ending() << "\n" << readFile(log);
    EXPECT_EQ(readFile(errors), line);
    ASSERT_TRUE(xdotool("windowraise " + window + " windowfocus --sync " + window + " key Escape"));
    ASSERT_TRUE(awaitText(app, log, "Alert was accepted.")) << readFile(log);

    // The load let go; the take as it stands then is the loop as it is.
    const size_t dry = Take::declaredFrames(wav);
    std::ofstream(letGo).put('\n');
    const auto wired = PlugInWiring::awaitTheWiring(app, log, wav);
    ASSERT_TRUE(wired) << app.ending() << "\n" << readFile(log);
    ASSERT_GT(*wired, dry) << readFile(log);
    // Three seconds through the phaser on disk; a generous bound only keeps a broken app from
    // hanging the test.
    const size_t enough = *wired + 3 * AppTake::kRate;
    const auto phased = Take::awaitSound(app, wav, Take::Measure::frames, enough, std::chrono::minutes(1), log);
    ASSERT_TRUE(phased) << phased.account << "\n" << readFile(log);
    EXPECT_GT(plugInAreaDrawnOnDisplay(window, "app-demo-phaser-after-the-bound.png"), 0.3);

    askToClose(window);
    const auto status = app.waitAtMost(std::chrono::minutes(1));
    ASSERT_TRUE(status) << "still running a minute after the close\n" << readFile(log);
    EXPECT_EQ(*status, 1) << app.ending();
    EXPECT_EQ(readFile(errors), line);
    const std::string said = readFile(log);
    SCOPED_TRACE(said);
    EXPECT_EQ(countLines(said, "AUEnginePlayer: Audio engine starting."), 1u);
    EXPECT_EQ(said.find("Audio engine stopping."), said.rfind("Audio engine stopping."));
    expectTheLoopThenThePhaser(said, wav, dry, *wired);
}

// The app in a window with --demo and --seconds where its plug-in cannot come: the run ends
// at once with status 1, as headless, the reason on standard error and no alert, with no
// picture and nothing else written; a take the person started before the demo gave up (the
// plug-in's library not one, its load held 20 s) is kept, whole.
TEST(AppWindowRun, ATimedDemoThatCannotPlayEndsAtOnceWithStatus1) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        AppBundleCopy::PlugIn plugIn;
        bool personPlays;  // before the demo gives up, as the load is held
    } cases[] = {
        {"plug-in missing", AppBundleCopy::PlugIn::missing, false},
        {"library not one, Play pressed as it loads", AppBundleCopy::PlugIn::unloadable, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemoWithoutItsPlugIn run(c.plugIn, c.personPlays, {"--seconds", "30"});
        ASSERT_NO_FATAL_FAILURE(run.start());
        ChildProcess& app = run.app();
        const std::filesystem::path out = run.out(), wav = run.wav(), log = run.log(), errors = run.errors();
        const std::string line = run.line();
        ASSERT_TRUE(awaitText(app, errors, line)) << readFile(log);
        const auto gaveUp = std::chrono::steady_clock::now();
        const auto status = app.waitAtMost(std::chrono::minutes(1));
        ASSERT_TRUE(status) << "still running a minute after the demo gave up\n" << readFile(log);
        // At once, with room for a loaded machine: far below its thirty seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - gaveUp, std::chrono::seconds(10));
        EXPECT_EQ(*status, 1) << app.ending();
        EXPECT_EQ(readFile(errors), line);
        const std::string said = readFile(log);
        SCOPED_TRACE(said);
        EXPECT_EQ(said.find("Alert:"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(out / "main_screen.png"));
        if (c.personPlays) {
            const auto frames = Take::wholeTake(wav);
            ASSERT_TRUE(frames);
            EXPECT_GT(*frames, 2 * AppTake::kRate);
        } else {
            EXPECT_TRUE(std::filesystem::is_empty(out));
        }
    }
}
