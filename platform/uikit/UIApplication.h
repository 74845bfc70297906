#pragma once
// The application: its delegate, its windows and the main loop.
//
// `UIApplicationMain` tells the delegate that launching finished and then runs the main run
// loop (timers and the main queue) until `terminate`. The application holds its delegate
// weakly; `UIApplicationMain` owns the one it is given until it returns. `openURL` hands an
// address to the desktop (`xdg-open`, started directly with the address as its only argument,
// never through a shell); a window back end or a test can replace the opener.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/URL.h"
#include "foundation/WeakDelegate.h"
#include "uikit/UIWindow.h"

class UIApplication;

class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(UIApplication& /*application*/) { return true; }
    virtual void applicationWillTerminate(UIApplication& /*application*/) {}
    std::shared_ptr<UIWindow> window;
};

class UIApplication {
public:
    using URLOpener = std::function<bool(const URL& url)>;
    static UIApplication& sharedApplication();

    // The delegate while it lives, else null.
    std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIApplicationDelegate>& delegate) { delegate_ = delegate; }
    // The delegate's window when it has one.
    UIWindow* keyWindow() const;

    // Completion with true when the desktop took the address; runs on the main queue.
    void openURL(const URL& url, std::function<void(bool success)> completion);
    bool canOpenURL(const URL& url) const;
    // Replaces the desktop opener (null restores it).
    void setURLOpener(URLOpener opener);

    // Ends `UIApplicationMain`'s loop after the current work item.
    void terminate();
    // A window back end that runs the main loop itself: `UIApplicationMain` calls `run`
    // in place of the run loop and `terminate` calls `quit`. Nulls restore the run loop.
    void setMainLoopDriver(std::function<void()> run, std::function<void()> quit);

private:
    friend int UIApplicationMain(int argc, char** argv, std::shared_ptr<UIApplicationDelegate> delegate);
    UIApplication() = default;
    WeakDelegate<UIApplicationDelegate> delegate_;
    URLOpener opener_;
    std::function<void()> runLoop_, quitLoop_;
};

// Runs the application: the delegate's launch, then the main run loop until `terminate`;
// returns the exit status.                                                        [main]
int UIApplicationMain(int argc, char** argv, std::shared_ptr<UIApplicationDelegate> delegate);
