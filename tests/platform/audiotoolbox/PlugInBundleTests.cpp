/*
 * Builds plug-in bundles in a temporary folder placed on AU_COMPONENT_PATH, then tests the
 * registry through them. It checks the search folder list, finding components by description, and
 * instantiating them through AVAudioUnit::instantiate. It also checks the NSError codes for broken
 * bundles and that a folder's entries are listed once each. writeBundle writes an Info.plist whose
 * AudioComponents array sits under NSExtension attributes, and links the test library as the
 * executable. instantiate blocks on a promise until the completion arrives and records whether it
 * came on the main thread.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>

#include "audiotoolbox/AudioComponent.h"
#include "avfaudio/AVAudioUnit.h"
#include "avfaudio/AVAudioUnitComponent.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"
#include "foundation/PropertyListSerialization.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// A component's subtype as a four-character string and the factory symbol its Info.plist names.
struct Entry {
    const char* subtype;
    const char* factory;
};

// A folder of plug-in bundles on AU_COMPONENT_PATH for the life of the fixture. Each
// test uses its own subtypes: the registry keeps what it has seen for the process.
struct BundleFixture : ::testing::Test {
    TempFolder folder;
    // The caller's AU_COMPONENT_PATH, put back in TearDown so other tests see the environment as
    // it was.
    std::optional<std::string> previousPath;

    void SetUp() override {
        // A folder that does not exist comes first in the colon-separated path; the search list
        // still keeps it, in order, before the test folder.
        if (const char* p = std::getenv("AU_COMPONENT_PATH")) previousPath = p;
        ::setenv("AU_COMPONENT_PATH", ("/nonexistent:" + folder.path().string()).c_str(), 1);
    }
    void TearDown() override {
        if (previousPath) ::setenv("AU_COMPONENT_PATH", previousPath->c_str(), 1);
        else ::unsetenv("AU_COMPONENT_PATH");
    }

    // Writes `name`.appex with an Info.plist of app-extension form and, unless
    // `withLibrary` is false, the test library as its executable.
    void writeBundle(const std::string& name, std::vector<Entry> entries, bool withLibrary = true) {
        fs::path bundle = folder.path() / (name + ".appex");
        fs::create_directories(bundle);
        // Every entry gets type aumf, manufacturer QBTs and the sandbox-safe flag; the name is
        // "QBTs: " plus the bundle name.
        PlistArray components;
        for (const auto& e : entries)
            components.push_back(PlistDictionary{{"type", "aumf"},
                                                 {"subtype", e.subtype},
                                                 {"manufacturer", "QBTs"},
                                                 {"name", "QBTs: " + name},
                                                 {"version", 65539},
                                                 {"sandboxSafe", true},
                                                 {"factoryFunction", e.factory}});
        PlistDictionary info{{"CFBundleExecutable", "TestPlugIn.so"},
                             {"NSExtension", PlistDictionary{{"NSExtensionAttributes",
                                                              PlistDictionary{{"AudioComponents", components}}}}}};
        ASSERT_TRUE(writePropertyListFile(bundle / "Info.plist", info, PropertyListFormat::xml, nullptr));
        // The library is linked in rather than copied. Leaving it out gives a bundle whose
        // CFBundleExecutable names a missing file.
        if (withLibrary) fs::create_symlink(QBP_TEST_PLUGIN, bundle / "TestPlugIn.so");
    }

    // Flags and mask are 0, so only type, subtype and manufacturer restrict the search.
    static AudioComponentDescription described(const char* subtype) {
        AudioComponentDescription d{kAudioUnitType_MusicEffect, 0, fourCharCode("QBTs"), 0, 0};
        fourCharCodeFromString(subtype, &d.componentSubType);
        return d;
    }

    struct Delivery {
        AVAudioUnitPtr unit;
        NSErrorPtr error;
        bool onMainThread = true;
    };
    static Delivery instantiate(const AudioComponentDescription& d) {
        std::promise<Delivery> promise;
        // The promise is captured by reference, which holds because get() below does not return
        // until the completion has set it.
        AVAudioUnit::instantiate(d, 0, [&](AVAudioUnitPtr unit, NSErrorPtr error) {
            promise.set_value({unit, error, DispatchQueue::isMainThread()});
        });
        return promise.get_future().get();
    }
};

}  // namespace

// The program's PlugIns folder comes first, then each AU_COMPONENT_PATH entry in order.
TEST_F(BundleFixture, SearchesTheProgramsPlugInsFolderThenTheComponentPath) {
    auto folders = AudioComponentSearchFolders();
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0].filename(), "PlugIns");
    EXPECT_EQ(folders[1], "/nonexistent");
    EXPECT_EQ(folders[2], folder.path());
}

TEST_F(BundleFixture, FindsABundleByDescriptionAndInstantiatesItOffTheMainThread) {
    // The registry remembers every bundle it has seen, so a repeated run in the same
    // process takes a subtype of its own.
    static int runs = 0;
    // runs % 900 gives subtypes f100 to f999, always four characters; the first run uses f100.
    const std::string subtype = "f" + std::to_string(100 + runs++ % 900);
    writeBundle("Finder", {{subtype.c_str(), "QBPTestPlugInFactory"}});
    FourCharCode code = 0;
    fourCharCodeFromString(subtype.c_str(), &code);
    // The sandbox-safe flag here has no effect, as the mask is 0.
    const AudioComponentDescription search{kAudioUnitType_MusicEffect, code, fourCharCode("QBTs"),
                                           kAudioComponentFlag_SandboxSafe, 0};
    auto found = AVAudioUnitComponentManager::sharedAudioUnitComponentManager().componentsMatchingDescription(search);
    ASSERT_EQ(found.size(), 1u);
    // The plist name "QBTs: Finder" is split: the part after the colon is the name, the part
    // before is the manufacturer.
    EXPECT_EQ(found[0]->name(), "Finder");
    EXPECT_EQ(found[0]->manufacturerName(), "QBTs");
    EXPECT_EQ(found[0]->version(), 65539u);
    EXPECT_EQ(found[0]->audioComponentDescription().componentFlags, kAudioComponentFlag_SandboxSafe);

    StdoutCapture output;
    auto delivery = instantiate(found[0]->audioComponentDescription());
    ASSERT_TRUE(delivery.unit) << (delivery.error ? delivery.error->localizedDescription() : "");
    EXPECT_FALSE(delivery.onMainThread);
    // The plug-in queued its print on the main queue, so the text appears only once this thread
    // drains it.
    DispatchQueue::main().drain();
    EXPECT_EQ(output.text(), "TestPlugIn: a unit was made.\n");  // one main queue for host and plug-in
    // Type aumf yields an AVAudioUnitEffect node.
    EXPECT_TRUE(std::dynamic_pointer_cast<AVAudioUnitEffect>(delivery.unit));
    const auto& au = delivery.unit->auAudioUnit();
    EXPECT_EQ(au->componentDescription().componentSubType, code);
    EXPECT_EQ(au->audioUnitName(), "Finder");
    EXPECT_EQ(au->MIDIOutputNames(), std::vector<std::string>{"Test Plug-In MIDI Out"});
    EXPECT_EQ(delivery.unit->numberOfOutputs(), 1u);
    EXPECT_EQ(delivery.unit->outputFormatForBus(0)->sampleRate(), 48000.0);
}

TEST_F(BundleFixture, ReportsMissingLibrariesSymbolsAndFailingFactoriesAsErrors) {
    writeBundle("NoLibrary", {{"err1", "QBPTestPlugInFactory"}}, false);
    writeBundle("NoSymbol", {{"err2", "QBPNoSuchFactory"}});
    writeBundle("Failing", {{"err3", "QBPTestPlugInFailingFactory"}});
    writeBundle("Gone", {{"err5", "QBPTestPlugInFactory"}});
    // Searching before the removal lets the registry record err5. The later failure is then a
    // missing file rather than an unknown component.
    ASSERT_EQ(AudioComponentFindAll(described("err5")).size(), 1u);
    fs::remove_all(folder.path() / "Gone.appex");  // found once, then removed
    struct Case {
        const char* name;
        const char* subtype;
        long code;
    };
    // err4 is never written, so it fails as unsupported. The failing factory's own code, −4242,
    // comes through unchanged.
    const Case cases[] = {
        {"missing library", "err1", kAudioUnitErr_InvalidFilePath},
        {"missing symbol", "err2", kAudioComponentErr_UnsupportedType},
        {"failing factory", "err3", -4242},
        {"no such component", "err4", kAudioComponentErr_UnsupportedType},
        {"bundle removed after the search", "err5", kAudioUnitErr_InvalidFilePath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto delivery = instantiate(described(c.subtype));
        EXPECT_EQ(delivery.unit, nullptr);
        // Every failure arrives as an NSError in the OSStatus domain, and off the main thread like
        // a success.
        ASSERT_NE(delivery.error, nullptr);
        EXPECT_EQ(delivery.error->domain(), NSOSStatusErrorDomain);
        EXPECT_EQ(delivery.error->code(), c.code);
        EXPECT_FALSE(delivery.onMainThread);
    }
}

TEST_F(BundleFixture, ListsEveryEntryOfABundleAndSkipsBrokenOnes) {
    writeBundle("Several", {{"sev1", "QBPTestPlugInFactory"}, {"sev2", "QBPTestPlugInFactory"}});
    // A bundle whose Info.plist is not a property list is passed over.
    fs::create_directories(folder.path() / "Broken.appex");
    // The unreadable Info.plist must not stop the search from finding the valid bundle beside it.
    folder.write("Broken.appex/Info.plist", "not a plist");
    // Subtype 0 is a wildcard, so one search covers both entries of the bundle.
    const AudioComponentDescription bothOfThem{kAudioUnitType_MusicEffect, 0, fourCharCode("QBTs"), 0, 0};
    std::vector<std::string> subtypes;
    for (AudioComponent c : AudioComponentFindAll(bothOfThem))
        subtypes.push_back(fourCharString(c->description.componentSubType));
    EXPECT_NE(std::find(subtypes.begin(), subtypes.end(), "sev1"), subtypes.end());
    EXPECT_NE(std::find(subtypes.begin(), subtypes.end(), "sev2"), subtypes.end());
    // A second search lists them once.
    auto again = AudioComponentFindAll(described("sev1"));
    // The first search already registered sev1; searching again must not add a duplicate.
    EXPECT_EQ(again.size(), 1u);
}
