#pragma once
// The desktop back end of the application.
//
// `DesktopShellInstall` opens the display and makes the desktop the back end of
// UIApplicationMain: the main run loop is pumped from the GLib main loop, web views load
// in WebKitGTK, the application's key window is shown in a desktop window when the loop
// starts, and `terminate` (or closing that window) ends it. Without a display it changes
// nothing and answers false, and the application runs headless.               [main]

bool DesktopShellInstall(int* argc, char*** argv);
