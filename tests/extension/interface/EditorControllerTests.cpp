// The editor controller of the extension's scene: connection, layout and gestures, display
// controls, and the preset dialogs over a temporary Documents folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/TextLines.h"

#include "dispatch/Dispatch.h"
#include "extension/interface/AudioUnitViewController.h"
#include "foundation/FileManager.h"
#include "foundation/Print.h"
#include "presets/browser/FileTableViewPresets.h"
#include "uikit/UIWindowDrawing.h"

namespace {

const AudioComponentDescription kPhaser{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0};

// Recognisers whose state a test sets, as the touches would.
template <class Base>
struct Driven : Base {
    // this-> is needed because Base is a dependent base class; the wrapper lets a test set the
    // recogniser's state directly, as touches would.
    void to(UIGestureRecognizerState state) { this->setState(state); }
};

// The first user-domain Documents URL; the preset dialogs and browser read and write under it, so
// tests share it across controllers.
std::filesystem::path documents() {
    return FileManager::defaultManager()->urls(NSSearchPathDirectory::documentDirectory, userDomainMask).front().path();
}

struct Editor : testing::Test {
    // Made through instantiate, as a host would get it, and its view is loaded in SetUp before any
    // unit is connected.
    std::shared_ptr<AudioUnitViewController> controller = AudioUnitViewController::instantiate();
    // Captures standard output for the whole test; tests call take() to discard or read what was
    // printed so far.
    StdoutCapture capture;

    void SetUp() override {
        // Removes any Presets folder left by an earlier test, so name proposals and browser
        // listings start from an empty user set.
        std::filesystem::remove_all(documents() / "Presets");
        controller->loadViewIfNeeded();
    }
    void TearDown() override { DispatchQueue::main().drain(); }

    // Creation queues the connection on the main queue; the drain runs it, so the parameters have
    // reached the panel when this returns.
    void connectUnit() {
        NSErrorPtr error;
        ASSERT_TRUE(controller->createAudioUnit(kPhaser, &error));
        DispatchQueue::main().drain();
    }
    void layout(CGFloat w, CGFloat h) {
        controller->view()->setFrame(CGRectMake(0, 0, w, h));
        // Setting the frame alone does not place the panel; the layout callback computes the panel
        // frame from the new view size.
        controller->viewDidLayoutSubviews();
    }
    CGRect panelFrame() { return controller->pluginView->frame(); }
    std::shared_ptr<UIAlertController> shownAlert() {
        return std::dynamic_pointer_cast<UIAlertController>(controller->presentedViewController());
    }
};

// Compares component by component so a failure names the coordinate that is off.
void expectFrame(CGRect actual, CGRect expected) {
    EXPECT_DOUBLE_EQ(actual.origin.x, expected.origin.x);
    EXPECT_DOUBLE_EQ(actual.origin.y, expected.origin.y);
    EXPECT_DOUBLE_EQ(actual.size.width, expected.size.width);
    EXPECT_DOUBLE_EQ(actual.size.height, expected.size.height);
}

}  // namespace

TEST_F(Editor, ConnectionEndsWithTheObserverAndPushesEveryParameterInTreeOrder) {
    capture.take();
    connectUnit();
    const auto lines = splitLines(capture.take());
    const auto connected =
        std::find(lines.begin(), lines.end(), "AU Diagnostics: Connected parameters to the plugins interface.");
    ASSERT_NE(connected, lines.end());
    std::vector<std::string> pushed;
    // Only pushes after the "Connected" line count, so the 29 lines prove the whole tree was sent
    // once, after the connection, from address 0 to 28.
    for (auto it = connected + 1; it != lines.end(); ++it)
        if (it->rfind("editor received parameter : address: ", 0) == 0) pushed.push_back(*it);
    ASSERT_EQ(pushed.size(), 29u);
    EXPECT_EQ(pushed.front().rfind("editor received parameter : address: 0, value: ", 0), 0u);
    EXPECT_EQ(pushed.back().rfind("editor received parameter : address: 28, value: ", 0), 0u);
    // Option code 0 moved the slider to the unit's display contrast.
    EXPECT_FLOAT_EQ(controller->brightnessSlider->value(),
                    controller->audioUnit()->parameterTree()->parameterWithAddress(0)->value());

    // A panel edit reaches the unit and comes back through the observer.
    controller->onQuoltBrinPhaserViewParameter(7, 0.25f);
    // The panel edit sets the tree value at once; the echo through the observer comes only after
    // the drain.
    EXPECT_FLOAT_EQ(controller->audioUnit()->parameterTree()->parameterWithAddress(7)->value(), 0.25f);
    capture.take();
    DispatchQueue::main().drain();
    const auto back = splitLines(capture.take());
    EXPECT_NE(std::find(back.begin(), back.end(), "editor received parameter : address: 7, value: 0.25"), back.end());
}

