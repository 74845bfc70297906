/*
 * Checks how XMLwrapper and the global config read and write document files. It covers refusing
 * files of the wrong kind or size with a printed line, inflating gzip content, and keeping the old
 * file when a save fails. Each test owns a TempFolder for its files and a StdoutCapture whose
 * take() returns what was printed since the last call and clears it. FileSizeLimit scopes stand in
 * for a disk that fills, and the local gzip helper builds compressed inputs in memory.
 */
#include <gtest/gtest.h>

#include "audio/fx/misc/Config.h"
#include "audio/fx/misc/XMLwrapper.h"
#include "foundation/Print.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Compresses text into one gzip member. Window bits 15 + 16 ask zlib for a gzip header and trailer
// rather than a zlib one, and the output is sized by deflateBound so that a single Z_FINISH call
// finishes the stream. The string is then cut to total_out.
std::string gzip(const std::string& text) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The smallest document that has both an INFORMATION branch with PadEngine_used set and a branch A
// holding x = 7, which the load tests read back.
const char kSmallDocument[] =
    "<QuoltFX-data version-major=\"1\"><INFORMATION>"
    "<par_bool name=\"PadEngine_used\" value=\"yes\"/></INFORMATION>"
    "<A><par name=\"x\" value=\"7\"/></A></QuoltFX-data>";

// Counts only the folder's direct entries, without descending into subfolders.
size_t entriesIn(const fs::path& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
    return n;
}

// A document of about 13 KB.
void fill(XMLwrapper& xml) {
    // Three hundred integer parameters give a text far larger than the 1 KB limits used below.
    xml.beginBranch("BIG");
    for (int i = 0; i < 300; ++i) xml.addParameter_Int("parameter", i);
    xml.endBranch();
}

class DocumentFileTest : public testing::Test {
protected:
    // Captures what the code under test prints, so the tests can look for refusal lines or check
    // that nothing was printed.
    StdoutCapture capture;
    TempFolder folder;
};

}  // namespace

TEST_F(DocumentFileTest, FilesOfTheWrongKindOrSizeAreRefusedWithALine) {
    const fs::path fifo = folder.path() / "fifo.xml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path toZero = folder.path() / "zero.xml";
    fs::create_symlink("/dev/zero", toZero);
    const fs::path huge = folder.path() / "huge.xml";
    {
        std::FILE* f = std::fopen(huge.c_str(), "w");
        std::fclose(f);
    }
    // resize_file makes a sparse 3 GiB file, so the test needs almost no real disk space.
    fs::resize_file(huge, 3ull << 30);  // sparse
    const fs::path overFour = folder.path() / "over.xml";
    {
        std::FILE* f = std::fopen(overFour.c_str(), "w");
        std::fclose(f);
    }
    // One byte over 4 MiB, to check the boundary of the size limit.
    fs::resize_file(overFour, 4 * 1024 * 1024 + 1);
    // Small on disk, more than 16 MB of text once inflated.
    const fs::path bomb = folder.write("bomb.xml", gzip(std::string(17 * 1024 * 1024, ' ') + kSmallDocument));

    struct Case {
        const char* name;
        fs::path path;
        const char* reason;
    } cases[] = {
        {"FIFO", fifo, "not a regular file"},
        {"link to a device", toZero, "not a regular file"},
        {"folder", folder.path(), "not a regular file"},
        {"3 GiB file", huge, "larger than 4 MB"},
        {"just over 4 MB", overFour, "larger than 4 MB"},
        {"gzip over 16 MB of text", bomb, "larger than 16 MB once inflated"},
    };
    // Each case needs both loadXMLfile and checkFileInformation to refuse the file with -1; only
    // the load's line is checked, and the second take() clears whatever the information check
    // printed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XMLwrapper xml;
        EXPECT_EQ(xml.loadXMLfile(c.path.c_str()), -1);
        EXPECT_NE(capture.take().find("cannot read " + c.path.string() + ": " + c.reason), std::string::npos);
        EXPECT_EQ(xml.checkFileInformation(c.path.c_str()), -1);
        capture.take();
    }
    // A missing file stays a quiet -1.
    XMLwrapper xml;
    // A missing file also returns -1, but unlike the refused files above it prints nothing.
    EXPECT_EQ(xml.loadXMLfile((folder.path() / "missing.xml").c_str()), -1);
    EXPECT_EQ(capture.take(), "");
}

