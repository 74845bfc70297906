// The whole editor, as a host gets it for a unit, in a desktop window at its default size
// and after a resize; skipped without a display.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <filesystem>

#include "dispatch/Dispatch.h"
#include "extension/interface/AudioUnitViewController.h"
#include "foundation/Print.h"
#include "gtk/DesktopMainLoop.h"
#include "gtk/DesktopWindow.h"
#include "support/DesktopDisplay.h"

namespace {

const AudioComponentDescription kPhaser{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0};

} // namespace

TEST(EditorWindow, ShowsTheWholeEditorAndFollowsAResize) {
    REQUIRE_DISPLAY();
    StdoutCapture quiet;
    AUAudioUnitPtr unit;
    NSErrorPtr error;
    AUAudioUnitFactoryEntry<AudioUnitViewController>(&kPhaser, &unit, &error,
                                                     [] { return AudioUnitViewController::instantiate(); });
    ASSERT_TRUE(unit);
    std::shared_ptr<AudioUnitViewController> editor;
    AUAudioUnitRequestViewController(unit, [&](AUViewControllerPtr c) {
        editor = std::dynamic_pointer_cast<AudioUnitViewController>(c);
    });
    DispatchQueue::main().drain();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->audioUnit(), unit);
    // Show the display controls, as a long press does.
    editor->contrastButton->setHidden(false);
    editor->freezeButton->setHidden(false);
    editor->brightnessSlider->setHidden(false);

    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 400));
    window->setRootViewController(editor);
    auto desktop = DesktopWindow::show(window, "Quolt Brin Phaser");
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return desktop->drawCount() > 0; }, 5));
    const CGRect fitted = editor->pluginView->frame();
    EXPECT_DOUBLE_EQ(fitted.size.width, 1024);
    EXPECT_DOUBLE_EQ(fitted.size.height, 400);
    std::filesystem::create_directories(QBP_PANEL_SNAPSHOTS);
    EXPECT_TRUE(desktop->writeScreenshot(std::string(QBP_PANEL_SNAPSHOTS) + "/editor-window-default.png"));

    gtk_window_resize(desktop->gtkWindow(), 800, 600);
    ASSERT_TRUE(DesktopMainLoop::iterateUntil(
        [&] { return editor->view()->bounds().size.width == 800 && editor->view()->bounds().size.height == 600; }, 5));
    const uint64_t before = desktop->drawCount();
    DesktopMainLoop::iterateUntil([&] { return desktop->drawCount() > before; }, 2);
    const CGRect resized = editor->pluginView->frame();
    EXPECT_DOUBLE_EQ(resized.origin.y, 143.75);
    EXPECT_DOUBLE_EQ(resized.size.width, 800);
    EXPECT_DOUBLE_EQ(resized.size.height, 312.5);
    EXPECT_DOUBLE_EQ(editor->mainView->frame().size.width, 800);
    EXPECT_TRUE(desktop->writeScreenshot(std::string(QBP_PANEL_SNAPSHOTS) + "/editor-window-resized.png"));
}