TEST_F(Editor, LayoutFitsThePanelToAnyViewSize) {
    struct Case {
        CGFloat w, h;
        bool fitToHeight;
        CGRect frame;
    };
    // The panel's natural size is 1024 x 400. Fitting to width on 800 x 600 gives height 800 x 400
    // / 1024 = 312.5, centred at y = (600 - 312.5) / 2 = 143.75; fitting to height gives width 600
    // x 1024 / 400 = 1536, centred at x = (800 - 1536) / 2 = -368. In these cases a view no wider
    // than tall (300 x 500, 500 x 500) is fitted to width even with fitToHeight set.
    const Case cases[] = {
        {1024, 400, false, {{0, 0}, {1024, 400}}},           {1024, 400, true, {{0, 0}, {1024, 400}}},
        {800, 600, false, {{0, 143.75}, {800, 312.5}}},      {800, 600, true, {{-368, 0}, {1536, 600}}},
        {2000, 400, false, {{0, -190.625}, {2000, 781.25}}}, {2000, 400, true, {{488, 0}, {1024, 400}}},
        {300, 500, true, {{0, 191.40625}, {300, 117.1875}}}, {500, 500, true, {{0, 152.34375}, {500, 195.3125}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " fitToHeight " << c.fitToHeight);
        controller->fitToHeight = c.fitToHeight;
        layout(c.w, c.h);
        expectFrame(panelFrame(), c.frame);
        // The backdrop and the panel follow the holding view.
        controller->pluginView->layoutIfNeeded();
        expectFrame(controller->mainView->frame(), {{0, 0}, c.frame.size});
    }
}

TEST_F(Editor, PinchZoomsAboutTheCentreWithinItsWidthBounds) {
    layout(1024, 400);
    Driven<UIPinchGestureRecognizer> pinch;
    pinch.to(UIGestureRecognizerState::began);
    controller->onPinchGesture(pinch);
    EXPECT_TRUE(controller->autoLayoutLocked());
    // Each scale applies to the frame at the gesture's start, about the centre (512, 200) of the
    // 1024 x 400 panel: 0.5 gives 512 x 200 at (256, 100), not a second halving after 0.125.
    // Widths are held between 128 and 2048, so 0.1 stays at 0.125 and 2.01 stays at 2.0.
    const std::pair<CGFloat, CGRect> steps[] = {
        {0.5, {{256, 100}, {512, 200}}},    {0.125, {{448, 175}, {128, 50}}},    {0.1, {{448, 175}, {128, 50}}},
        {2.0, {{-512, -200}, {2048, 800}}}, {2.01, {{-512, -200}, {2048, 800}}},
    };
    for (const auto& [scale, frame] : steps) {
        SCOPED_TRACE(scale);
        pinch.setScale(scale);
        pinch.to(UIGestureRecognizerState::changed);
        controller->onPinchGesture(pinch);
        expectFrame(panelFrame(), frame);
    }
    // A layout pass during the gesture leaves the panel alone; the end releases it.
    controller->viewDidLayoutSubviews();
    // While the pinch holds the auto-layout lock, a layout pass does not refit the panel.
    expectFrame(panelFrame(), {{-512, -200}, {2048, 800}});
    pinch.to(UIGestureRecognizerState::ended);
    controller->onPinchGesture(pinch);
    EXPECT_FALSE(controller->autoLayoutLocked());
    // After the end the lock is released, so the next layout pass refits the panel to the 1024 x
    // 400 view.
    controller->viewDidLayoutSubviews();
    expectFrame(panelFrame(), {{0, 0}, {1024, 400}});
}

TEST_F(Editor, PanMovesUnlessLockedOrFrozenAndDoubleTapRefits) {
    layout(1024, 400);
    // Held by a shared pointer because the view takes shared ownership of recognisers added to it.
    auto pan = std::make_shared<Driven<UIPanGestureRecognizer>>();
    controller->view()->addGestureRecognizer(pan);
    // One full pan: the translation is set between began and changed, and the change moves the
    // panel by that amount.
    auto drag = [&](CGPoint by) {
        pan->to(UIGestureRecognizerState::began);
        controller->onPanGesture(*pan);
        pan->setTranslation(by, controller->view().get());
        pan->to(UIGestureRecognizerState::changed);
        controller->onPanGesture(*pan);
        pan->to(UIGestureRecognizerState::ended);
        controller->onPanGesture(*pan);
    };
    // With touches locked, a pan leaves the panel where it is.
    controller->touchesLocked = true;
    drag({30, 40});
    expectFrame(panelFrame(), {{0, 0}, {1024, 400}});

    controller->touchesLocked = false;
    drag({30, 40});
    expectFrame(panelFrame(), {{30, 40}, {1024, 400}});
    EXPECT_FALSE(controller->autoLayoutLocked());

    // Freezing clears isSizeable and shows the button at full alpha; a frozen panel ignores pans
    // as well.
    controller->onFreezeButton(*controller->freezeButton);
    EXPECT_FALSE(controller->isSizeable);
    EXPECT_DOUBLE_EQ(controller->freezeButton->alpha(), 1.0);
    drag({100, 100});
    expectFrame(panelFrame(), {{30, 40}, {1024, 400}});

    // A double tap refits the panel even while frozen; the second freeze press toggles back to
    // sizeable and alpha 0.5.
    Driven<UITapGestureRecognizer> doubleTap;
    controller->onDoubleTapGesture(doubleTap);
    expectFrame(panelFrame(), {{0, 0}, {1024, 400}});
    controller->onFreezeButton(*controller->freezeButton);
    EXPECT_TRUE(controller->isSizeable);
    EXPECT_DOUBLE_EQ(controller->freezeButton->alpha(), 0.5);
}

TEST_F(Editor, DisplayControlsShowHideAndSetTheContrast) {
    connectUnit();
    Driven<UILongPressGestureRecognizer> press;
    press.to(UIGestureRecognizerState::began);
    // The long press's began state shows both display buttons and locks touches, so pans cannot
    // move the panel while they are shown.
    controller->onlongPressGesture(press);
    EXPECT_FALSE(controller->contrastButton->isHidden());
    EXPECT_FALSE(controller->freezeButton->isHidden());
    EXPECT_TRUE(controller->touchesLocked);

    controller->onContrastButton(*controller->contrastButton);
    EXPECT_FALSE(controller->brightnessSlider->isHidden());
    EXPECT_DOUBLE_EQ(controller->contrastButton->alpha(), 1.0);

    controller->brightnessSlider->setValue(0.8f);
    controller->onBrightnessSlider(*controller->brightnessSlider);
    EXPECT_FLOAT_EQ(controller->pluginFrame->contrast, 0.8f);
    EXPECT_FLOAT_EQ(controller->audioUnit()->parameterTree()->parameterWithAddress(0)->value(), 0.8f);
    // A value from the unit reaches the slider, not the backdrop.
    controller->audioUnit()->setParameter(0, 0.3f);
    // The slider follows the unit's parameter 0 through the observer, but the backdrop's contrast
    // keeps the value last set from the slider.
    DispatchQueue::main().drain();
    EXPECT_FLOAT_EQ(controller->brightnessSlider->value(), 0.3f);
    EXPECT_FLOAT_EQ(controller->pluginFrame->contrast, 0.8f);

    // The show or hide happens on began; ended does nothing, so the second began is what hides
    // buttons and slider and unlocks touches.
    press.to(UIGestureRecognizerState::ended);
    controller->onlongPressGesture(press);
    press.to(UIGestureRecognizerState::began);
    controller->onlongPressGesture(press);
    EXPECT_TRUE(controller->contrastButton->isHidden());
    EXPECT_TRUE(controller->freezeButton->isHidden());
    EXPECT_TRUE(controller->brightnessSlider->isHidden());
    EXPECT_FALSE(controller->touchesLocked);
}

TEST_F(Editor, DisplayButtonsShownByTheLongPressCarryReadableTitles) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 400));
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    Driven<UILongPressGestureRecognizer> press;
    press.to(UIGestureRecognizerState::began);
    controller->onlongPressGesture(press);
    // Draws the window, so the pixels of each button can be read back.
    const auto snapshot = UIWindowSnapshot(*window);
    for (const auto& [button, title] : {std::pair{controller->contrastButton.get(), "Contrast"},
                                        std::pair{controller->freezeButton.get(), "Freeze"}}) {
        SCOPED_TRACE(title);
        EXPECT_EQ(button->currentTitle(), title);
        // The title stands out from the button's face: light strokes on a dark ground.
        const CGRect r = button->convertRectToView(button->bounds(), window.get());
        // Tracks the darkest and lightest luma inside the button; a wide spread means readable
        // strokes, while a blank face gives nearly one value.
        int darkest = 255, lightest = 0;
        // Two pixels are left out at each edge, so the button's border does not count as title.
        for (int y = int(CGRectGetMinY(r)) + 2; y < int(CGRectGetMaxY(r)) - 2; ++y)
            for (int x = int(CGRectGetMinX(r)) + 2; x < int(CGRectGetMaxX(r)) - 2; ++x) {
                const CGPixel p = snapshot->pixelAt(x, y);
                // Integer weights of 3, 6 and 1 tenths approximate luma on the 0 to 255 scale.
                const int luma = (p.red * 3 + p.green * 6 + p.blue) / 10;
                darkest = std::min(darkest, luma);
                lightest = std::max(lightest, luma);
            }
        // A spread over 80 out of 255 is taken to show title strokes set off against the face.
        EXPECT_GT(lightest - darkest, 80);
    }
}