// A load returns 0 on success and -2 for content that is cut off or empty; checkFileInformation
// returns 1 only when the INFORMATION branch is found.
TEST_F(DocumentFileTest, GzipContentIsInflatedAndOtherBytesTakenAsTheyAre) {
    const std::string compressed = gzip(kSmallDocument);
    struct Case {
        const char* name;
        std::string bytes;
        int load;
        int information;
    } cases[] = {
        {"plain", kSmallDocument, 0, 1},
        {"gzip", compressed, 0, 1},
        {"gzip with trailing bytes", compressed + "trailing", 0, 1},
        {"two gzip members", gzip("<QuoltFX-data><A><par name=\"x\" ") + gzip("value=\"7\"/></A></QuoltFX-data>"), 0,
         0},
        {"cut gzip", compressed.substr(0, compressed.size() / 2), -2, 0},
        {"empty", "", -2, 0},
    };
    // The file is written as doc.xml afresh for each case. padEngineUsed is true exactly when the
    // information check found the branch.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder.write("doc.xml", c.bytes);
        XMLwrapper xml;
        ASSERT_EQ(xml.loadXMLfile(path.c_str()), c.load);
        if (c.load == 0) {
            ASSERT_TRUE(xml.enterBranch("A"));
            EXPECT_EQ(xml.getParameter_Int("x", 0), 7);
        }
        XMLwrapper info;
        EXPECT_EQ(info.checkFileInformation(path.c_str()), c.information);
        EXPECT_EQ(info.padEngineUsed, c.information == 1);
    }
}

TEST_F(DocumentFileTest, FailedSaveIsReportedAndLeavesTheOldFile) {
    const fs::path path = folder.write("doc.xml", "old content");
    // Level 0 goes through saveXMLfile, and level 6 calls dosavefile directly with the compression
    // level and text given.
    for (const int level : {0, 6}) {
        SCOPED_TRACE(level);
        XMLwrapper xml;
        fill(xml);
        char* text = xml.getXMLdata();
        ASSERT_GT(std::string(text).size(), 8000u);
        int result;
        {
            // The limit holds only inside this block, so the checks after it run without it.
            FileSizeLimit limit(1024);  // a disk that fills after 1 KB
            result = level == 0 ? xml.saveXMLfile(path.c_str()) : xml.dosavefile(path.c_str(), level, text);
        }
        // The text from getXMLdata is released with std::free.
        std::free(text);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(readFile(path), "old content");
        // After the failure the folder holds only doc.xml, so no temporary file is left behind by
        // the save.
        EXPECT_EQ(entriesIn(folder.path()), 1u) << "no temporary file left behind";
    }

    // A parent that is a regular file fails even for root.
    XMLwrapper xml;
    // The parent is a regular file, so the path cannot be created, and the old file stays as it
    // was.
    EXPECT_EQ(xml.saveXMLfile((path / "inside.xml").c_str()), -1);
    EXPECT_EQ(readFile(path), "old content");

    // Without a limit the same wrapper saves and the file loads back, which shows the earlier
    // failures came from the limits alone.
    EXPECT_EQ(xml.saveXMLfile(path.c_str()), 0);
    XMLwrapper back;
    EXPECT_EQ(back.loadXMLfile(path.c_str()), 0);
}

TEST_F(DocumentFileTest, FailedConfigurationSavePrintsALineAndLeavesTheOldFile) {
    // config is global; reset and init give a known record, and the reset at the end leaves
    // nothing for later tests.
    config.reset();
    config.init();
    // Long preset roots from index 3 upwards make the saved configuration larger than the 1 KB
    // limit. Each new buffer is zero-filled before snprintf bounds the path to kTextSize.
    for (int n = 3; n < Config::kMaxFolders; ++n) {
        delete[] config.settings.presetRoots[n];
        config.settings.presetRoots[n] = new char[Config::kTextSize]();
        std::snprintf(config.settings.presetRoots[n], Config::kTextSize, "/some/preset/folder/%d", n);
    }
    const fs::path path = folder.write("quoltfxXML.cfg", "old configuration");
    {
        FileSizeLimit limit(1024);
        config.saveConfig(path.c_str());
    }
    EXPECT_NE(capture.take().find("Config: could not save the configuration to " + path.string()), std::string::npos);
    EXPECT_EQ(readFile(path), "old configuration");

    config.saveConfig(path.c_str());
    EXPECT_EQ(capture.take(), "");
    // A wrong sample rate set before reading shows that readConfig really takes 48000 from the
    // file; root 127 shows the last filled entry was saved too.
    config.settings.sampleRate = 1;
    config.readConfig(path.c_str());
    EXPECT_EQ(config.settings.sampleRate, 48000);
    EXPECT_STREQ(config.settings.presetRoots[127], "/some/preset/folder/127");
    config.reset();
}

TEST_F(DocumentFileTest, ConfigurationFromAFifoOrAHugeFileLeavesTheRecord) {
    config.reset();
    config.init();
    const fs::path fifo = folder.path() / "fifo.cfg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = folder.path() / "huge.cfg";
    {
        std::FILE* f = std::fopen(huge.c_str(), "w");
        std::fclose(f);
    }
    fs::resize_file(huge, 3ull << 30);
    // Neither file may change the record: oscilSize and presetRoots[0] keep the values init gave
    // them.
    for (const fs::path& path : {fifo, huge}) {
        SCOPED_TRACE(path.string());
        config.readConfig(path.c_str());
        EXPECT_NE(capture.take().find("cannot read " + path.string()), std::string::npos);
        EXPECT_EQ(config.settings.oscilSize, 512);
        EXPECT_STREQ(config.settings.presetRoots[0], "./");
    }
    config.reset();
}
