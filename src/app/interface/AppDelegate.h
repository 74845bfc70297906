#pragma once
// The application delegate: nothing to do at launch or on the way out; the window and
// the first screen come from the storyboard "Main" (MainStoryboard.h).         [main]

#include "uikit/UIApplication.h"

class AppDelegate : public UIApplicationDelegate {
public:
    bool didFinishLaunchingWithOptions(UIApplication&) override { return true; }
    void applicationWillResignActive(UIApplication&) {}
    void applicationDidEnterBackground(UIApplication&) {}
    void applicationWillEnterForeground(UIApplication&) {}
    void applicationDidBecomeActive(UIApplication&) {}
    void applicationWillTerminate(UIApplication&) override {}
};