TEST_F(Editor, NameProposalSkipsTakenUserPresets) {
    // With no user presets the proposal is the name itself and no warning is printed.
    EXPECT_EQ(controller->testForPresetName("New Preset"), "New Preset");
    std::filesystem::create_directories(documents() / "Presets/User");
    std::ofstream(documents() / "Presets/User/New Preset.aupreset") << "x";
    std::ofstream(documents() / "Presets/User/New Preset (1).aupreset") << "x";
    capture.take();
    // "New Preset" and "New Preset (1)" are taken, so the count goes on to (2); the warning about
    // the taken name prints only after the drain.
    EXPECT_EQ(controller->testForPresetName("New Preset"), "New Preset (2)");
    DispatchQueue::main().drain();
    EXPECT_EQ(capture.take(),
              "AudioUnitViewController::testForPresetName() : WARNING: The destination for preset 'New Preset' file "
              "already exists.\n");
}

TEST_F(Editor, SaveDialogRefusesTakenAndUnsafeNamesAndCancels) {
    connectUnit();
    const auto user = documents() / "Presets/User";
    std::filesystem::create_directories(user);
    std::ofstream(user / "Taken.aupreset") << "x";

    // The refusal says why; "INVALID NAME" reads "The file name <why>, please use another file name."
    struct Case {
        std::string typed, caption, why;
    };
    // 246 bytes plus the 9 bytes of ".aupreset" make 255, the longest name accepted; one byte more
    // is refused.
    const std::string longest(246, 'n');
    for (const Case& c :
         {Case{"Taken", "FILE EXISTS", ""}, Case{"", "INVALID NAME", "is empty"},
          Case{"   ", "INVALID NAME", "is made only of blanks or invisible characters"},
          Case{"\u00A0\u00A0", "INVALID NAME", "is made only of blanks or invisible characters"},
          Case{"\u3000 \u2009", "INVALID NAME", "is made only of blanks or invisible characters"},
          Case{"../escape", "INVALID NAME", "contains \"/\""}, Case{".hidden", "INVALID NAME", "starts with \".\""},
          Case{std::string("a\0b", 3), "INVALID NAME", "contains a control character"},
          Case{"Line\nBreak", "INVALID NAME", "contains a control character"},
          Case{"My \xFF\xFE Sweep", "INVALID NAME", "is not UTF-8 text"},
          Case{longest + "n", "INVALID NAME", "is longer than 246 bytes"}}) {
        SCOPED_TRACE(c.why);
        // Opens the name dialog; the typed text is put in its field below, and OK leads to a
        // second alert, queued, that refuses the name.
        controller->alertFileName("preset", c.typed);
        auto dialog = shownAlert();
        ASSERT_TRUE(dialog);
        dialog->textFields().front()->setText(c.typed);
        dialog->triggerActionWithTitle("OK");
        DispatchQueue::main().drain();
        auto refused = shownAlert();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->title, c.caption);
        if (!c.why.empty()) {
            EXPECT_EQ(refused->message(), "The file name " + c.why + ", please use another file name.");
        }
        // Its only answer is OK, and Escape gives it too.
        capture.take();
        // Escape dismisses the refusal as OK does, printing the acceptance line.
        refused->pressesBegan({UIPress{{UIKeyboardHIDUsage::keyboardEscape, ""}}}, nullptr);
        DispatchQueue::main().drain();
        EXPECT_EQ(shownAlert(), nullptr);
        EXPECT_EQ(capture.take(), "Alert was accepted.\n");
    }
    // The "../escape" case wrote nothing outside the user folder.
    EXPECT_FALSE(std::filesystem::exists(documents() / "escape.aupreset"));
    // The user folder still holds only Taken.aupreset, so no refused name left a file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(user), {}), 1);

    // The longest name a file name holds with its extension is saved.
    controller->alertFileName("preset", longest);
    // The name proposed for the dialog is accepted as it stands when OK is pressed.
    ASSERT_TRUE(shownAlert());
    shownAlert()->triggerActionWithTitle("OK");
    DispatchQueue::main().drain();
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(user / (longest + ".aupreset")));

    capture.take();
    // The save action proposes "New Preset", which is free again after the Presets folder was
    // cleared in SetUp.
    controller->onPresetFileSave();
    auto dialog = shownAlert();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title, "File name");
    EXPECT_EQ(dialog->message(), "Please enter the file name for the current file: ");
    EXPECT_EQ(dialog->textFields().front()->text(), "New Preset");
    dialog->triggerActionWithTitle("Cancel");
    DispatchQueue::main().drain();
    EXPECT_NE(capture.take().find("Save action was canceled.\n"), std::string::npos);
    // Cancel prints its line and writes no file.
    EXPECT_FALSE(std::filesystem::exists(user / "New Preset.aupreset"));
}

