/*
 * Exercises XMLwrapper, which writes and reads QuoltFX-data documents through a stack of parent
 * nodes: beginBranch and endBranch nest elements while writing, enterBranch and exitBranch move
 * the read position, and each read looks only among the children of the current branch. Documents
 * leave through getXMLdata, saveXMLfile or dosavefile (plain or gzip by level) and come back
 * through loadXMLfile or putXMLdata, whose results tell missing files, parse failures and foreign
 * roots apart. StdoutCapture lets the tests compare the numbered trace lines that reads print.
 */
#include <gtest/gtest.h>

#include "audio/fx/misc/XMLwrapper.h"
#include "foundation/Print.h"
#include "support/TempFolder.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Exact text a fresh wrapper saves: the header, an INFORMATION block holding the PadEngine flag,
// and the fixed BASE_PARAMETERS limits.
const char kNewDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE QuoltFX-data>\n"
    "<QuoltFX-data version-major=\"1\" version-minor=\"1\" QuoltFX-author=\"Quolt Brin\">\n"
    "<INFORMATION>\n"
    "<par_bool name=\"PadEngine_used\" value=\"no\" />\n"
    "</INFORMATION>\n"
    "<BASE_PARAMETERS>\n"
    "<par name=\"max_midi_parts\" value=\"16\" />\n"
    "<par name=\"max_kit_items_per_instrument\" value=\"16\" />\n"
    "<par name=\"max_system_effects\" value=\"4\" />\n"
    "<par name=\"max_insertion_effects\" value=\"8\" />\n"
    "<par name=\"max_instrument_effects\" value=\"3\" />\n"
    "<par name=\"max_additive_voices\" value=\"8\" />\n"
    "</BASE_PARAMETERS>\n"
    "</QuoltFX-data>\n";

// Takes ownership of a buffer from getXMLdata and frees it after copying; a null buffer becomes an
// empty string.
std::string take(char* text) {
    std::string s = text ? text : "";
    std::free(text);
    return s;
}

// Counts occurrences, overlapping ones included, because each search restarts one character after
// the previous hit.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// A document with a nested branch of every parameter kind.
void writeSample(XMLwrapper& xml) {
    // The id 3 is written as an id attribute on EFFECT, while INNER gets no id.
    xml.beginBranch("EFFECT", 3);
    xml.addParameter_Int("volume", 100);
    xml.addParameter_Real("cutoff", 0.125f);
    xml.addParameter_Bool("enabled", 1);
    xml.addParameter_String("label", "slot one");
    xml.beginBranch("INNER");
    xml.addParameter_Int("depth", -7);
    xml.endBranch();
    xml.endBranch();
}

// Each test gets its own stdout capture and temporary folder.
class XMLwrapperTest : public testing::Test {
protected:
    StdoutCapture capture;  // reads print trace lines
    TempFolder folder;
    // Builds a path inside the temporary folder without creating the file, so it also serves the
    // missing-file cases.
    std::string file(const char* name) const { return (folder.path() / name).string(); }
};

}  // namespace

TEST_F(XMLwrapperTest, NewDocumentSavesAsPlainText) {
    XMLwrapper xml;
    const std::string path = file("new.xml");
    EXPECT_EQ(xml.saveXMLfile(path.c_str()), 0);
    EXPECT_EQ(readFile(path), kNewDocument);

    // Each getXMLdata call writes the information entry again, so the second call on the same
    // wrapper yields two PadEngine_used entries.
    XMLwrapper twice;
    take(twice.getXMLdata());
    EXPECT_EQ(count(take(twice.getXMLdata()), "PadEngine_used"), 2u);

    XMLwrapper xml2;
    // Saving returns -1 both for a folder that does not exist and for a null path.
    EXPECT_EQ(xml2.saveXMLfile(file("no/such/folder.xml").c_str()), -1);
    EXPECT_EQ(xml2.saveXMLfile(nullptr), -1);
}

