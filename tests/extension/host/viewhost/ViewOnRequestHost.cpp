// A host as a plug-in host program is: it loads the phaser through the component registry
// (AU_COMPONENT_PATH), renders one second of noise, and prints the drawing and window
// libraries its process maps; with "view" it then asks for the unit's editor, as a host
// that shows it does, and prints what it got and what it maps then. With "taken" it takes
// the editor's view first (`AUViewControllerEditorOfUnit(unit)->view()`), then asks, and
// writes one parameter through the unit's tree, so the panel's line for it shows whether
// the editor was connected.
//
//   view_on_request_host render|view|taken
//
// Lines: "render maps: <libraries or none>", then for "view" and "taken" "editor:
// loaded|none" and "view maps: <libraries or none>", and for "taken" "tree write: <address>
// <value>" before the write. Exit status 0 when every step ran.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "audiotoolbox/AudioComponent.h"
#include "coreaudiokit/AUViewController.h"
#include "dispatch/Dispatch.h"
#include "extension/unit/RenderHost.h"
#include "foundation/NumberText.h"

namespace {

// The drawing and window stack: none of it belongs in a process that only renders.
const char* const kDrawingLibraries[] = {
    "libqbp_platform_draw", "libcairo", "libpango", "libfontconfig", "libfreetype", "libharfbuzz",
    "libgdk_pixbuf",        "libgtk",   "libgdk-3", "libwebkit",     "libgobject",  "libglib"};

std::string mappedDrawingLibraries() {
    std::ifstream file("/proc/self/maps");
    const std::string maps(std::istreambuf_iterator<char>(file), {});
    std::string found;
    for (const char* library : kDrawingLibraries)
        if (maps.find(std::string("/") + library) != std::string::npos)
            found += (found.empty() ? "" : " ") + std::string(library);
    return found.empty() ? "none" : found;
}

// The phaser's depth, written through the tree once the editor is up.
constexpr AUParameterAddress kDepth = 7;
constexpr AUValue kDepthWritten = 0.75f;

}  // namespace

int main(int argc, char** argv) {
    const bool taken = argc > 1 && std::strcmp(argv[1], "taken") == 0;
    const bool view = taken || (argc > 1 && std::strcmp(argv[1], "view") == 0);
    std::promise<AUAudioUnitPtr> delivered;
    AUAudioUnit::instantiateWithComponentDescription(
        {fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0}, 0,
        [&](AUAudioUnitPtr unit, NSErrorPtr) { delivered.set_value(unit); });
    const AUAudioUnitPtr unit = delivered.get_future().get();
    if (!unit || !unit->allocateRenderResources(nullptr)) return 1;
    AudioTimeStamp stamp{};
    StereoIO io(512);
    const auto render = unit->internalRenderBlock();
    for (int block = 0; block < 94; ++block, stamp.mSampleTime += 512)
        if (render(nullptr, &stamp, 512, 0, io.output(), nullptr, io.pull()) != noErr) return 1;
    DispatchQueue::main().drain();
    std::printf("render maps: %s\n", mappedDrawingLibraries().c_str());
    if (view) {
        // The connection of unit and editor ran on the main queue above and waits for the view.
        if (taken) AUViewControllerEditorOfUnit(unit.get())->view();
        AUViewControllerPtr editor;
        bool answered = false;
        AUAudioUnitRequestViewController(unit, [&](AUViewControllerPtr controller) {
            editor = controller;
            answered = true;
        });
        DispatchQueue::main().drain();
        if (!answered) return 1;
        std::printf("editor: %s\n", editor && editor->isViewLoaded() ? "loaded" : "none");
        std::printf("view maps: %s\n", mappedDrawingLibraries().c_str());
        if (taken) {
            std::printf("tree write: %llu %s\n", static_cast<unsigned long long>(kDepth),
                        numberText(kDepthWritten).c_str());
            std::fflush(stdout);
            unit->parameterTree()->parameterWithAddress(kDepth)->setValue(kDepthWritten);
            DispatchQueue::main().drain();
        }
    }
    std::fflush(stdout);
    unit->deallocateRenderResources();
    return 0;
}