// A save the unit cannot make is reported in an alert that says why, and leaves no file.
TEST_F(Editor, ASaveTheUnitRefusesShowsWhy) {
    // Each case puts an ordinary file where a folder is needed, so the unit's save fails at a
    // different step.
    connectUnit();
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string message;
    };
    const auto presets = documents() / "Presets";
    const Case cases[] = {
        {"no folder for user presets", [&] { std::ofstream(presets) << "a file where the folder belongs"; },
         "The folder for user presets could not be created."},
        {"the preset cannot be written",
         [&] {
             std::filesystem::create_directories(presets);
             std::ofstream(presets / "User") << "a file where the folder belongs";
         },
         "The file \u201cMine.aupreset\u201d couldn\u2019t be saved: Not a directory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the last case left, so each case starts from its own spoilt state.
        std::filesystem::remove_all(presets);
        c.spoil();
        controller->alertFileName("preset", "Mine");
        ASSERT_TRUE(shownAlert());
        shownAlert()->triggerActionWithTitle("OK");
        DispatchQueue::main().drain();
        auto refused = shownAlert();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->title, "SAVE FAILED");
        EXPECT_EQ(refused->message(), c.message);
        // is_regular_file is used because the path may not even be reachable once User is a file.
        EXPECT_FALSE(std::filesystem::is_regular_file(presets / "User/Mine.aupreset"));
        refused->triggerActionWithTitle("OK");
        DispatchQueue::main().drain();
    }
}

