/*
 * Checks that each spectral processor's process call makes no heap allocation once the processor
 * is built and set up. Allocations are counted only between starting and stopping the counter, so
 * construction and setup are excluded. The cases run in order on shared processor objects.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "ProcessorTestSupport.h"
#include "audio/ChromaticPitch.h"
#include "audio/CrossModulator.h"
#include "audio/PitchShifter.h"
#include "audio/SuperSpectro.h"
#include "foundation/Print.h"
#include "support/AllocationCounter.h"

namespace {

using namespace spectral_test;

TEST(SpectralProcessors, ProcessAllocatesNothing) {
    // Keeps anything the processors print out of the test output.
    StdoutCapture quiet;
    SPECTRO::ChromaticFilter filter(1024, 4, 8000);
    SPECTRO::ChromaticPitch pitch(1024, 4, 8000);
    SPECTRO::CrossModulator cross(1024, 4, 8000);
    SPECTRO::PitchShifter shifter(1024, 4, 8000);
    SPECTRO::SuperSpectro wavelets(1024, 4, 8000);
    filter.setChromaticFilterBand2(69, 0);
    pitch.setChromaticPitch(69, 1.5f, 1);
    shifter.setShift(1.5f);
    const std::vector<float> source = sines({440, 1760}, 8000, 4096);
    std::vector<float> a = source, b = source;
    struct Case {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"chromatic filter", [&] { filter.process(a.data(), 4096); }},
        {"chromatic pitch, mode 0", [&] { pitch.process(a.data(), 4096); }},
        {"chromatic pitch, mode 2",
         [&] {
             // setMode is inside the counted call, so switching mode must not allocate either.
             pitch.setMode(2);
             pitch.process(a.data(), 4096);
         }},
        {"cross-modulator", [&] { cross.process(a.data(), b.data(), 4096); }},
        {"pitch shifter", [&] { shifter.process(a.data(), 4096); }},
        {"wavelet resynthesiser", [&] { wavelets.process(a.data(), 4096); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both buffers are restored to the two sines before each case, so no processor is fed
        // another's output.
        a = source;
        b = source;
        startCountingAllocations();
        c.run();
        EXPECT_EQ(stopCountingAllocations(), 0);
    }
}

}  // namespace
