#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/TextLines.h"

#include "foundation/NumberText.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The lines of a run of the child host (viewhost/ViewOnRequestHost.cpp) with the plug-in
// bundles of `plugIns`, its exit status first.
struct HostRun {
    int status = -1;
    std::string log;
    std::vector<std::string> lines;
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    std::string after(const std::string& prefix) const {
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
        return "(no line " + prefix + ")";
    }
};

HostRun runHost(const fs::path& program, const fs::path& plugIns, const char* mode) {
    TempFolder logs;
    ChildProcess child({program.string(), mode}, logs.path() / "log", {"AU_COMPONENT_PATH=" + plugIns.string()});
    HostRun run;
    run.status = child.wait();
    run.log = readFile(logs.path() / "log");
    run.lines = splitLines(run.log);
    return run;
}

// A run of the host installed with the core and view libraries and the bundle, without
// the drawing library.
HostRun runHostWithoutDrawingLibrary(const char* mode) {
    TempFolder install;
    const fs::path bin = install.path() / "bin", lib = install.path() / "lib", plugIns = install.path() / "PlugIns";
    for (const auto& folder : {bin, lib, plugIns}) fs::create_directories(folder);
    fs::copy_file(QBP_VIEW_HOST, bin / fs::path(QBP_VIEW_HOST).filename());
    for (const char* library : {QBP_CORE_LIBRARY, QBP_VIEW_LIBRARY})
        fs::copy_file(library, lib / fs::path(library).filename());
    const fs::path bundle = QBP_EXTENSION_BUNDLE;
    fs::copy(bundle, plugIns / bundle.filename(), fs::copy_options::recursive);
    return runHost(bin / fs::path(QBP_VIEW_HOST).filename(), plugIns, mode);
}

const std::string kNoDrawingLibrary =
    "AUViewController: ERROR: the view cannot be loaded: the platform's drawing library is missing.";

}  // namespace

// A host that loads the unit through the registry and renders maps no drawing or window
// library; asking for the editor loads the view and its stack then.
TEST(ViewOnRequest, RenderingMapsNoDrawingLibraryAndTheRequestBringsThem) {
    const auto run = runHost(QBP_VIEW_HOST, QBP_PLUGINS_FOLDER, "view");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.after("render maps: "), "none") << run.log;
    EXPECT_TRUE(run.has("editor: loaded")) << run.log;
    const std::string withView = run.after("view maps: ");
    for (const char* library : {"libqbp_platform_draw", "libcairo", "libpango", "libfontconfig", "libgdk_pixbuf"}) {
        SCOPED_TRACE(library);
        EXPECT_NE(withView.find(library), std::string::npos) << withView;
    }
}

// Installed without the drawing library, the host renders as before and its request for
// the editor answers nothing, with the error logged; the host goes on and exits normally.
TEST(ViewOnRequest, WithoutTheDrawingLibraryTheRequestAnswersNothingAndTheHostGoesOn) {
    const auto run = runHostWithoutDrawingLibrary("view");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.after("render maps: "), "none") << run.log;
    EXPECT_TRUE(run.has("editor: none")) << run.log;
    EXPECT_EQ(run.after("view maps: "), "none") << run.log;
    EXPECT_TRUE(run.has(kNoDrawingLibrary)) << run.log;
}

// A host that takes the editor's view before it asks for the editor gets it connected to
// its unit all the same: the connection that waited for the view ran once, and a write
// through the unit's tree reaches the panel.
TEST(ViewOnRequest, AViewTakenBeforeTheRequestIsConnectedToItsUnit) {
    const auto run = runHost(QBP_VIEW_HOST, QBP_PLUGINS_FOLDER, "taken");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(run.has("editor: loaded")) << run.log;
    const std::string connected = "AU Diagnostics: Connected parameters to the plugins interface.";
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), connected), 1) << run.log;
    const auto write = std::find(run.lines.begin(), run.lines.end(), "tree write: 7 " + numberText(0.75f));
    ASSERT_NE(write, run.lines.end()) << run.log;
    EXPECT_NE(std::find(write, run.lines.end(), "editor received parameter : address: 7, value: " + numberText(0.75f)),
              run.lines.end())
        << run.log;
}

// Without the drawing library, a view taken outside a request is refused with the same
// error before anything of it is made; taking a view cannot answer nothing, so the host
// stops there.
TEST(ViewOnRequest, WithoutTheDrawingLibraryAViewTakenOutsideARequestStopsWithTheError) {
    const auto run = runHostWithoutDrawingLibrary("taken");
    EXPECT_NE(run.status, 0) << run.log;
    EXPECT_EQ(run.after("render maps: "), "none") << run.log;
    EXPECT_TRUE(run.has(kNoDrawingLibrary)) << run.log;
    EXPECT_FALSE(run.has("editor: loaded")) << run.log;
}