// Saves through the browser and the dialog, then loads in a second controller that shares the
// Documents folder.
TEST_F(Editor, PresetSavedThroughTheDialogLoadsThroughTheBrowserIntoASecondUnit) {
    connectUnit();
    controller->audioUnit()->setParameter(7, 0.625f);

    // The browser's Save button, then the dialog with the proposed name cleared.
    controller->onQuoltBrinPhaserViewOption(1000, 1.0f);
    // Option code 1000 from the panel presents the preset browser.
    auto browser = std::dynamic_pointer_cast<FileViewControllerPresets>(controller->presentedViewController());
    ASSERT_TRUE(browser);
    // The browser's Save button dismisses the browser at once; the name dialog is shown only after
    // the drain.
    browser->buttonSave->sendActionsForControlEvents(UIControl::touchUpInside);
    EXPECT_EQ(controller->presentedViewController(), nullptr);
    DispatchQueue::main().drain();
    auto dialog = shownAlert();
    ASSERT_TRUE(dialog);
    // An emptied field falls back to the proposed name, so the file is "New Preset.aupreset".
    dialog->textFields().front()->setText("");
    dialog->triggerActionWithTitle("OK");
    DispatchQueue::main().drain();
    ASSERT_TRUE(std::filesystem::exists(documents() / "Presets/User/New Preset.aupreset"));

    // A second controller with its own unit reads the same Documents folder, so the file written
    // above is its only user preset.
    auto second = AudioUnitViewController::instantiate();
    second->loadViewIfNeeded();
    NSErrorPtr error;
    ASSERT_TRUE(second->createAudioUnit(kPhaser, &error));
    DispatchQueue::main().drain();
    second->onQuoltBrinPhaserViewOption(1000, 1.0f);
    auto secondBrowser = std::dynamic_pointer_cast<FileViewControllerPresets>(second->presentedViewController());
    ASSERT_TRUE(secondBrowser);
    // Switches the browser to the user set before the table is read.
    secondBrowser->buttonUser->sendActionsForControlEvents(UIControl::touchUpInside);
    auto& table = *secondBrowser->fileTableViewPresets;
    ASSERT_EQ(table.numberOfRowsInSection(table, 0), 1);
    // Choosing a row dismisses the browser; the preset's values reach the unit after the drain.
    table.didSelectRowAtIndexPath(table, NSIndexPath::indexPathForRow(0, 0));
    EXPECT_EQ(second->presentedViewController(), nullptr);
    DispatchQueue::main().drain();
    EXPECT_FLOAT_EQ(second->audioUnit()->parameterTree()->parameterWithAddress(7)->value(), 0.625f);
}