TEST_F(XMLwrapperTest, StringTextRunsIntoItsClosingTag) {
    XMLwrapper xml;
    writeSample(xml);
    const std::string text = take(xml.getXMLdata());
    // The string's text is written inline with its closing tag on the same line, unlike the
    // self-closing par elements.
    EXPECT_NE(text.find("\n<string name=\"label\">slot one</string>\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n<par_real name=\"cutoff\" value=\"0.125\" />"), std::string::npos) << text;
    EXPECT_NE(text.find("\n<EFFECT id=\"3\">"), std::string::npos) << text;
}

TEST_F(XMLwrapperTest, WrittenDocumentLoadsBackPlainAndCompressed) {
    struct Case {
        const char* name;
        int level;
    } cases[] = {{"plain", 0}, {"gzip", 3}, {"gzip level 9", 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XMLwrapper out;
        writeSample(out);
        const std::string path = file("doc.xml");
        // The text comes from getXMLdata, is owned by the caller and must be freed after
        // dosavefile has used it.
        char* text = out.getXMLdata();
        ASSERT_EQ(out.dosavefile(path.c_str(), c.level, text), 0);
        std::free(text);
        // Any nonzero level writes gzip, recognised by its first magic byte; level 0 writes plain
        // text, and loadXMLfile reads both forms.
        if (c.level != 0) {
            EXPECT_EQ(static_cast<unsigned char>(readFile(path)[0]), 0x1f);  // gzip magic
        }

        XMLwrapper in;
        ASSERT_EQ(in.loadXMLfile(path.c_str()), 0);
        EXPECT_EQ(in.versionMajor, 1);
        EXPECT_EQ(in.versionMinor, 1);
        ASSERT_TRUE(in.enterBranch("EFFECT", 3));
        // With limits 0 and 0 the id comes back exactly as written.
        EXPECT_EQ(in.getBranchID(0, 0), 3);
        EXPECT_EQ(in.getParameter_Int("volume", 0), 100);
        EXPECT_FLOAT_EQ(in.getParameter_Real("cutoff", 0.0f), 0.125f);
        EXPECT_TRUE(in.getParameter_Bool("enabled", 0));
        char label[32];
        in.getParameter_String("label", label, sizeof label);
        EXPECT_STREQ(label, "slot one");
        ASSERT_TRUE(in.enterBranch("INNER"));
        // The bounded read returns -7 unchanged because it lies within -100 to 100.
        EXPECT_EQ(in.getParameter("depth", 0, -100, 100), -7);
        in.exitBranch();
        in.exitBranch();
        EXPECT_EQ(in.getParameter_Int("max_system_effects", 0), 0) << "BASE_PARAMETERS is not entered";
    }
}

TEST_F(XMLwrapperTest, GzipLevelIsLimited) {
    XMLwrapper xml;
    char* text = xml.getXMLdata();
    struct Case {
        int level;
        unsigned char extraFlags;  // zlib marks level 9 with 2 and level 1 with 4
    } cases[] = {{12, 2}, {-4, 4}, {9, 2}, {1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const std::string path = file("level.gz");
        // Levels outside 1 to 9 are clamped: 12 is saved like 9 and -4 like 1, as the extra-flags
        // byte at offset 8 of the gzip header shows.
        ASSERT_EQ(xml.dosavefile(path.c_str(), c.level, text), 0);
        const std::string bytes = readFile(path);
        ASSERT_GT(bytes.size(), 10u);
        EXPECT_EQ(static_cast<unsigned char>(bytes[8]), c.extraFlags);
    }
    // A path whose folder does not exist gives -1 on the compressed route too.
    EXPECT_EQ(xml.dosavefile(file("no/dir.gz").c_str(), 5, text), -1);
    std::free(text);
}

TEST_F(XMLwrapperTest, LoadFailures) {
    struct Case {
        const char* name;
        const char* content;  // null: no file
        int expected;
    } cases[] = {
        {"missing file", nullptr, -1},
        {"not XML", "this is not xml", -2},
        {"mismatched tags", "<a></b>", -2},
        {"cut inside a tag", "<QuoltFX-data version-major=\"1", -2},
        {"foreign document", "<?xml version=\"1.0\"?>\n<other><par name=\"x\" value=\"1\"/></other>", -3},
        {"root without header", "<QuoltFX-data version-major=\"2\"/>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without content no file is written, so loadXMLfile is handed a path that does not exist.
        const std::string path = c.content ? folder.write("case.xml", c.content).string() : file("missing.xml");
        XMLwrapper xml;
        // The codes are -1 when the file cannot be read, -2 when the text does not parse, -3 when
        // the root is not QuoltFX-data, and 0 for a QuoltFX-data root even without an XML header.
        EXPECT_EQ(xml.loadXMLfile(path.c_str()), c.expected);
        // A failed document stays usable: reads give defaults, writes are dropped.
        EXPECT_EQ(xml.getParameter_Int("x", 5), 5);
        xml.addParameter_Int("after", 1);
        take(xml.getXMLdata());
    }
    XMLwrapper xml;
    // putXMLdata returns false alike for a null pointer, a foreign root and text that does not
    // parse.
    EXPECT_FALSE(xml.putXMLdata(nullptr));
    EXPECT_FALSE(xml.putXMLdata("<other/>"));
    EXPECT_FALSE(xml.putXMLdata("<QuoltFX-data><a></QuoltFX-data>"));
    EXPECT_TRUE(xml.putXMLdata(kNewDocument));
    // Right after loading, reads search the root's children, so a value inside BASE_PARAMETERS is
    // found only once that branch is entered.
    EXPECT_EQ(xml.getParameter_Int("max_midi_parts", 0), 0);
    ASSERT_TRUE(xml.enterBranch("BASE_PARAMETERS"));
    EXPECT_EQ(xml.getParameter_Int("max_midi_parts", 0), 16);
}

TEST_F(XMLwrapperTest, ReadsLimitAndTrace) {
    XMLwrapper out;
    out.beginBranch("B");
    out.addParameter_Int("big", 300);
    // Writes a par element that has a name but no value attribute, which the read of novalue later
    // reports as "(no value)".
    out.addparams1("par", "name", "novalue");
    out.addparams2("par_bool", "name", "b1", "value", "yes");
    out.addparams2("par_bool", "name", "b2", "value", "Yes");
    out.addparams2("par_bool", "name", "b3", "value", "y");
    out.addparams2("par_bool", "name", "b4", "value", "1");
    out.addparams2("par_bool", "name", "b5", "value", "no");
    out.addParameter_Real("r", 2.5f);
    out.beginBranch("GRANDCHILD");
    out.endBranch();
    out.endBranch();
    XMLwrapper in;
    // Text written by one wrapper is loaded into another so the reads below work on a parsed
    // document.
    ASSERT_TRUE(in.putXMLdata(take(out.getXMLdata()).c_str()));
    // Discards the output of loading so the next comparison starts with the first read.
    capture.take();

    ASSERT_TRUE(in.enterBranch("B"));
    // getParameter_Int limits values to 0..127, so the stored 300 comes back as 127.
    EXPECT_EQ(in.getParameter_Int("big", 1), 127);
    EXPECT_EQ(in.getParameter_Int("missing", 9), 9);
    EXPECT_EQ(in.getParameter("novalue", 4, 0, 10), 4);
    // Each read prints a numbered trace line, indented one tab per branch level, and the counter
    // keeps rising across all reads of this wrapper.
    EXPECT_EQ(capture.take(),
              "(1) name: B\n"
              "\t(2) name: big, default: 1, min: 0, max: 127, value: 127\n"
              "\t(3) name: missing, default: 9, min: 0, max: 127, (not defined)\n"
              "\t(4) name: novalue, default: 4, min: 0, max: 10, (no value)\n");

    struct BoolCase {
        const char* name;
        bool expected;
    } bools[] = {{"b1", true}, {"b2", true}, {"b3", true}, {"b4", false}, {"b5", false}};
    for (const BoolCase& c : bools) {
        SCOPED_TRACE(c.name);
        // Only values starting with y or Y read as true; "1" and "no" give false even though the
        // default is 1.
        EXPECT_EQ(in.getParameter_Bool(c.name, 1), c.expected);
    }
    // Drops the five bool trace lines, numbered 5 to 9, so the next block starts at 10.
    capture.take();
    EXPECT_TRUE(in.getParameter_Bool("absent", 1));
    // The bounded overload clamps 2.5 to the maximum 1.0 and prints two lines under one number:
    // the unbounded read, then the bounded one.
    EXPECT_FLOAT_EQ(in.getParameter_Real("r", 0.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(in.getParameter_Real("nor", 0.5f), 0.5f);
    EXPECT_EQ(capture.take(),
              "\t(10) name: absent, default: 1 (not defined)\n"
              "\t(11) name: r, default: 0.000000, value: 2.500000\n"
              "\t(11) name: r, default: 0.000000, min: 0.000000, max: 1.000000, value: 1.000000\n"
              "\t(12) name: nor, default: 0.500000\n");

    in.exitBranch();
    // After leaving B the position is back at the root, where GRANDCHILD, which sits under B, is
    // not found.
    EXPECT_FALSE(in.enterBranch("GRANDCHILD"));
    // B was written without an id, so asking for id 4 fails.
    EXPECT_FALSE(in.enterBranch("B", 4));
    EXPECT_EQ(capture.take(),
              "(13) name: GRANDCHILD (not defined)\n"
              "(14) name: B, id: 4, (not defined)\n");
}

TEST_F(XMLwrapperTest, BranchIdLimits) {
    XMLwrapper out;
    out.beginBranch("V", 9);
    out.endBranch();
    XMLwrapper in;
    ASSERT_TRUE(in.putXMLdata(take(out.getXMLdata()).c_str()));
    ASSERT_TRUE(in.enterBranch("V", 9));
    // A maximum of 0 leaves the id as written, while a maximum of 5 clamps 9 down to 5.
    EXPECT_EQ(in.getBranchID(0, 0), 9);
    EXPECT_EQ(in.getBranchID(0, 5), 5);
}

TEST_F(XMLwrapperTest, StringsOfDocumentsBuiltInMemoryAreNotRead) {
    XMLwrapper xml;
    xml.addParameter_String("s", "text");
    // Puts the root on the parent stack so the read searches the root's children, where the string
    // was added.
    xml.push(xml.root);
    char buffer[8];
    // Fills the buffer with x so the test can see that the read clears all eight bytes.
    std::memset(buffer, 'x', sizeof buffer);
    capture.take();
    xml.getParameter_String("s", buffer, sizeof buffer);
    // Text built in memory is not an opaque child, so nothing is copied and the buffer is left all
    // zero.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(8, '\0'));
    xml.getParameter_String("none", buffer, sizeof buffer);
    // The trace counter starts again at 1 for each wrapper.
    EXPECT_EQ(capture.take(),
              "(1) name: s, param: (no opaque child type)\n"
              "(2) name: none, param: (not defined)\n");

    XMLwrapper in;
    ASSERT_TRUE(
        in.putXMLdata("<QuoltFX-data><string name=\"e\"></string>"
                      "<string name=\"long\">abcdefghijk</string></QuoltFX-data>"));
    capture.take();
    // An empty string element has no child node, so nothing is read for it.
    in.getParameter_String("e", buffer, sizeof buffer);
    in.getParameter_String("long", buffer, sizeof buffer);
    // With an 8-byte buffer the eleven letters are cut to seven plus the terminating NUL.
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(capture.take(),
              "(1) name: e, param: (no child node)\n"
              "(2) name: long, param: abcdefg\n");
}

TEST_F(XMLwrapperTest, ParentStackBounds) {
    XMLwrapper xml;
    capture.take();
    // Ninety-eight nested branches fit on the stack without any message.
    for (int i = 0; i < 98; ++i) xml.beginBranch("N");
    EXPECT_EQ(xml.stackPosition, 98);
    EXPECT_EQ(capture.take(), "");
    mxml_node_t* before = xml.node;
    xml.beginBranch("N");  // the 99th entry still fits
    EXPECT_EQ(capture.take(), "");
    // This push overflows: beginBranch still creates the element and makes it current, but the
    // stack does not record it and prints the message.
    mxml_node_t* last = xml.beginBranch("LAST");
    EXPECT_EQ(capture.take(), "BUG!: XMLwrapper::push() - full parentstack\n");
    EXPECT_EQ(xml.node, last);
    // The new element hangs under the last recorded branch, which in turn hangs under the element
    // that was current before it.
    EXPECT_EQ(mxmlGetParent(mxmlGetParent(last)), before);

    XMLwrapper empty;
    capture.take();
    // Forces the stack empty so pop and peek reach their guard, which logs and returns the root.
    empty.stackPosition = 0;
    EXPECT_EQ(empty.pop(), empty.root);
    EXPECT_EQ(empty.peek(), empty.root);
    EXPECT_EQ(capture.take(),
              "BUG!: XMLwrapper::pop() - empty parentstack\n"
              "BUG!: XMLwrapper::peek() - empty parentstack\n");
}

TEST_F(XMLwrapperTest, FileInformation) {
    XMLwrapper with;
    with.padEngineUsed = true;
    const std::string path = file("info.xml");
    ASSERT_EQ(with.saveXMLfile(path.c_str()), 0);
    XMLwrapper check;
    // Returns 1 when an INFORMATION block is found and copies its PadEngine flag; only that block
    // is read, and tree and root stay unset.
    EXPECT_EQ(check.checkFileInformation(path.c_str()), 1);
    EXPECT_TRUE(check.padEngineUsed);
    EXPECT_EQ(check.tree, nullptr);
    EXPECT_EQ(check.root, nullptr);

    XMLwrapper compressed;
    char* text = compressed.getXMLdata();
    const std::string gz = file("info.gz");
    // A fresh document records the flag as no, so reading the gzip file resets the true value set
    // just before.
    compressed.dosavefile(gz.c_str(), 6, text);
    std::free(text);
    check.padEngineUsed = true;
    EXPECT_EQ(check.checkFileInformation(gz.c_str()), 1);
    EXPECT_FALSE(check.padEngineUsed);

    // A file without a complete INFORMATION block, including one whose closing tag comes before
    // the opening tag, gives 0; a missing file gives -1.
    EXPECT_EQ(check.checkFileInformation(folder.write("none.xml", "<QuoltFX-data/>").c_str()), 0);
    EXPECT_EQ(check.checkFileInformation(folder.write("swapped.xml", "</INFORMATION><INFORMATION>").c_str()), 0);
    EXPECT_EQ(check.checkFileInformation(file("missing.xml").c_str()), -1);
}

TEST_F(XMLwrapperTest, LoadedDocumentWithoutHeaderWritesTextThatLoadsAgain) {
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"no header", "<QuoltFX-data><par name=\"a\" value=\"5\"/></QuoltFX-data>"},
        {"other first node", "<?other?><QuoltFX-data><par name=\"a\" value=\"5\"/></QuoltFX-data>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XMLwrapper loaded;
        // The text has either no XML header or another processing instruction in its place.
        ASSERT_TRUE(loaded.putXMLdata(c.text));
        const std::string text = take(loaded.getXMLdata());
        ASSERT_FALSE(text.empty());
        // The written text must start with a tag so that it loads again.
        EXPECT_EQ(text[0], '<') << text;
        XMLwrapper again;
        ASSERT_TRUE(again.putXMLdata(text.c_str())) << text;
        EXPECT_EQ(again.getParameter_Int("a", 0), 5);
        EXPECT_EQ(count(text, "PadEngine_used"), 0u) << "no INFORMATION element to hold it";
    }
}
