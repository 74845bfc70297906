#pragma once
// The storyboard "Main": the main screen (initial scene "ViewController") with its
// plug-in area and buttons, and the page "HelpViewController" that the segues
// "ShowHelp" and "ShowInfo" present.                                            [main]

#include "uikit/UIWindow.h"

inline constexpr double kMainWindowWidth = 1024;
inline constexpr double kMainWindowHeight = 768;
// The least size of the main window: the button bar's five buttons with room beside them
// for a shortened title, and the panel below the bar at that width. The plug-in's preset
// sheet (548 points at its narrowest, 132 high) fits within it too.
inline constexpr double kMainWindowMinimumWidth = 600;
inline constexpr double kMainWindowMinimumHeight = 300;
// The height of the button bar at the top of the main screen and of the pages.
inline constexpr double kMainBarHeight = 56;
// The greys of the main screen as whites from 0 (black) to 1: its ground, which the pages
// share, and the plug-in's area while no editor shows in it.
inline constexpr double kMainScreenWhite = 0.12;
inline constexpr double kPlugInAreaWhite = 0.2;

// Registers the scenes once.
void registerMainStoryboard();

// A window of the main size, never smaller than the minimum, whose root is the storyboard's first screen, made visible.
UIWindowPtr makeMainWindow();
