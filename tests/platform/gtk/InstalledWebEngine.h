#pragma once
// WebKitGTK as the web views' engine for the length of a scope.

#include "gtk/DesktopWebEngine.h"

struct InstalledWebEngine {
    InstalledWebEngine() { DesktopWebEngine::install(); }
    ~InstalledWebEngine() { DesktopWebEngine::uninstall(); }
    InstalledWebEngine(const InstalledWebEngine&) = delete;
    InstalledWebEngine& operator=(const InstalledWebEngine&) = delete;
};
