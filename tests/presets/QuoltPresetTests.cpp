/*
 * Checks QuoltPreset, which moves a preset patch of parameter groups between memory, a
 * property-list dictionary, an XML file and a parameter tree. Writing puts the keys in a fixed
 * order and each group's parameters in address order. Reading a dictionary or file collects the
 * parameters it finds but holds them. reportFoundParameters hands them to the delegate once, so
 * callers check the component description first, and a read nobody accepts reaches no one.
 * Warnings and errors are printed through the main dispatch queue, and drainedLog runs that queue
 * under a stdout capture to read them.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cmath>
#include <filesystem>

#include "audiotoolbox/AUParameters.h"
#include "audiotoolbox/AudioComponentDescription.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"
#include "foundation/PropertyListSerialization.h"
#include "foundation/URL.h"
#include "presets/QuoltPreset.h"
#include "support/TempFolder.h"

namespace {

// Type, subtype and manufacturer codes with flags 2 and mask 0; the flags play no part in the
// description check.
const AudioComponentDescription kPhaser{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 2, 0};

struct Recorder : QuoltPresetDelegate {
    std::vector<QuoltPreset::FoundParameter> reports;
    void onFoundParameter(int64_t group, const std::string& identifier, uint64_t address, float value) override {
        // Each report is kept in delivery order, so tests can check both order and fields.
        reports.push_back({group, identifier, address, value});
    }
};

// Keys in the dictionary's iteration order, compared against the order the document writes them.
std::vector<std::string> keys(const PlistDictionary& dict) {
    std::vector<std::string> out;
    for (const auto& [key, value] : dict) out.push_back(key);
    return out;
}

// A parameter entry with its keys in the written order. value is a double, so a float argument
// such as 0.3f matches the float the document writes.
PlistDictionary param(int64_t address, const std::string& identifier, double value) {
    return PlistDictionary{{"address", address}, {"identifier", identifier}, {"value", value}};
}

// Log lines queued by the document, in order.
std::string drainedLog() {
    StdoutCapture capture;
    DispatchQueue::main().drain();
    return capture.take();
}

class Preset : public testing::Test {
protected:
    // Drains whatever earlier work left queued, so each test's log holds only its own lines.
    void SetUp() override { drainedLog(); }
    TempFolder folder;
};

}  // namespace

TEST_F(Preset, NewDocumentWritesTheDefaults) {
    QuoltPreset document;
    const PlistDictionary dict = document.getDictionary();
    // A fresh patch writes nine keys in a fixed order with its defaults; manufacturer defaults to
    // 0x564B524E while type and subtype are 0.
    EXPECT_EQ(keys(dict), (std::vector<std::string>{"version", "type", "manufacturer", "subtype", "number", "name",
                                                    "data", "count", "link"}));
    EXPECT_EQ(dict, (PlistDictionary{{"version", 1},
                                     {"type", 0},
                                     {"manufacturer", 0x564B524E},
                                     {"subtype", 0},
                                     {"number", 0},
                                     {"name", "Preset"},
                                     {"data", PlistData{}},
                                     {"count", 0},
                                     {"link", ""}}));
    EXPECT_TRUE(document.checkDescription(AudioComponentDescription{}));
    EXPECT_FALSE(document.checkDescription(kPhaser));
}

TEST_F(Preset, DescriptionCheckComparesTheThreeCodesOnly) {
    QuoltPreset document;
    // Sets the document's description and the patch's codes, version and name together.
    document.setDescription(kPhaser, 2, "Mine");
    EXPECT_EQ(document.patch().version, 2);
    EXPECT_EQ(document.patch().name, "Mine");
    EXPECT_EQ(document.patch().type, fourCharCode("aumf"));
    AudioComponentDescription flags = kPhaser;
    flags.componentFlags = 7;
    flags.componentFlagsMask = 9;
    // Flags 7 and mask 9 differ from kPhaser's, yet the check passes; only the three codes are
    // compared.
    EXPECT_TRUE(document.checkDescription(flags, 5));
    for (auto field : {&AudioComponentDescription::componentType, &AudioComponentDescription::componentSubType,
                       &AudioComponentDescription::componentManufacturer}) {
        AudioComponentDescription other = kPhaser;
        // Raising any one of the three codes by 1 makes the check fail.
        other.*field += 1;
        EXPECT_FALSE(document.checkDescription(other));
    }
}

TEST_F(Preset, GroupsWriteParametersSortedByAddress) {
    QuoltPreset document;
    auto group = std::make_shared<PresetGroup>();
    group->identifier = "kGlobal";
    // Added out of order as 5, 0, 3, with values 0.5, 0 and 0.3.
    for (uint64_t address : {5, 0, 3}) {
        auto p = std::make_shared<PresetParam>();
        p->address = address;
        p->identifier = "p" + std::to_string(address);
        p->value = float(address) / 10;
        group->params.push_back(p);
    }
    document.patch().groups.push_back(group);
    document.patch().groups.push_back(std::make_shared<PresetGroup>());
    const PlistDictionary dict = document.getDictionary();

    EXPECT_EQ(*dict.find("count"), PlistValue(2));
    const PlistDictionary& g0 = *dict.find("group 0")->asDictionary();
    EXPECT_EQ(keys(g0), (std::vector<std::string>{"identifier", "count", "param 0", "param 1", "param 2"}));
    // Sorted by address, param 1 is the one at 3.
    EXPECT_EQ(*g0.find("param 1")->asDictionary(), param(3, "p3", 0.3f));
    EXPECT_EQ(keys(*g0.find("param 0")->asDictionary()), (std::vector<std::string>{"address", "identifier", "value"}));
    // Sorting happens on the group's own vector, so params[2] now holds address 5 and not 3 as
    // pushed.
    EXPECT_EQ(group->params[2]->address, 5u);  // the sort stays
    // An empty group writes the default identifier, a count of 0 and no parameters.
    EXPECT_EQ(*dict.find("group 1")->asDictionary(), (PlistDictionary{{"identifier", "group"}, {"count", 0}}));
    EXPECT_EQ(keys(dict).back(), "link");
}

TEST_F(Preset, ReadingFollowsTheEntriesAndHoldsReportsUntilAccepted) {
    // Keys out of order, a gap, a plural, a capitalised key, a parameter before its group's
    // identifier, and counts that disagree with the entries.
    const PlistDictionary state{
        {"type", int64_t(kPhaser.componentType)},
        {"subtype", int64_t(kPhaser.componentSubType)},
        {"count", 9},
        {"group 7", PlistDictionary{{"param 2", param(9, "late", 0.5)},
                                    {"identifier", "Band 12"},
                                    {"Param 1", param(1, "ignored", 1)},
                                    {"param 0", param(4, "four", 0.25)},
                                    {"count", 5}}},
        {"Group 1", PlistDictionary{{"identifier", "x"}}},
        {"groups", PlistDictionary{{"param", PlistDictionary{}}}},
        {"name", "Read"},
        {"version", 7},
    };
    QuoltPreset document;
    auto recorder = std::make_shared<Recorder>();
    document.delegate = recorder;
    // Keys are matched as written, in the dictionary's order. 'group 7' and the plural 'groups'
    // with its bare 'param' are read, while the capitalised 'Group 1' and 'Param 1' are not. The
    // count entries play no part.
    document.makeFrom(&state);

    EXPECT_TRUE(recorder->reports.empty()) << "nothing reaches the unit before the read is accepted";
    ASSERT_EQ(document.patch().groups.size(), 2u);
    const auto& band = *document.patch().groups[0];
    EXPECT_EQ(band.identifier, "Band 12");
    // The group number comes from the identifier's last word, 12.
    EXPECT_EQ(band.id, 12);
    ASSERT_EQ(band.params.size(), 2u);
    // The two parameters read in 'group 7' are held with address 4 before 9.
    EXPECT_EQ(band.params[0]->address, 4u);
    EXPECT_EQ(band.params[1]->identifier, "late");
    EXPECT_EQ(document.patch().groups[1]->params[0]->identifier, "parameter");  // empty entry keeps defaults
    EXPECT_EQ(document.patch().name, "Read");
    EXPECT_EQ(document.patch().manufacturer, 0x564B524Eu);               // absent key keeps the default
    EXPECT_EQ(document.componentDescription.componentManufacturer, 0u);  // and the document's stays 0
    // checkDescription compares against the document's own description, which this read leaves
    // with manufacturer 0, so kPhaser fails until it is set.
    EXPECT_FALSE(document.checkDescription(kPhaser));

    document.componentDescription.componentManufacturer = kPhaser.componentManufacturer;
    ASSERT_TRUE(document.checkDescription(kPhaser));
    document.reportFoundParameters();
    // Three reports in read order: 'late', then 'four', then the defaulted 'parameter'. Each
    // carries the group number set when it was read, so 'four' gets 12.
    ASSERT_EQ(recorder->reports.size(), 3u);
    EXPECT_EQ(recorder->reports[0].group, 0);  // read before "identifier"
    EXPECT_EQ(recorder->reports[0].identifier, "late");
    EXPECT_EQ(recorder->reports[1].group, 12);
    EXPECT_EQ(recorder->reports[1].address, 4u);
    EXPECT_EQ(recorder->reports[1].value, 0.25f);
    EXPECT_EQ(recorder->reports[2].identifier, "parameter");
    document.reportFoundParameters();
    EXPECT_EQ(recorder->reports.size(), 3u) << "reports are handed over once";
}

TEST_F(Preset, GroupNumbersComeFromTheLastWord) {
    // clang-format off
    struct Case { const char* identifier; int64_t id; };
    // The last space-separated word is read as a signed 64-bit integer, else 0. 'ends ' has an
    // empty last word, 2^63 overflows, '1x' has trailing text and '-' has no digits. '+8' is a
    // single word with a sign.
    const Case cases[] = {{"Band 12", 12}, {"x -3", -3}, {"ends ", 0}, {"kGlobal", 0}, {"+8", 8},
                          {"a 1 2", 2}, {"a 9223372036854775808", 0}, {"a 1x", 0}, {"a -", 0}};
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        PresetGroup group;
        group.identifier = c.identifier;
        // Set to 99 first, so a failed parse is seen to write 0 rather than leave the old value.
        group.id = 99;
        group.findGroupNumber();
        EXPECT_EQ(group.id, c.id);
    }
}

TEST_F(Preset, EachDocumentReportsToItsOwnDelegateOnly) {
    // One group with one parameter, read by three documents.
    const PlistDictionary state{{"group 0", PlistDictionary{{"param 0", param(2, "kVolumeIn", 1.5)}}}};
    auto first = std::make_shared<Recorder>(), second = std::make_shared<Recorder>();
    QuoltPreset a, b, query;
    a.delegate = first;
    b.delegate = second;
    query.delegate = second;
    a.makeFrom(&state);
    b.makeFrom(&state);
    query.makeFrom(&state);  // a read nobody accepts
    a.reportFoundParameters();
    EXPECT_EQ(first->reports.size(), 1u);
    // The second delegate gets nothing from a's report nor from query's unreported read.
    EXPECT_TRUE(second->reports.empty());
    b.reportFoundParameters();
    // Only b's own read arrives, one report; query's held parameters never reach the shared
    // delegate.
    EXPECT_EQ(second->reports.size(), 1u);

    QuoltPreset noDelegate;
    noDelegate.makeFrom(&state);
    noDelegate.reportFoundParameters();  // dropped
    noDelegate.makeFrom(static_cast<const PlistDictionary*>(nullptr));
    // A null dictionary is accepted, and after it no parameters are held.
    EXPECT_TRUE(noDelegate.foundParameters().empty());
}

TEST_F(Preset, CraftedAddressesAndValuesAreLoggedAndIgnored) {
    const PlistDictionary state{{"group 0",
                                 PlistDictionary{
                                     {"param 0", param(-1, "huge", 0.5)},
                                     {"param 1", param(int64_t(1) << 31, "wide", 0.5)},
                                     {"param 2", param(3, "nan", std::nan(""))},
                                     {"param 3", param(4, "inf", 1e300)},
                                     {"param 4", PlistDictionary{{"address", "text"}, {"value", "x"}}},
                                     {"param 5", 12},
                                     {"param 6", param(28, "ok", 127)},
                                 }},
                                {"type", -5},
                                {"subtype", 1e12},
                                {"name", 3}};
    QuoltPreset document;
    auto recorder = std::make_shared<Recorder>();
    document.delegate = recorder;
    // Address −1 (read as 2^64 − 1), address 2^31, a NaN value and 1e300 are logged and not
    // reported. Of the rest, one reports the default address 0 and the one at 28 with value 127 is
    // reported.
    document.makeFrom(&state);
    document.reportFoundParameters();
    ASSERT_EQ(recorder->reports.size(), 2u);
    EXPECT_EQ(recorder->reports[0].address, 0u);  // wrong kinds keep the defaults
    EXPECT_EQ(recorder->reports[1].address, 28u);
    // Six of the seven entries stay in the patch, the logged ones among them.
    EXPECT_EQ(document.patch().groups[0]->params.size(), 6u);
    // A negative type and a numeric name leave their defaults.
    EXPECT_EQ(document.patch().type, 0u);
    EXPECT_EQ(document.patch().name, "Preset");
    // The warnings reach the log only once the main queue is drained.
    const std::string log = drainedLog();
    EXPECT_NE(log.find("QuoltPreset::foundParameter() : WARNING: Ignoring the parameter 'huge' with the address "
                       "18446744073709551615."),
              std::string::npos);
    EXPECT_NE(log.find("'wide' with the address 2147483648."), std::string::npos);
    EXPECT_NE(log.find("'nan'"), std::string::npos);
    EXPECT_NE(log.find("'inf'"), std::string::npos);
}

TEST_F(Preset, AnAddressAtOrAbove2To63IsIgnoredAloneAndWrittenBackUnsigned) {
    const PlistDictionary state{{"group 0", PlistDictionary{
                                                {"param 0", PlistDictionary{{"address", PlistValue(UINT64_MAX - 1)},
                                                                            {"identifier", "top"},
                                                                            {"value", 0.5}}},
                                                {"param 1", param(5, "split", 0.25)},
                                            }}};
    QuoltPreset document;
    auto recorder = std::make_shared<Recorder>();
    document.delegate = recorder;
    const auto path = folder.path() / "big.aupreset";
    NSErrorPtr error;
    // Written to a real file, so the address passes through XML as an unsigned integer above 2^63.
    ASSERT_TRUE(writePropertyListFile(path, state, PropertyListFormat::xml, &error));
    document.load(URL::fileURLWithPath(path.string()));
    document.reportFoundParameters();
    ASSERT_EQ(recorder->reports.size(), 1u);
    EXPECT_EQ(recorder->reports[0].address, 5u);
    // The ignored address is logged unsigned, 2^64 − 2.
    EXPECT_NE(drainedLog().find("Ignoring the parameter 'top' with the address 18446744073709551614."),
              std::string::npos);
    const std::string xml =
        *PropertyListSerialization::dataWithPropertyList(document.getDictionary(), PropertyListFormat::xml, &error);
    // The ignored parameter stays in the patch and is written back with its unsigned value
    // unchanged.
    EXPECT_NE(xml.find("<integer>18446744073709551614</integer>"), std::string::npos);
}

TEST_F(Preset, TreeGivesOneGroupPerParameterGroupDepthFirst) {
    // Builds a parameter with the given address, identifier and value; the other arguments are the
    // same for each.
    auto p = [](AUParameterAddress address, const std::string& id, AUValue value) {
        auto parameter =
            AUParameterTree::createParameter(id, id, address, 0, 1, 0, std::nullopt, 0, std::nullopt, std::nullopt);
        parameter->setValue(value);
        return parameter;
    };
    auto inner = AUParameterTree::createGroup("B", "B", {p(3, "three", 0.3f)});
    auto outer = AUParameterTree::createGroup("A", "A", {p(2, "two", 0.2f), p(1, "one", 0.1f), inner});
    // A loose parameter at the top, then group A holding two, one and group B, which holds three.
    auto tree = AUParameterTree::createTree({p(0, "loose", 0), outer});

    QuoltPreset document;
    document.makeFrom(tree.get());
    // A null group logs that it has no children and adds nothing.
    document.makeFrom(static_cast<const AUParameterGroup*>(nullptr));
    const PlistDictionary dict = document.getDictionary();
    EXPECT_EQ(*dict.find("count"), PlistValue(2));
    const PlistDictionary& a = *dict.find("group 0")->asDictionary();
    EXPECT_EQ(*a.find("identifier"), PlistValue("A"));
    // A's parameters include the one inside B and are sorted by address: one (1), two (2), three
    // (3).
    EXPECT_EQ(*a.find("param 0")->asDictionary(), param(1, "one", 0.1f));
    EXPECT_EQ(*a.find("param 2")->asDictionary(), param(3, "three", 0.3f));
    EXPECT_EQ(*dict.find("group 1")->asDictionary()->find("count"), PlistValue(1));
    // Reading a tree holds no parameters for reporting.
    EXPECT_TRUE(document.foundParameters().empty());
    EXPECT_EQ(drainedLog(), "QuoltPreset::makeFrom() : The parameter group has no children.\n");

    // A second read of the tree adds its two groups again instead of replacing them: 2 + 2 = 4.
    document.makeFrom(tree.get());
    EXPECT_EQ(document.patch().groups.size(), 4u);
}

TEST_F(Preset, FileRoundTripsAndIsAPlainXmlPropertyList) {
    QuoltPreset document;
    // The name has characters XML must escape.
    document.setDescription(kPhaser, 3, "Round & <Trip>");
    document.patch().number = -4;
    document.patch().data = PlistData{0, 1, 2, 255};
    document.patch().link = "https://example.invalid/x";
    auto group = std::make_shared<PresetGroup>();
    group->identifier = "kParameters";
    // Pushed out of address order; the tiny value checks that floats survive the text form.
    for (auto [address, value] : {std::pair<uint64_t, float>{16, 0.1f}, {7, 0.33f}, {12, 1e-7f}}) {
        auto p = std::make_shared<PresetParam>();
        p->address = address;
        p->value = value;
        group->params.push_back(p);
    }
    document.patch().groups.push_back(group);
    const URL url = URL::fileURLWithPath((folder.path() / "a.aupreset").string());
    document.save(url);

    const std::string text = readFile(folder.path() / "a.aupreset");
    // rfind at position 0 checks that the text starts with this header.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist", 0), 0u);
    EXPECT_NE(text.find("<plist version=\"1.0\">"), std::string::npos);
    // The manufacturer is written as a decimal integer on the tab-indented line after its key.
    EXPECT_NE(text.find("<key>manufacturer</key>\n\t<integer>1447776846</integer>"), std::string::npos);
    EXPECT_NE(text.find("Round &amp; &lt;Trip&gt;"), std::string::npos);

    // Another reader sees the same dictionary.
    plist_t root = nullptr;
    // libplist parses the same text as a second reader; the string it returns is the caller's to
    // free, and the tree goes to plist_free.
    plist_from_xml(text.data(), uint32_t(text.size()), &root);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(plist_get_node_type(root), PLIST_DICT);
    char* name = nullptr;
    plist_get_string_val(plist_dict_get_item(root, "name"), &name);
    EXPECT_STREQ(name, "Round & <Trip>");
    free(name);
    plist_free(root);

    QuoltPreset back;
    auto recorder = std::make_shared<Recorder>();
    back.delegate = recorder;
    back.load(url);
    // Loading restores the document's own description, so the check passes on the read.
    ASSERT_TRUE(back.checkDescription(kPhaser));
    back.reportFoundParameters();
    const PresetPatch& p = back.patch();
    EXPECT_EQ(p.version, 3);
    EXPECT_EQ(p.number, -4);
    EXPECT_EQ(p.name, "Round & <Trip>");
    EXPECT_EQ(p.data, (PlistData{0, 1, 2, 255}));
    EXPECT_EQ(p.link, "https://example.invalid/x");
    ASSERT_EQ(recorder->reports.size(), 3u);
    // Reports come in address order, 7 before 12 and 16.
    EXPECT_EQ(recorder->reports[0].address, 7u);
    EXPECT_EQ(recorder->reports[0].value, 0.33f);
    EXPECT_EQ(recorder->reports[1].value, 1e-7f);
    // Writing the loaded document gives the same dictionary as the original.
    EXPECT_EQ(back.getDictionary(), document.getDictionary());
    EXPECT_EQ(drainedLog(), "");
}

TEST_F(Preset, FailedLoadsAndSavesAreLoggedAndChangeNothing) {
    folder.write("empty.aupreset", "");
    folder.write("text.aupreset", "not a property list");
    folder.write("array.aupreset", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");
    // A directory with the preset's name, to fail the readability check.
    std::filesystem::create_directory(folder.path() / "dir.aupreset");
    const std::string base = folder.path().string();
    struct Case {
        const char* file;
        std::string message;
    };
    // Each message is checked as a prefix, since the reader's own error text follows it for the
    // empty and plain-text files.
    const Case cases[] = {
        {"missing.aupreset",
         "QuoltPreset::loadFromFile() : ERROR: The path " + base + "/missing.aupreset does not exist."},
        {"dir.aupreset", "QuoltPreset::loadFromFile() : ERROR: The file is not readable."},
        {"empty.aupreset",
         "QuoltPreset::loadFromFile() : ERROR: Could not read the file '" + base + "/empty.aupreset': "},
        {"text.aupreset",
         "QuoltPreset::loadFromFile() : ERROR: Could not read the file '" + base + "/text.aupreset': "},
        {"array.aupreset", "QuoltPreset::loadFromFile() : ERROR: Could not read the file '" + base +
                               "/array.aupreset': The root of the property list is not a dictionary., Format: XML"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        QuoltPreset document;
        document.patch().name = "Kept";
        document.load(URL::fileURLWithPath(base + "/" + c.file));
        // A failed load leaves the patch, the held parameters and the description as they were.
        EXPECT_EQ(document.patch().name, "Kept");
        EXPECT_TRUE(document.foundParameters().empty());
        EXPECT_FALSE(document.checkDescription(kPhaser));
        EXPECT_EQ(drainedLog().rfind(c.message, 0), 0u);
    }

    QuoltPreset document;
    document.save(URL::fileURLWithPath(base + "/no/such/folder/x.aupreset"));
    // Saving creates no missing folders.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "no"));
    EXPECT_EQ(drainedLog().rfind("QuoltPreset::saveToFile() : ERROR: Could not save the file '" + base +
                                     "/no/such/folder/x.aupreset'. (Error Domain=",
                                 0),
              0u);

    // A name the format cannot carry fails before anything is written; the old file stays.
    folder.write("keep.aupreset", "old");
    document.patch().name = std::string("bad\x01name");
    document.save(URL::fileURLWithPath(base + "/keep.aupreset"));
    EXPECT_EQ(readFile(folder.path() / "keep.aupreset"), "old");
    EXPECT_EQ(drainedLog(), "QuoltPreset::saveToFile() : ERROR: Could not serialize.\n");
}

TEST_F(Preset, WritesAndReadsThePlatformsPresetFile) {
    // The saved file must match, byte for byte, the fixture in the folder named by QBP_FIXTURES.
    const std::string fixture = std::string(QBP_FIXTURES) + "/presets/OneParameter.aupreset";
    QuoltPreset document;
    document.setDescription(kPhaser, 1, "P");
    auto group = std::make_shared<PresetGroup>();
    group->identifier = "kGlobal";
    // Only identifier and value are set, so the parameter keeps address 0, which the read reports
    // back.
    auto contrast = std::make_shared<PresetParam>();
    contrast->identifier = "kDisplayContrast";
    contrast->value = 0.15f;
    group->params.push_back(contrast);
    document.patch().groups.push_back(group);
    document.save(URL::fileURLWithPath((folder.path() / "out.aupreset").string()));
    EXPECT_EQ(readFile(folder.path() / "out.aupreset"), readFile(fixture));

    QuoltPreset back;
    auto recorder = std::make_shared<Recorder>();
    back.delegate = recorder;
    back.load(URL::fileURLWithPath(fixture));
    ASSERT_TRUE(back.checkDescription(kPhaser));
    back.reportFoundParameters();
    ASSERT_EQ(recorder->reports.size(), 1u);
    EXPECT_EQ(recorder->reports[0].identifier, "kDisplayContrast");
    EXPECT_EQ(recorder->reports[0].address, 0u);
    EXPECT_EQ(recorder->reports[0].value, 0.15f);
    EXPECT_EQ(back.patch().name, "P");
}
