/*
 * Holds the process-wide application object and its entry point. UIApplicationMain installs the
 * delegate and runs its launch hook. It then blocks in either a custom driver or the main run
 * loop, and finally sends the termination hook. Opening URLs and quitting the loop go through
 * replaceable functions, with built-in fallbacks when they are unset.
 */
#include "uikit/UIApplication.h"

#include <spawn.h>
#include <sys/wait.h>

#include "dispatch/Dispatch.h"
#include "foundation/RunLoop.h"

extern char** environ;

namespace {

// Starts `xdg-open <address>` without a shell and reaps it on a worker.
bool openOnDesktop(const URL& url) {
    std::string address = url.absoluteString();
    // Addresses with no scheme, and those starting with '-', are refused, so that xdg-open never
    // reads the address as an option.
    if (url.scheme().empty() || address.empty() || address[0] == '-') return false;
    char* argv[] = {const_cast<char*>("xdg-open"), address.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    // The child is reaped on a global queue, so it does not linger as a zombie and openURL never
    // waits for it.
    DispatchQueue::global().async([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    });
    return true;
}

}  // namespace

UIApplication& UIApplication::sharedApplication() {
    static UIApplication application;
    return application;
}

UIWindow* UIApplication::keyWindow() const {
    const auto delegate = delegate_.lock();
    return delegate && delegate->window ? delegate->window.get() : nullptr;
}

bool UIApplication::canOpenURL(const URL& url) const { return !url.scheme().empty(); }

void UIApplication::openURL(const URL& url, std::function<void(bool)> completion) {
    bool ok = opener_ ? opener_(url) : openOnDesktop(url);
    // The completion is posted to the main queue even when opening failed at once, so it never
    // runs inside openURL itself.
    if (completion) DispatchQueue::main().async([completion, ok] { completion(ok); });
}

void UIApplication::setURLOpener(URLOpener opener) { opener_ = std::move(opener); }

void UIApplication::terminate() {
    if (quitLoop_) quitLoop_();
    else RunLoop::main().stop();
}

void UIApplication::setMainLoopDriver(std::function<void()> run, std::function<void()> quit) {
    runLoop_ = std::move(run);
    quitLoop_ = std::move(quit);
}

// `delegate` lives at least as long as this frame does.
int UIApplicationMain(int, char**, std::shared_ptr<UIApplicationDelegate> delegate) {
    UIApplication& app = UIApplication::sharedApplication();
    app.setDelegate(delegate);
    // A false launch result returns 1 without running the loop or calling
    // applicationWillTerminate.
    if (delegate && !delegate->didFinishLaunchingWithOptions(app)) return 1;
    if (app.runLoop_) app.runLoop_();
    else RunLoop::main().run();
    if (delegate) delegate->applicationWillTerminate(app);
    return 0;
}
