#pragma once
// The storyboard "Main": the main screen (initial scene "ViewController") with its
// plug-in area and buttons, and the page "HelpViewController" that the segues
// "ShowHelp" and "ShowInfo" present.                                            [main]

#include "uikit/UIWindow.h"

inline constexpr double kMainWindowWidth = 1024;
inline constexpr double kMainWindowHeight = 768;

// Registers the scenes once.
void registerMainStoryboard();

// A window of the main size whose root is the storyboard's first screen, made visible.
UIWindowPtr makeMainWindow();
