/*
 * Checks that a program whose own symbols the dynamic linker cannot find still gets a loaded
 * plug-in's controller-mapped parameter updates and log lines. After loading and allocating the
 * unit, it sets the companion parameter and takes what was printed so far. It then renders 256
 * frames carrying a controller event at frame 40 and a parameter event at frame 80, runs the main
 * queue, and checks both values and three printed lines.
 */
#include <gtest/gtest.h>

#include "support/TextLines.h"

#include <cstdlib>
#include <dlfcn.h>
#include <future>

#include "audiotoolbox/AudioComponent.h"
#include "dispatch/Dispatch.h"
#include "extension/unit/RenderHost.h"
#include "foundation/Print.h"

// Defined in the program with C linkage: dlsym finding it would mean the program exports its
// symbols.
extern "C" void unexportedHostProbe() {}

namespace {

const AudioComponentDescription kSearch{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(UnexportedHost, SeesControllerMappingParameterUpdatesAndTheLogLines) {
    // The program's own symbols are not visible to what it loads.
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "unexportedHostProbe"), nullptr);
    setenv("AU_COMPONENT_PATH", QBP_PLUGINS_FOLDER, 1);

    StdoutCapture capture;
    std::promise<AUAudioUnitPtr> delivered;
    AUAudioUnit::instantiateWithComponentDescription(
        kSearch, 0, [&](AUAudioUnitPtr unit, NSErrorPtr) { delivered.set_value(unit); });
    const auto unit = delivered.get_future().get();
    ASSERT_TRUE(unit);
    NSErrorPtr error;
    ASSERT_TRUE(unit->allocateRenderResources(&error));
    // Controller 13 drives the LFO rate (address 12) through its companion (address 24).
    unit->parameterTree()->parameterWithAddress(24)->setValue(13.0f);
    DispatchQueue::main().drain();
    // Takes what was printed so far, so the lines checked below come from the render and what it
    // queued.
    capture.take();

    const auto render = unit->internalRenderBlock();
    AudioTimeStamp stamp;
    StereoIO io(256);
    EventList events;
    // Status 0xB0 is 176, as in the expected trace line; controller 13 at its top value 127 is
    // expected to set address 12 to 1.0.
    events.midi(40, {0xB0, 13, 127});
    events.parameter(80, 9, 0.25f);
    ASSERT_EQ(render(nullptr, &stamp, 256, 0, io.output(), events.head(), io.pull()), noErr);
    // Runs what the render queued before the parameter values and printed lines are checked.
    DispatchQueue::main().drain();

    EXPECT_EQ(unit->parameterTree()->parameterWithAddress(12)->value(), 1.0f);
    EXPECT_EQ(unit->parameterTree()->parameterWithAddress(9)->value(), 0.25f);
    const auto lines = splitLines(capture.take());
    EXPECT_TRUE(contains(lines, "traceEvent() : 0? 0 - time:40 cable:0 MIDI = s:176 c:0 d1:13 d2:127 length: 3"));
    EXPECT_TRUE(contains(lines, "unit received parameter : address:9, value:0.250000"));
    EXPECT_TRUE(contains(lines, "unit received parameter : address:12, value:1.000000"));
}

}  // namespace
