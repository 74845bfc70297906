/*
 * Tests property-list reading and writing in XML and binary form. It covers round trips of every
 * value kind with key order kept, the exact XML layout, XML from other writers, errors for corrupt
 * or truncated input and for values a format cannot hold, and limits on depth, integer range and
 * shared binary objects. File tests cover atomic replacement through links, refusal of anything
 * but a regular file the user may write, read leases, missing paths and the size bound on reads.
 * The helpers written and read wrap the serializer, and binaryPlist assembles small hand-made
 * binary files for the damaged-input cases.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "foundation/FileIO.h"
#include "foundation/PropertyListSerialization.h"
#include "support/ReadLease.h"
#include "support/TempFolder.h"
#include "support/UnusableName.h"

using namespace std::string_literals;

namespace {

// Tests that take both formats run once for each, XML first.
const PropertyListFormat kFormats[] = {PropertyListFormat::xml, PropertyListFormat::binary};

const char* formatName(PropertyListFormat format) { return format == PropertyListFormat::xml ? "xml" : "binary"; }

// When serializing fails, this fails the current test and returns the empty string, which reads
// back as an error (see the "empty" case below).
std::string written(const PlistValue& value, PropertyListFormat format = PropertyListFormat::xml) {
    NSErrorPtr error;
    auto bytes = PropertyListSerialization::dataWithPropertyList(value, format, &error);
    EXPECT_TRUE(bytes.has_value()) << (error ? error->localizedDescription() : "no error");
    return bytes.value_or("");
}

// Pass null for either output that is not needed.
std::optional<PlistValue> read(const std::string& bytes, PropertyListFormat* format = nullptr,
                               NSErrorPtr* error = nullptr) {
    return PropertyListSerialization::propertyListWithData(bytes, format, error);
}

// Gives the top-level keys in stored order, or none for anything but a dictionary, so key order
// can be compared as a vector.
std::vector<std::string> keysOf(const PlistValue& value) {
    std::vector<std::string> keys;
    if (auto* dict = value.asDictionary())
        for (const auto& entry : *dict) keys.push_back(entry.first);
    return keys;
}

// One dictionary holding every value kind. It includes the integer limits, the smallest subnormal
// double, the most negative finite double, infinity, XML markup characters, multi-byte text, an
// empty string and empty data, a date before and a date after the reference date, and nested
// containers whose keys are out of sorted order.
PlistValue everyKind() {
    return PlistDictionary{
        {"yes", true},
        {"no", false},
        {"zero", 0},
        {"negative", -42},
        {"smallest", int64_t(INT64_MIN)},
        {"largest", int64_t(INT64_MAX)},
        {"tenth", 0.1},
        {"float", 0.1f},
        {"whole real", 3.0},
        {"tiny", 5e-324},
        {"huge", -1.7976931348623157e308},
        {"infinity", HUGE_VAL},
        {"text", "  leading and trailing  "},
        {"lines", "one\n\ttwo\r\nthree\n"},
        {"markup", "a & b < c > d \"e\" 'f' ]]>"},
        {"unicode", "Grüße \xE2\x99\xAB \xF0\x9F\x8E\xB9 \xEF\xBB\xBF\xEF\xBF\xBF"},
        {"empty string", ""},
        {"bytes", PlistData{0, 1, 2, 253, 254, 255}},
        {"no bytes", PlistData{}},
        {"date", PlistDate{-978307200.0}},
        {"later date", PlistDate{789000123.0}},
        {"list", PlistArray{1, "two", PlistArray{}, PlistDictionary{}}},
        {"nested", PlistDictionary{{"z", 1}, {"a", PlistDictionary{{"inner", PlistArray{true}}}}}},
    };
}

// Puts depth levels of array around one integer. Depth 2 gives
// <array><array><integer>1</integer></array></array> inside <plist>.
std::string nestedArrays(int depth) {
    std::string xml = "<plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i) xml += "<array>";
    xml += "<integer>1</integer>";
    for (int i = 0; i < depth; ++i) xml += "</array>";
    return xml + "</plist>";
}

// A binary property list of the given encoded objects with one-byte offsets and references.
std::string binaryPlist(const std::vector<std::string>& objects, uint8_t top = 0) {
    // Each object's start is stored as one byte, so every object must begin below byte 256.
    std::string bytes = "bplist00";
    std::string offsets;
    for (const auto& object : objects) {
        offsets += char(bytes.size());
        bytes += object;
    }
    const size_t tableOffset = bytes.size();
    bytes += offsets;
    // Apart from the two size bytes set to 1, the trailer holds the object count, the index of the
    // top object and the start of the offset table, each as a single byte.
    std::string trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = char(objects.size());
    trailer[23] = char(top);
    trailer[31] = char(tableOffset);
    return bytes + trailer;
}

// Each level an array holding the next level 14 times: tiny, but 14^12 values when expanded.
std::string sharedObjectBomb() {
    std::vector<std::string> objects;
    // Object n holds 14 references, each of them to object n + 1. Object 12, the last, is the one
    // leaf that every path ends at.
    for (char level = 0; level < 12; ++level) {
        std::string array(15, char(level + 1));
        array[0] = '\xAE';
        objects.push_back(array);
    }
    objects.push_back("\x09");
    return binaryPlist(objects);
}

}  // namespace

// -123456789012 needs more than 32 bits, so it checks that wide negative integers survive in both
// formats.
TEST(PropertyList, GroupKeysRealAndNegativeIntegerSurviveWriteAndReadInOrder) {
    TempFolder folder;
    const PlistValue original =
        PlistDictionary{{"group 10", PlistDictionary{{"gain", 0.1}, {"offset", -7}}},
                        {"group 2", PlistDictionary{{"gain", 0.25}, {"offset", -123456789012}}}};
    for (PropertyListFormat format : kFormats) {
        SCOPED_TRACE(formatName(format));
        // The same path is used for both formats, so the binary pass replaces the XML file.
        const auto path = folder.path() / "groups.plist";
        NSErrorPtr error;
        ASSERT_TRUE(writePropertyListFile(path, original, format, &error)) << error->localizedDescription();
        PropertyListFormat readFormat{};
        auto back = readPropertyListFile(path, &readFormat, &error);
        ASSERT_TRUE(back) << error->localizedDescription();
        // The reader reports the format it detected from the bytes themselves.
        EXPECT_EQ(readFormat, format);
        EXPECT_EQ(*back, original);
        EXPECT_EQ(keysOf(*back), (std::vector<std::string>{"group 10", "group 2"}));
        const PlistValue* group10 = back->asDictionary()->find("group 10");
        EXPECT_EQ(*group10->asDictionary()->find("gain")->asReal(), 0.1);
        EXPECT_EQ(*group10->asDictionary()->find("offset")->asInteger(), -7);
    }
}

TEST(PropertyList, EveryKindRoundTripsInBothFormatsWithKeyOrderKept) {
    const PlistValue original = everyKind();
    for (PropertyListFormat format : kFormats) {
        SCOPED_TRACE(formatName(format));
        PropertyListFormat readFormat{};
        NSErrorPtr error;
        auto back = read(written(original, format), &readFormat, &error);
        ASSERT_TRUE(back) << error->localizedDescription();
        EXPECT_EQ(readFormat, format);
        EXPECT_EQ(*back, original);
        EXPECT_EQ(keysOf(*back), keysOf(original));
        EXPECT_EQ(keysOf(*back->asDictionary()->find("nested")), (std::vector<std::string>{"z", "a"}));
        // Bit-exact: the real written for a float reads back as that float.
        const float floatBack = float(*back->asDictionary()->find("float")->asReal());
        const float expected = 0.1f;
        EXPECT_EQ(std::memcmp(&expected, &floatBack, sizeof(float)), 0);
        // NaN never equals itself, so it is checked with isnan instead of by comparing values.
        EXPECT_TRUE(std::isnan(*read(written(PlistValue(std::nan("")), format))->asReal()));
    }
}

TEST(PropertyList, WritesThePlatformXMLLayout) {
    // 60 bytes make 80 base64 characters with no padding, which appear below as a line of 68 and a
    // line of 12, each after a tab.
    PlistData bytes(60);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 4);
    const PlistValue value = PlistDictionary{
        {"name", "Phaser & <Co>"},
        {"count", -3},
        {"rate", 0.1},
        {"on", true},
        {"off", false},
        {"when", PlistDate{0}},
        {"list", PlistArray{1.5, PlistArray{}, PlistDictionary{}, ""}},
        {"blob", bytes},
    };
    // Keys stay in the order given, and text is escaped. Empty containers close on one tag while
    // the empty string keeps both tags, and each level indents by one tab. PlistDate{0} is written
    // as 2001-01-01T00:00:00Z.
    EXPECT_EQ(
        written(value),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>name</key>\n"
        "\t<string>Phaser &amp; &lt;Co&gt;</string>\n"
        "\t<key>count</key>\n"
        "\t<integer>-3</integer>\n"
        "\t<key>rate</key>\n"
        "\t<real>0.1</real>\n"
        "\t<key>on</key>\n"
        "\t<true/>\n"
        "\t<key>off</key>\n"
        "\t<false/>\n"
        "\t<key>when</key>\n"
        "\t<date>2001-01-01T00:00:00Z</date>\n"
        "\t<key>list</key>\n"
        "\t<array>\n"
        "\t\t<real>1.5</real>\n"
        "\t\t<array/>\n"
        "\t\t<dict/>\n"
        "\t\t<string></string>\n"
        "\t</array>\n"
        "\t<key>blob</key>\n"
        "\t<data>\n"
        "\tAAQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywtLi8wMTI\n"
        "\tzNDU2Nzg5Ojs\n"
        "\t</data>\n"
        "</dict>\n"
        "</plist>\n");
}

TEST(PropertyList, ReadsWhatOtherWritersProduce) {
    struct Case {
        const char* name;
        std::string xml;
        PlistValue expected;
    };
    // The declaration and <plist> open every case except the last two, which read a value without
    // <plist> and a leading byte order mark.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    // Trace the repeated key: "a" is set true, "b" follows, and the second "a" replaces the value
    // with false but keeps its first place, giving {a: false, b: true}.
    const Case cases[] = {
        {"comments and blank lines",
         head + "\n<!-- saved -->\n<dict>\n\n  <key>a</key> <!-- x -->\n  <integer> 7 </integer>\n</dict>\n</plist>",
         PlistDictionary{{"a", 7}}},
        {"cdata and entities", head + "<string>&lt;<![CDATA[<raw> & ]]>&#x41;&#66;&amp;</string></plist>",
         "<<raw> & AB&"},
        {"self-closing text elements", head + "<dict><key/><string/></dict></plist>", PlistDictionary{{"", ""}}},
        {"hex integer and signed real",
         head + "<array><integer>0x10</integer><real>+2.5</real><real>-infinity</real></array></plist>",
         PlistArray{16, 2.5, -HUGE_VAL}},
        {"unpadded base64 across lines", head + "<data>\n\tAAEC\n\tAw\n</data></plist>", PlistData{0, 1, 2, 3}},
        {"date with fraction", head + "<date>2001-01-01T00:00:01.5Z</date></plist>", PlistDate{1.5}},
        {"repeated key keeps its first place",
         head + "<dict><key>a</key><true/><key>b</key><true/><key>a</key><false/></dict></plist>",
         PlistDictionary{{"a", false}, {"b", true}}},
        {"bare value without plist element", "<array><integer>-1</integer></array>", PlistArray{-1}},
        {"byte order mark", "\xEF\xBB\xBF" + head + "<true/></plist>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NSErrorPtr error;
        auto value = read(c.xml, nullptr, &error);
        ASSERT_TRUE(value) << error->localizedDescription();
        EXPECT_EQ(*value, c.expected);
        // Key order is checked on its own as well as through equality.
        EXPECT_EQ(keysOf(*value), keysOf(c.expected));
    }
}

TEST(PropertyList, CorruptInputGivesAnErrorSayingWhatWasExpected) {
    struct Case {
        const char* name;
        std::string input;
        const char* expectedInDescription;
    };
    // For the range cases: 18446744073709551616 is 2^64, one above the largest unsigned 64-bit
    // value; -9223372036854775809 is one below INT64_MIN; and 1e999 is beyond any double. The
    // "binary noise" input is built with an explicit length, so its NUL byte is kept.
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    const Case cases[] = {
        {"empty", "", "no content"},
        {"only spaces", " \n\t", "no content"},
        {"garbage", "garbage", "expected an XML or binary property list, found \"garbage\""},
        {"binary noise", std::string("\x00\x01\x02\xFF", 4), "found"},
        {"html", "<html><body>404</body></html>", "expected a <plist> element, found <html>"},
        {"two roots", "<plist><true/></plist><plist/>", "found"},
        {"empty plist", head + "</plist>", "empty <plist>"},
        {"two values", head + "<true/><false/></plist>", "expected the end of <plist>"},
        {"text in plist", head + "hello</plist>", "found text \"hello\""},
        {"unknown element", head + "<dict><key>a</key><float>1</float></dict></plist>", "found <float>"},
        {"key without value", head + "<dict><key>a</key></dict></plist>",
         "expected a value for key \"a\", found the end of <dict>"},
        {"key after key", head + "<dict><key>a</key><key>b</key><true/></dict></plist>", "found <key>"},
        {"value without key", head + "<dict><string>x</string></dict></plist>",
         "expected <key> in <dict>, found <string>"},
        {"element in string", head + "<string>a<b/>c</string></plist>", "expected text in <string>, found <b>"},
        {"text in true", head + "<true>yes</true></plist>", "to be empty"},
        {"not a number", head + "<integer>12a</integer></plist>", "whole number"},
        {"empty integer", head + "<integer/></plist>", "whole number"},
        {"integer overflow", head + "<integer>18446744073709551616</integer></plist>", "out of range"},
        {"negative overflow", head + "<integer>-9223372036854775809</integer></plist>", "out of range"},
        {"bad real", head + "<real>1.2.3</real></plist>", "expected a number in <real>"},
        {"real overflow", head + "<real>1e999</real></plist>", "out of range"},
        {"bad base64", head + "<data>AA*A</data></plist>", "expected base64"},
        {"lone base64 symbol", head + "<data>AAAAB</data></plist>", "expected base64"},
        {"bad date", head + "<date>2001-02-30T00:00:00Z</date></plist>", "expected a date"},
        {"date without zone", head + "<date>2001-01-01T00:00:00</date></plist>", "expected a date"},
        {"unclosed", head + "<dict><key>a</key><string>b</string>", "Missing close tag"},
        {"cut inside the last tag", head + "<true/></plist", "closing tag"},
        {"mismatched", head + "<array></dict></plist>", "Mismatched close tag"},
        {"unknown entity", head + "<string>&bogus;</string></plist>", "well-formed XML"},
        {"control character", head + "<string>\x01</string></plist>", "well-formed XML"},
        {"not utf-8", head + "<string>\xC3\x28</string></plist>", "not UTF-8"},
        {"nul byte", head + std::string("<string>a\0b</string></plist>", 27), "NUL byte"},
        {"too deep", nestedArrays(kMaxPropertyListDepth + 1), "nested at most 512 deep"},
        {"binary too short", "bplist00\x01", "at least"},
        {"binary other version", "bplist17" + std::string(40, '\0'), "version 00"},
        {"binary damaged trailer", "bplist00" + std::string(40, '\xFF'), "offset and reference sizes"},
        {"binary integer key", binaryPlist({"\xD1\x01\x01", "\x10\x05"}), "expected a string key"},
        {"binary array holding itself", binaryPlist({"\xA1\x00"s}), "containing itself"},
        {"binary reference past the table", binaryPlist({"\xA1\x07"}), "reference below 1"},
        {"binary null object", binaryPlist({"\x00"s}), "marker 0x00"},
        {"binary shared-object bomb", sharedObjectBomb(), "expanding without end"},
        {"binary string past the objects", binaryPlist({"\x5F\x10\x7F"}), "within the object area"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NSErrorPtr error;
        PropertyListFormat format = PropertyListFormat::xml;
        EXPECT_FALSE(read(c.input, &format, &error));
        // Every failure, XML or binary, comes back in the Cocoa domain as
        // NSPropertyListReadCorruptError; only the description differs.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
        EXPECT_EQ(error->code(), NSPropertyListReadCorruptError);
        EXPECT_NE(error->localizedDescription().find(c.expectedInDescription), std::string::npos)
            << error->localizedDescription();
    }
    // Exactly kMaxPropertyListDepth levels still read, so the limit is inclusive.
    EXPECT_TRUE(read(nestedArrays(kMaxPropertyListDepth)));
}

TEST(PropertyList, EveryTruncationOfAFileIsAnError) {
    for (PropertyListFormat format : kFormats) {
        SCOPED_TRACE(formatName(format));
        const std::string whole = written(everyKind(), format);
        // XML may lose its final line feed and stay complete.
        const size_t complete = format == PropertyListFormat::xml ? whole.size() - 1 : whole.size();
        for (size_t length = 0; length < complete; ++length) {
            NSErrorPtr error;
            const bool readable = read(whole.substr(0, length), nullptr, &error).has_value();
            EXPECT_FALSE(readable) << "prefix of " << length << " bytes";
            // Stops at the first prefix that reads, so one fault reports once and error is not
            // read after a success.
            if (readable) break;
            EXPECT_EQ(error->code(), NSPropertyListReadCorruptError);
        }
    }
}

TEST(PropertyList, ValuesAFormatCannotCarryAreNotWritten) {
    struct Case {
        const char* name;
        PlistValue value;
    };
    PlistValue deep = PlistArray{};
    // Starts one level deep and wraps kMaxPropertyListDepth more times, ending one level past the
    // limit.
    for (int i = 1; i < kMaxPropertyListDepth + 1; ++i) deep = PlistArray{deep};
    const Case cases[] = {
        {"control character", PlistArray{std::string("a\x01")}},
        {"nul in string", std::string("a\0b", 3)},
        {"not utf-8", "\xFF"},
        {"key not utf-8", PlistDictionary{{"\xC3", 1}}},
        {"date past year 9999", PlistDate{1e13}},
        {"date not a number", PlistDate{std::nan("")}},
        {"too deep", deep},
    };
    for (PropertyListFormat format : kFormats) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(formatName(format)) + ": " + c.name);
            NSErrorPtr error;
            // Every case fails in both formats with NSPropertyListWriteInvalidError, so the binary
            // writer keeps the text, date and depth rules too.
            EXPECT_FALSE(PropertyListSerialization::dataWithPropertyList(c.value, format, &error));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
            EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError);
        }
    }
}

TEST(PropertyListFile, AtomicWriteReplacesTheOldFileOnlyWhenComplete) {
    TempFolder folder;
    const auto path = folder.path() / "settings.plist";
    NSErrorPtr error;
    ASSERT_TRUE(writePropertyListFile(path, PlistDictionary{{"version", 1}}, PropertyListFormat::xml, &error));
    ASSERT_TRUE(writePropertyListFile(path, PlistDictionary{{"version", 2}}, PropertyListFormat::xml, &error));
    const std::string complete = readFile(path);
    // The 0600 bits set here are checked again after the binary rewrite below, showing that
    // replacement keeps them.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A value that cannot be written leaves the old file as it was.
    EXPECT_FALSE(writePropertyListFile(path, PlistDictionary{{"bad", "\x02"}}, PropertyListFormat::xml, &error));
    EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError);
    EXPECT_EQ(readFile(path), complete);
    EXPECT_EQ(*readPropertyListFile(path, nullptr, &error), (PlistValue(PlistDictionary{{"version", 2}})));
    ASSERT_TRUE(writePropertyListFile(path, PlistDictionary{{"version", 3}}, PropertyListFormat::binary, &error));
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A folder in the way of the rename: the write fails and no temporary file is left.
    const auto blocked = folder.path() / "blocked.plist";
    // The folder holds an entry, so it is not empty. The listing below shows that only the two
    // expected names remain.
    std::filesystem::create_directories(blocked / "inside");
    EXPECT_FALSE(writePropertyListFile(blocked, true, PropertyListFormat::xml, &error));
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
    EXPECT_EQ(error->code(), NSFileWriteUnknownError);

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"blocked.plist", "settings.plist"}));
}

// The temporary file of an atomic write sits beside its target, so its name must fit too.
TEST(PropertyListFile, AFileWithTheLongestNameIsWrittenAndReplaced) {
    TempFolder folder;
    // 249 'n's plus ".plist" make 255 characters, the NAME_MAX checked next.
    const auto path = folder.path() / (std::string(249, 'n') + ".plist");
    ASSERT_EQ(path.filename().string().size(), size_t(NAME_MAX));
    NSErrorPtr error;
    // Version 1 creates the file and version 2 replaces it, so both a fresh write and a
    // replacement are made at the longest name.
    for (int version : {1, 2}) {
        ASSERT_TRUE(writePropertyListFile(path, PlistValue(version), PropertyListFormat::xml, &error))
            << error->localizedDescription();
        EXPECT_EQ(*readPropertyListFile(path, nullptr, &error), PlistValue(version));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
              1)
        << "no temporary file left";
}

TEST(PropertyListFile, WritingThroughALinkReplacesTheLinkedFileAndKeepsTheLink) {
    struct Case {
        const char* name;
        std::string linkTarget;  // as stored in the link; relative ones start from the link's folder
        std::string file;        // the file the write must land on, relative to the temporary folder
    };
    // An empty linkTarget means an absolute path built below. "chain of links" stores "hop.plist",
    // which leads through links/hop.plist on to ../store/a.plist. "dangling" points at a file that
    // does not exist yet, which the write must create.
    const Case cases[] = {
        {"absolute", "", "store/a.plist"},
        {"relative into another folder", "../store/a.plist", "store/a.plist"},
        {"dangling", "../store/new.plist", "store/new.plist"},
        {"chain of links", "hop.plist", "store/a.plist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.write("store/a.plist", written(PlistValue(1)));
        std::filesystem::create_directories(folder.path() / "links");
        // hop.plist is made in every case, so links/ always holds exactly it and settings.plist.
        std::filesystem::create_symlink("../store/a.plist", folder.path() / "links/hop.plist");
        const auto link = folder.path() / "links/settings.plist";
        const std::string stored = c.linkTarget.empty() ? (folder.path() / c.file).string() : c.linkTarget;
        std::filesystem::create_symlink(stored, link);

        NSErrorPtr error;
        ASSERT_TRUE(writePropertyListFile(link, PlistValue(2), PropertyListFormat::xml, &error))
            << error->localizedDescription();
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        // The link keeps its stored text exactly, whether relative or absolute.
        EXPECT_EQ(std::filesystem::read_symlink(link).string(), stored);
        EXPECT_EQ(*readPropertyListFile(folder.path() / c.file, nullptr, &error), PlistValue(2));
        // No temporary file is left beside the link or the target.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() / "links"),
                                std::filesystem::directory_iterator()),
                  2);
    }
}

TEST(PropertyListFile, ALinkThatLeadsBackToItselfIsNotWritten) {
    TempFolder folder;
    const auto first = folder.path() / "first.plist";
    const auto second = folder.path() / "second.plist";
    // Each link points at the other, so resolving never reaches a file; the write fails and both
    // links remain.
    std::filesystem::create_symlink(second, first);
    std::filesystem::create_symlink(first, second);
    NSErrorPtr error;
    EXPECT_FALSE(writePropertyListFile(first, PlistValue(1), PropertyListFormat::xml, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSFileWriteUnknownError);
    EXPECT_TRUE(std::filesystem::is_symlink(first));
    EXPECT_TRUE(std::filesystem::is_symlink(second));
}

TEST(PropertyListFile, OnlyARegularFileIsReplaced) {
    // Never a device here: a writer that got this wrong would replace it.
    struct Case {
        const char* name;
        const char* written;  // the name written to, in the temporary folder
        int error;
        const char* reason;
    };
    // A FIFO reached directly or through a link gives EINVAL and "not a regular file"; a link to a
    // folder gives EISDIR.
    const Case cases[] = {{"link to a FIFO", "to-pipe.plist", EINVAL, "not a regular file"},
                          {"link to a folder", "to-folder.plist", EISDIR, "Is a directory"},
                          {"a FIFO itself", "pipe", EINVAL, "not a regular file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto pipe = folder.path() / "pipe";
        // Every case builds the same tree: the FIFO, folder/inside.plist and the two links.
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        const auto inside = folder.write("folder/inside.plist", written(PlistValue(1)));
        std::filesystem::create_symlink("pipe", folder.path() / "to-pipe.plist");
        std::filesystem::create_symlink(folder.path() / "folder", folder.path() / "to-folder.plist");
        const auto path = folder.path() / c.written;

        // Cleared, so a stale errno cannot pass the check.
        errno = 0;
        // writeFileAtomically reports through errno. writePropertyListFile turns the same refusal
        // into an NSError whose message quotes the name and the system's reason.
        EXPECT_FALSE(writeFileAtomically(path, "replaced"));
        EXPECT_EQ(errno, c.error);
        NSErrorPtr error;
        EXPECT_FALSE(writePropertyListFile(path, PlistValue(2), PropertyListFormat::xml, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), NSFileWriteUnknownError);
        EXPECT_EQ(error->localizedDescription(), "The file “"s + c.written + "” couldn’t be saved: " + c.reason + ".");

        EXPECT_TRUE(std::filesystem::is_fifo(pipe));
        EXPECT_EQ(readFile(inside), written(PlistValue(1)));
        EXPECT_EQ(std::filesystem::read_symlink(folder.path() / "to-pipe.plist"), "pipe");
        EXPECT_EQ(std::filesystem::read_symlink(folder.path() / "to-folder.plist"), folder.path() / "folder");
        // pipe, folder, to-pipe.plist and to-folder.plist make the 4 entries; any more would be a
        // leftover temporary file.
        EXPECT_EQ(
            std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 4)
            << "no temporary file left";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() / "folder"),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// An atomic write takes the rules of any program that opens the name for writing: a file
// the user may not write, a link or a file the system guards for the user in a shared
// sticky folder, and anything that is not a regular file are refused with the reason and
// left byte for byte, with no temporary file left; a file the user may write, or a link to
// one, is replaced whole, with its permission bits, and the link stays. A set-ID program
// of the user's, replaced by root, becomes a file of root's with no set-ID bit.
TEST(AtomicWrite, OnlyAFileTheUserMayWriteIsReplaced) {
    UnusableName::sayWhatIsLeftOut();
    // Counts any entry whose name starts with a dot as a leftover temporary file.
    const auto nothingLeftBeside = [](const std::filesystem::path& folder) {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string()[0] == '.') return false;
        return true;
    };
    // For each row, run.result holds the errno of the refused write, or 0 on success.
    // describeWriteError must turn it into row.reason, and there.changed() must be empty, meaning
    // the name was left as it was.
    for (const auto& row : UnusableName::rows()) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const auto out = folder.path() / "out";
        ASSERT_TRUE(UnusableName::makeUsersFolder(folder, "out"));
        const auto path = out / "picture.png";
        UnusableName there(row.kind, path);
        const auto run = UnusableName::asUser([&] { return writeFileAtomically(path, "replaced") ? 0 : errno; });
        EXPECT_EQ(run.unexpectedEnd, "");
        EXPECT_EQ(describeWriteError(run.result), row.reason);
        EXPECT_EQ(there.changed(), "");
        EXPECT_TRUE(nothingLeftBeside(out));
    }
    for (const auto& row : WritableName::rowsReplacedWhole()) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const auto out = folder.path() / "out";
        ASSERT_TRUE(UnusableName::makeUsersFolder(folder, "out"));
        const auto path = out / "picture.png";
        WritableName there(row, path);
        const auto write = [&] { return writeFileAtomically(path, "replaced") ? 0 : errno; };
        // Rows marked byThisProcess write from this process directly, wrapped in a UserRun with no
        // unexpected end; the other rows go through asUser.
        const auto run = row.byThisProcess ? UnusableName::UserRun{write(), ""} : UnusableName::asUser(write);
        ASSERT_EQ(run.unexpectedEnd, "");
        ASSERT_EQ(run.result, 0) << describeWriteError(run.result);
        EXPECT_EQ(readFile(there.file()), "replaced");
        EXPECT_EQ(there.replaced(), "");
        EXPECT_TRUE(nothingLeftBeside(out));
    }
}

// A file that another process holds a lease on (as a file server does) is refused at once,
// named in the system's words, and left as it is: an atomic write knows of no other run of
// the app.
TEST(AtomicWrite, AFileAnotherProcessHoldsALeaseOnIsNamedInTheSystemsWords) {
    TempFolder folder;
    const auto path = folder.write("picture.png", "leased");
    ReadLease lease(path);
    ASSERT_TRUE(lease.held());
    errno = 0;
    EXPECT_FALSE(writeFileAtomically(path, "replaced"));
    // The error is EWOULDBLOCK, and its description is exactly the system's strerror text.
    EXPECT_EQ(describeWriteError(errno), std::strerror(EWOULDBLOCK));
    EXPECT_EQ(readFile(path), "leased");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
              1)
        << "no temporary file left";
}

TEST(PropertyListFile, MissingFilesAndFoldersAreReported) {
    TempFolder folder;
    NSErrorPtr error;
    // A missing file gives NSFileReadNoSuchFileError with the file named. Reading a folder gives
    // NSFileReadUnknownError, writing into a missing folder gives NSFileWriteUnknownError, and a
    // key with no value gives NSPropertyListReadCorruptError.
    EXPECT_FALSE(readPropertyListFile(folder.path() / "absent.plist", nullptr, &error));
    EXPECT_EQ(error->code(), NSFileReadNoSuchFileError);
    EXPECT_NE(error->localizedDescription().find("absent.plist"), std::string::npos);

    EXPECT_FALSE(readPropertyListFile(folder.path(), nullptr, &error));
    EXPECT_EQ(error->code(), NSFileReadUnknownError);

    EXPECT_FALSE(writePropertyListFile(folder.path() / "no" / "such.plist", 1, PropertyListFormat::binary, &error));
    EXPECT_EQ(error->code(), NSFileWriteUnknownError);

    const auto corrupt = folder.write("corrupt.plist", "<plist><dict><key>a</key></dict></plist>");
    EXPECT_FALSE(readPropertyListFile(corrupt, nullptr, &error));
    EXPECT_EQ(error->code(), NSPropertyListReadCorruptError);
}

TEST(PlistDictionary, KeepsInsertionOrderThroughReplaceAndRemove) {
    // Trace: the keys start as c, a, b. Replacing "a" keeps its place, removing "c" leaves a, b,
    // and the new "d" goes to the end, giving a, b, d.
    PlistDictionary d{{"c", 1}, {"a", 2}, {"b", 3}};
    d.set("a", "replaced");
    EXPECT_TRUE(d.remove("c"));
    // A second removal of the same key returns false.
    EXPECT_FALSE(d.remove("c"));
    d.set("d", 4);
    std::vector<std::string> keys;
    for (const auto& [k, v] : d) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "d"}));
    ASSERT_NE(d.find("a"), nullptr);
    EXPECT_EQ(*d.find("a")->asString(), "replaced");
    EXPECT_EQ(*d.find("d")->asInteger(), 4);
    EXPECT_EQ(d.find("c"), nullptr);
    // A copy is independent: changing its "b" leaves d's "b" at 3.
    PlistDictionary copy = d;
    copy.set("b", 30);
    EXPECT_EQ(*d.find("b")->asInteger(), 3);
    EXPECT_EQ(*copy.find("b")->asInteger(), 30);
}

TEST(PropertyList, UnsignedIntegersAboveTheSignedRangeKeepTheirValue) {
    const PlistValue original = PlistDictionary{{"top", PlistValue(UINT64_MAX)},
                                                {"half", PlistValue(uint64_t(1) << 63)},
                                                {"negative", PlistValue(int64_t(-5))},
                                                {"small", PlistValue(uint64_t(7))}};
    // Both values above INT64_MAX are written as plain unsigned decimals.
    const std::string xml = written(original);
    EXPECT_NE(xml.find("<integer>18446744073709551615</integer>"), std::string::npos);
    EXPECT_NE(xml.find("<integer>9223372036854775808</integer>"), std::string::npos);
    EXPECT_NE(xml.find("<integer>-5</integer>"), std::string::npos);
    NSErrorPtr error;
    auto back = read(xml, nullptr, &error);
    ASSERT_TRUE(back) << error->localizedDescription();
    EXPECT_EQ(*back, original);
    const PlistDictionary& d = *back->asDictionary();
    EXPECT_EQ(d.find("top")->unsignedValue(), UINT64_MAX);
    EXPECT_EQ(d.find("half")->unsignedValue(), uint64_t(1) << 63);
    // integerValue of a value above the signed range gives INT64_MAX, and unsignedValue of a
    // negative value gives none.
    EXPECT_EQ(d.find("half")->integerValue(), INT64_MAX);
    EXPECT_EQ(d.find("negative")->unsignedValue(), std::nullopt);
    EXPECT_EQ(d.find("negative")->integerValue(), -5);
    EXPECT_EQ(d.find("small")->unsignedValue(), 7u);
    // 18446744073709551616 is 2^64, past even the unsigned range.
    EXPECT_FALSE(read("<plist version=\"1.0\"><integer>18446744073709551616</integer></plist>"));

    // Binary: the platform's 128-bit form reads as unsigned; our binary writer cannot write
    // it and says so rather than writing a negative number.
    std::string binary = written(PlistValue(int64_t(1)), PropertyListFormat::binary);
    const std::string oneByte = "\x10\x01";
    const auto at = binary.find(oneByte);
    ASSERT_NE(at, std::string::npos);
    const std::string wide("\x14\0\0\0\0\0\0\0\0\xff\xff\xff\xff\xff\xff\xff\xff", 17);
    binary.replace(at, oneByte.size(), wide);
    // Offsets after the object move by the extra bytes.
    const std::size_t grow = wide.size() - oneByte.size();
    const std::size_t trailer = binary.size() - 32;
    binary[trailer + 31] = char(binary[trailer + 31] + grow);
    back = read(binary, nullptr, &error);
    ASSERT_TRUE(back) << error->localizedDescription();
    EXPECT_EQ(back->unsignedValue(), UINT64_MAX);
    // The binary writer refuses UINT64_MAX with NSPropertyListWriteInvalidError.
    EXPECT_FALSE(
        PropertyListSerialization::dataWithPropertyList(PlistValue(UINT64_MAX), PropertyListFormat::binary, &error));
    EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError);
}

TEST(PropertyListFile, OnlyRegularFilesOfBoundedSizeAreRead) {
    TempFolder folder;
    const auto fifo = folder.path() / "fifo.aupreset";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto zero = folder.path() / "zero.aupreset";
    // /dev/zero is a character device that never ends, so reaching it through a link must be
    // refused by its kind.
    std::filesystem::create_symlink("/dev/zero", zero);
    const auto big = folder.path() / "big.aupreset";
    // The file is one byte over kMaxPropertyListFileBytes, a bound the error message gives as 4
    // MB.
    std::filesystem::resize_file(folder.write("big.aupreset", ""), kMaxPropertyListFileBytes + 1);
    const auto linked = folder.path() / "linked.plist";
    std::filesystem::create_symlink(folder.write("real.plist", written(PlistValue(3))), linked);

    struct Case {
        std::filesystem::path path;
        const char* reason;
    };
    // A FIFO, a link to /dev/zero and a folder fail as not regular, and the oversized file fails
    // on its size. All four give NSFileReadUnknownError.
    for (const Case& c : {Case{fifo, "not a regular file"}, Case{zero, "not a regular file"},
                          Case{folder.path(), "not a regular file"}, Case{big, "larger than 4 MB"}}) {
        SCOPED_TRACE(c.path.string());
        NSErrorPtr error;
        EXPECT_FALSE(readPropertyListFile(c.path, nullptr, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), NSFileReadUnknownError);
        EXPECT_NE(error->localizedDescription().find(c.reason), std::string::npos) << error->localizedDescription();
    }
    NSErrorPtr error;
    // A link to a regular file is followed, and the file it points to is read.
    auto value = readPropertyListFile(linked, nullptr, &error);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, PlistValue(3));
}
