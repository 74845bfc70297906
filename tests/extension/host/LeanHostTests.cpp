/*
 * Loads the plug-in asynchronously from the build's plug-in folder, waits for the unit, allocates
 * its render resources and renders one 512-frame buffer, then runs the main queue. It then reads
 * the process's memory map and expects none of the listed media, sound-server, synthesizer or
 * download libraries, while the plug-in's own library must be there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <string>

#include "audiotoolbox/AudioComponent.h"
#include "dispatch/Dispatch.h"
#include "extension/unit/RenderHost.h"
#include "foundation/Print.h"

namespace {

// The map as one string, so a library is found by any part of its mapped path.
std::string mappedFiles() {
    std::ifstream maps("/proc/self/maps");
    return std::string(std::istreambuf_iterator<char>(maps), {});
}

// A host that loads the plug-in and renders it maps no codec, sound server, synthesizer or
// download library.
TEST(LeanHost, LoadingAndRenderingThePlugInMapsNoMediaLibrary) {
    // Overwrites any inherited value, so the search finds the plug-in built here.
    setenv("AU_COMPONENT_PATH", QBP_PLUGINS_FOLDER, 1);
    StdoutCapture capture;
    std::promise<AUAudioUnitPtr> delivered;
    AUAudioUnit::instantiateWithComponentDescription(
        {fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0}, 0,
        [&](AUAudioUnitPtr unit, NSErrorPtr) { delivered.set_value(unit); });
    const auto unit = delivered.get_future().get();
    ASSERT_TRUE(unit);
    ASSERT_TRUE(unit->allocateRenderResources(nullptr));
    AudioTimeStamp stamp{};
    StereoIO io(512);
    // One render of the 512 frames StereoIO was made for, so whatever rendering maps is in place
    // before the map is read.
    ASSERT_EQ(unit->internalRenderBlock()(nullptr, &stamp, 512, 0, io.output(), nullptr, io.pull()), noErr);
    DispatchQueue::main().drain();

    const std::string maps = mappedFiles();
    for (const char* library :
         {"libqbp_platform_media", "libavcodec", "libavformat", "libavutil", "libswresample", "libportaudio", "libjack",
          "libfluidsynth", "libsndfile", "libqbp_platform_net", "libcurl"}) {
        SCOPED_TRACE(library);
        EXPECT_EQ(maps.find(library), std::string::npos);
    }
    // Shows that the plug-in really is loaded, so the absences above are not merely because
    // nothing was mapped.
    EXPECT_NE(maps.find("libQuolt_Brin_Phaser_Extension.so"), std::string::npos);
    unit->deallocateRenderResources();
}

}  // namespace
