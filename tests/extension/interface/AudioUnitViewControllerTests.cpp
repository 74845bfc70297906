/*
 * Exercises AudioUnitViewController on its own, without a host: a unit that cannot be made, a unit
 * made before the view loads, a unit made after it, and single parameters read and written by
 * address. Each test captures standard output and drains the main queue, because the connection of
 * unit and view runs as queued work whose diagnostic lines appear only after the drain. The
 * fixture's TearDown drains once more under its own capture, so work a test left queued prints
 * nothing into the next test.
 */
#include <gtest/gtest.h>

#include "support/TextLines.h"

#include "dispatch/Dispatch.h"
#include "extension/interface/AudioUnitViewController.h"
#include "foundation/Print.h"

namespace {

const AudioComponentDescription kPhaser{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0};

struct ControllerTest : testing::Test {
    std::shared_ptr<AudioUnitViewController> controller = std::make_shared<AudioUnitViewController>();
    // Runs whatever the test left on the main queue while output is swallowed, so no stray
    // diagnostics leak into later tests.
    void TearDown() override {
        StdoutCapture quiet;
        DispatchQueue::main().drain();
    }
};

}  // namespace

TEST_F(ControllerTest, FailingConstructionHandsTheErrorBackAndKeepsNothing) {
    StdoutCapture capture;
    NSErrorPtr error;
    // An all-zero description names no unit type, so creation fails with
    // kAudioComponentErr_UnsupportedType; the controller keeps no unit and queues no connection,
    // which is why nothing diagnostic appears after the drain.
    EXPECT_EQ(controller->createAudioUnit(AudioComponentDescription{}, &error), nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), kAudioComponentErr_UnsupportedType);
    EXPECT_EQ(controller->audioUnit(), nullptr);
    DispatchQueue::main().drain();
    EXPECT_EQ(capture.take().find("AU Diagnostics"), std::string::npos);
}

TEST_F(ControllerTest, FactoryBeforeTheViewLoadsKeepsTheUnitUnconnected) {
    StdoutCapture capture;
    NSErrorPtr error;
    auto unit = controller->createAudioUnit(kPhaser, &error);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit, controller->audioUnit());
    auto direct = splitLines(capture.take());
    // didSet prints at once, as the last direct line; the warning that the view is not loaded
    // arrives only after the drain.
    EXPECT_EQ(direct.back(), "AU Diagnostics: AUAudioUnit::didSet()");
    DispatchQueue::main().drain();
    const auto queued = splitLines(capture.take());
    EXPECT_NE(std::find(queued.begin(), queued.end(), "AU Diagnostics: WARNING: Plugin view is not loaded."),
              queued.end());
    // Loading the view afterwards does not start a connection for the unit made earlier: no
    // diagnostics follow.
    controller->loadViewIfNeeded();
    DispatchQueue::main().drain();
    EXPECT_EQ(capture.take().find("AU Diagnostics"), std::string::npos);
}

TEST_F(ControllerTest, ConnectionWalksAndPrintsTheWholeTree) {
    // The view is loaded first here, so the queued connection finds it and walks the tree.
    controller->loadViewIfNeeded();
    StdoutCapture capture;
    NSErrorPtr error;
    ASSERT_TRUE(controller->createAudioUnit(kPhaser, &error));
    capture.take();
    DispatchQueue::main().drain();
    const auto all = splitLines(capture.take());
    // Index of the first matching line, or all.size() when the line is absent; the ASSERT_LT and
    // EXPECT_NE checks rely on that.
    auto at = [&](const std::string& line) { return std::find(all.begin(), all.end(), line) - all.begin(); };
    const auto connect = at("AU Diagnostics: We are about to connect the audio unit to its view controller.");
    ASSERT_LT(connect, long(all.size()));
    EXPECT_EQ(all[connect + 1].rfind("Audio Unit's documents path is: ", 0), 0u);
    EXPECT_EQ(all[connect + 2].rfind("Audio Unit's resources path is: ", 0), 0u);
    EXPECT_EQ(all[connect + 3], "AU Diagnostics: Retriving parameters from the audio unit: ");
    EXPECT_EQ(all[connect + 4], "ExtensionViewController: Extracting at the parameter tree: ");
    // One header line per parameter found: the phaser's tree holds 29 parameters.
    EXPECT_EQ(std::count(all.begin(), all.end(), "\tExtensionViewController: Folllowing AU parameter was found... "),
              29);

    const auto block = at("\t- address:  7");
    const std::vector<std::string> expected{
        "\t- address:  7",
        "\t- displayName:  Phaser Depth",
        "\t- value:  0.33",
        "\t- options:  AudioUnitParameterOptions(rawValue: 3221225472)",
        "\t- The flag value includes the following flags... ",
        "\t - flag_IsReadable",
        "\t - flag_IsWritable",
        "\t- maxValue:  1.0",
        "\t- minValue:  0.0",
        "\t- unit: (type 0)  generic",
        "\t- unitName:  ",
        "\t- valueStrings:  []",
    };
    // Guards the slice below so a short log fails here instead of reading past the end.
    ASSERT_LE(block + long(expected.size()), long(all.size()));
    EXPECT_EQ(std::vector<std::string>(all.begin() + block, all.begin() + block + long(expected.size())), expected);
    // Two lines above each parameter's address line stands an empty line, separating the printed
    // entries.
    EXPECT_EQ(all[block - 2], "");
    EXPECT_NE(at("\t- unit: (type 1)  indexed"), long(all.size()));
    EXPECT_NE(at("\t- minValue:  -1.0"), long(all.size()));
}

TEST_F(ControllerTest, SingleParametersByAddress) {
    StdoutCapture capture;
    // With no unit yet, a read answers 0 and prints nothing.
    EXPECT_EQ(controller->getParameter(3), 0.0f);
    EXPECT_EQ(capture.take(), "");
    controller->loadViewIfNeeded();
    NSErrorPtr error;
    ASSERT_TRUE(controller->createAudioUnit(kPhaser, &error));
    DispatchQueue::main().drain();
    capture.take();
    controller->setParameter(7, 0.25f);
    EXPECT_EQ(controller->audioUnit()->getParameter(7), 0.25f);
    EXPECT_EQ(controller->getParameter(7), 0.25f);
    capture.take();
    // An address the tree lacks reads as 0; the read and the write each print the same error line
    // once.
    EXPECT_EQ(controller->getParameter(99), 0.0f);
    controller->setParameter(99, 1.0f);
    EXPECT_EQ(capture.take(),
              "AudioUnitViewController: ERROR: The parameter address 99 is not available.\n"
              "AudioUnitViewController: ERROR: The parameter address 99 is not available.\n");
}
