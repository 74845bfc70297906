#pragma once
// The storyboard "MainInterface": the editor's scene "AudioUnitViewController" (its initial
// scene) and the preset browser's scene, which the editor's segue "showPresets" presents.
//
// The editor's view tree: `pluginView` directly in the root view holds the backdrop
// `pluginFrame` and the panel `mainView`; the display controls (contrast and freeze
// buttons, brightness slider) and the info overlay lie above; the pan, pinch, double tap,
// tap and long press recognisers sit on the root view.                         [main]

#include "uikit/UIViewController.h"

inline constexpr const char* kMainInterfaceStoryboard = "MainInterface";
inline constexpr const char* kEditorScene = "AudioUnitViewController";

// Registers the scenes once; safe from any thread.
void registerMainInterfaceStoryboard();

// Makes the editor's view tree and connects it to `controller`, an AudioUnitViewController:
// outlets, actions, recognisers and the segue to the preset browser.
UIViewPtr buildEditorScene(UIViewController& controller);