// A preset saved under a name of blanks before such names were refused is listed by the
// browser, loads when chosen and can be deleted.
TEST_F(Editor, PresetFileUnderABlankNameLoadsAndDeletesThroughTheBrowser) {
    // The file is made directly, as the save dialog now refuses a name made only of blanks.
    connectUnit();
    const auto file = documents() / "Presets/User/\u00A0\u3000 .aupreset";
    std::filesystem::create_directories(file.parent_path());
    // A fixture preset is copied so the load sets depth to a known value, 0.9.
    std::filesystem::copy_file(std::filesystem::path(QBP_FIXTURES) / "unit/Presets/Deep Sweep.aupreset", file);
    // The browser on the user set; null when it did not open.
    auto openUserSet = [&]() -> std::shared_ptr<FileViewControllerPresets> {
        controller->onQuoltBrinPhaserViewOption(1000, 1.0f);
        auto browser = std::dynamic_pointer_cast<FileViewControllerPresets>(controller->presentedViewController());
        if (browser) browser->buttonUser->sendActionsForControlEvents(UIControl::touchUpInside);
        return browser;
    };
    // The browser on the user set lists the one blank-named file.
    auto browser = openUserSet();
    ASSERT_TRUE(browser);
    auto* table = browser->fileTableViewPresets.get().get();
    ASSERT_EQ(table->numberOfRowsInSection(*table, 0), 1);
    table->didSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, 0));
    DispatchQueue::main().drain();
    EXPECT_FLOAT_EQ(controller->audioUnit()->parameterTree()->parameterWithAddress(7)->value(), 0.9f);

    // Choosing a row closed the browser, so it is opened again for the delete.
    browser = openUserSet();
    ASSERT_TRUE(browser);
    table = browser->fileTableViewPresets.get().get();
    ASSERT_EQ(table->numberOfRowsInSection(*table, 0), 1);
    // A delete from the table asks first; the confirmation is presented by the browser, not the
    // controller.
    table->commitEditingStyle(*table, UITableViewCellEditingStyle::deleteStyle, NSIndexPath::indexPathForRow(0, 0));
    auto confirm = std::dynamic_pointer_cast<UIAlertController>(browser->presentedViewController());
    ASSERT_TRUE(confirm);
    confirm->triggerActionWithTitle("OK");
    DispatchQueue::main().drain();
    // After OK and the drain the file is gone and the table shows no rows.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(table->numberOfRowsInSection(*table, 0), 0);
}

TEST_F(Editor, FilePickerPrintsWhatWasPickedInEitherFormAndACancel) {
    const URL a = URL::fileURLWithPath("/nowhere/a.aupreset"), b = URL::fileURLWithPath("/nowhere/b.aupreset");
    controller->openFilePicker();
    auto picker = std::dynamic_pointer_cast<UIDocumentPickerViewController>(controller->presentedViewController());
    ASSERT_TRUE(picker);
    DispatchQueue::main().drain();
    capture.take();
    // Picking several documents prints them as one bracketed list.
    picker->pickDocumentsAtURLs({a, b});
    DispatchQueue::main().drain();
    // The single-URL callback is called directly; the expected output shows it giving both a plain
    // line and a one-entry list line.
    controller->documentPickerDidPickDocumentAtURL(*picker, a);
    controller->openFilePicker();
    auto second = std::dynamic_pointer_cast<UIDocumentPickerViewController>(controller->presentedViewController());
    ASSERT_TRUE(second);
    // Cancel on a second picker prints the cancel line; all four lines appear once the queue has
    // drained.
    second->cancel();
    DispatchQueue::main().drain();
    EXPECT_EQ(capture.take(),
              "documentPicker: [file:///nowhere/a.aupreset, file:///nowhere/b.aupreset]\n"
              "documentPicker: file:///nowhere/a.aupreset\n"
              "documentPicker: [file:///nowhere/a.aupreset]\n"
              "The document picker was canceled.\n");
}

TEST_F(Editor, VisibilityLooksAtWindowHiddenFlagsAndSuperviewBounds) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 300));
    auto inside = std::make_shared<UIView>(CGRectMake(10, 10, 50, 50));
    auto outside = std::make_shared<UIView>(CGRectMake(500, 10, 50, 50));
    auto hidden = std::make_shared<UIView>(CGRectMake(10, 10, 50, 50));
    hidden->setHidden(true);
    auto loose = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    for (const auto& v : {inside, outside, hidden}) window->addSubview(v);
    // A view inside its superview's bounds counts as visible; outside them or hidden, it does not.
    EXPECT_TRUE(controller->isViewVisible(*inside));
    EXPECT_FALSE(controller->isViewVisible(*outside));
    EXPECT_FALSE(controller->isViewVisible(*hidden));
    // A view with no superview is not visible.
    EXPECT_FALSE(controller->isViewVisible(*loose));
    // Hiding the window does not change the answer for a view inside its bounds.
    window->setHidden(true);
    EXPECT_TRUE(controller->isViewVisible(*inside));
}

// Weak pointers check that editor, browser and unit are all released once the host's references
// go, with the browser open or not.
TEST(EditorLifetime, AnEditorDroppedWithOrWithoutItsPresetBrowserOpenGoes) {
    for (const bool browserOpen : {false, true}) {
        SCOPED_TRACE(browserOpen ? "browser open" : "browser closed");
        StdoutCapture quiet;
        std::weak_ptr<AudioUnitViewController> editor;
        std::weak_ptr<UIViewController> browser;
        std::weak_ptr<AUAudioUnit> unitItself;
        {
            AUAudioUnitPtr unit;
            NSErrorPtr error;
            // The unit comes from the factory entry with a controller made by instantiate, as a
            // host would load it.
            AUAudioUnitFactoryEntry<AudioUnitViewController>(&kPhaser, &unit, &error,
                                                             [] { return AudioUnitViewController::instantiate(); });
            ASSERT_TRUE(unit);
            // Watches the unit object itself, so a reference kept anywhere in the editor shows up
            // as a live unit.
            unitItself = unit->weak_from_this();
            // As a host gets it: asked for, its view loaded by the request.
            std::shared_ptr<AudioUnitViewController> controller;
            AUAudioUnitRequestViewController(unit, [&](AUViewControllerPtr c) {
                controller = std::dynamic_pointer_cast<AudioUnitViewController>(c);
            });
            // The request answers on the main queue; the drain delivers the controller and loads
            // its view.
            DispatchQueue::main().drain();
            ASSERT_TRUE(controller);
            editor = controller;
            if (browserOpen) {
                controller->onQuoltBrinPhaserViewOption(1000, 1.0f);
                ASSERT_TRUE(
                    std::dynamic_pointer_cast<FileViewControllerPresets>(controller->presentedViewController()));
                browser = controller->presentedViewController();
            }
            // Work queued while the references were alive runs before they go out of scope.
            DispatchQueue::main().drain();
        }
        // The final drain runs blocks queued during teardown, so anything they hold is released
        // before the expiry checks.
        DispatchQueue::main().drain();
        EXPECT_TRUE(editor.expired());
        EXPECT_TRUE(browser.expired());
        EXPECT_TRUE(unitItself.expired());
    }
}

TEST_F(Editor, SlowDragWithPausesMovesOnlyTheKnobAndKeepsItsValue) {
    // A manual clock makes each pause exactly as long as the list says, so the drag's timing does
    // not depend on the machine.
    auto clock = std::make_shared<ManualClock>();
    RunLoop::main().setClock(clock);
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 400));
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    UIWindowSnapshot(*window);  // the panel's touch areas come from its drawing
    for (bool buttonsShown : {false, true}) {
        SCOPED_TRACE(buttonsShown ? "display buttons shown" : "display buttons hidden");
        // Runs the drag once with the display buttons hidden and once shown, to check that shown
        // buttons do not take over the drag.
        controller->contrastButton->setHidden(!buttonsShown);
        controller->freezeButton->setHidden(!buttonsShown);
        // The panel's base object holds the knob values; depth starts at 0.3 so a rise shows.
        auto& base = *controller->mainView->baseClass();
        base.valueDepth = 0.3;
        const CGRect before = panelFrame();
        // On the depth knob: 6 points up in the first half second, a pause, 14 more, a pause.
        window->sendTouches({{1, UITouchPhase::began, {123, 224}}});
        for (auto [after, y] : std::vector<std::pair<double, CGFloat>>{
                 {0.25, 221}, {0.25, 218}, {0.6, 218}, {0.1, 210}, {0.1, 204}, {0.6, 204}}) {
            // Time advances before each move, so the 0.6 second stretches are pauses at a steady
            // point, longer than the 0.25 second steps.
            RunLoop::main().advance(after);
            window->sendTouches({{1, UITouchPhase::moved, {123, y}}});
        }
        // The value at the last move; lifting the finger must leave it unchanged.
        const CGFloat held = base.valueDepth;
        window->sendTouches({{1, UITouchPhase::ended, {123, 204}}});
        EXPECT_GT(held, 0.3);
        EXPECT_DOUBLE_EQ(base.valueDepth, held);
        // The drag moved the knob only: the panel did not pan.
        expectFrame(panelFrame(), before);
        // Though the finger paused, no long press toggled the display buttons or locked touches.
        EXPECT_EQ(controller->contrastButton->isHidden(), !buttonsShown);
        EXPECT_FALSE(controller->touchesLocked);
        // One second passes before the next round, so its first touch is not taken as part of this
        // drag.
        RunLoop::main().advance(1);
    }
    // The system clock comes back so later tests run on real time.
    RunLoop::main().setClock(std::make_shared<SystemClock>());
}
