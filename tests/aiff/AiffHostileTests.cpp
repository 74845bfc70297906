/*
 * Feeds the AIFF reader damaged and inconsistent files built with the AiffBytes helpers. A file
 * broken in its structure must be refused by AIFF_OpenFile, and AIFF_LastOpenError must name the
 * reason. A file with only damaged metadata or unreadable sound must open in both seekable and
 * non-seekable mode. It must then go through every reading call in exercise and close with
 * success.
 */
#include <gtest/gtest.h>

#include "aiff/QAiff.h"
#include "support/TempFolder.h"

#include "AiffBytes.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace aifftest;

namespace {

// Two channels of 2 frames at 16 bits, which the 8 bytes of kSound fill exactly.
const std::string kComm = chunk("COMM", comm(2, 2, 16));
const std::string kSound = chunk("SSND", ssnd(std::string(8, '\x11')));

// Replaces the 4 bytes at `at` by `value`.
std::string patch32(std::string bytes, size_t at, uint32_t value) {
    bytes.replace(at, 4, be32(value));
    return bytes;
}

// Every reading call, to show that an opened file never leads anywhere unsafe.
void exercise(AIFF_Handle* h) {
    std::vector<unsigned char> buffer(256);
    std::vector<float> floats(64);
    std::vector<int32_t> wide(64);
    AIFF_GetAudioFormat(h, nullptr, nullptr, nullptr, nullptr, nullptr);
    for (uint32_t id : {AIFF_NAME, AIFF_AUTH, AIFF_COPY, AIFF_ANNO}) std::free(AIFF_GetAttribute(h, id));
    char* name = nullptr;
    // At most 8 markers are read, and each name is freed before the next call.
    for (int i = 0; i < 8 && AIFF_ReadMarker(h, nullptr, nullptr, &name) == 1; ++i) {
        std::free(name);
        name = nullptr;
    }
    std::free(name);
    AIFF_Instrument instrument{};
    AIFF_GetInstrumentData(h, &instrument);
    // Reads until the call returns 0 or less.
    while (AIFF_ReadSamples(h, buffer.data(), buffer.size()) > 0) {
    }
    // The seek and the float and 32-bit reads run after the sample data has been used up.
    AIFF_Seek(h, 1);
    AIFF_ReadSamplesFloat(h, floats.data(), 64);
    AIFF_Seek(h, 0);
    AIFF_ReadSamples32Bit(h, wide.data(), 64);
}

}  // namespace

TEST(AiffHostile, RefusedAtOpenWithAReason) {
    struct Case {
        const char* name;
        std::string file;
        const char* reason;
    };
    const std::string good = form("AIFF", kComm + kSound);
    // Offsets into good: the FORM size field is at 4 and the COMM size at 16. Patching 16 makes
    // COMM claim far more bytes than the file holds. The cut at 30 ends inside the 18 COMM data
    // bytes that start at 20, and the cut at 60 drops the last 2 of the 62 bytes.
    const Case cases[] = {
        {"empty file", "", "no FORM header"},
        {"not IFF", "RIFF\0\0\0\0WAVE", "no FORM header"},
        {"header cut short", "FORM\0\0", "FORM header is truncated"},
        {"FORM size 0", patch32(good, 4, 0), "FORM size is 0"},
        {"wave form", form("WAVE", kComm), "neither AIFF nor AIFC"},
        {"no COMM", form("AIFF", kSound), "no COMM chunk"},
        {"COMM shorter than 18", form("AIFF", chunk("COMM", comm(1, 0, 16).substr(0, 16)) + kSound), "no COMM chunk"},
        {"0 channels", form("AIFF", chunk("COMM", comm(0, 2, 16)) + kSound), "0 channels"},
        {"0 bits", form("AIFF", chunk("COMM", comm(2, 2, 0)) + kSound), "0 bits"},
        {"33 bits", form("AIFF", chunk("COMM", comm(2, 2, 33)) + kSound), "33 bits"},
        {"65535 bits", form("AIFF", chunk("COMM", comm(2, 2, 0xFFFF)) + kSound), "65535 bits"},
        {"33 bits as twos", form("AIFC", chunk("COMM", commC(1, 0, 33, "twos"))), "33 bits"},
        {"more frames than the file", form("AIFF", chunk("COMM", comm(2, 0xFFFFFFFF, 16)) + kSound), "frames"},
        {"SSND past the end", form("AIFF", kComm) + "SSND" + be32(0x7FFFFFF0) + be32(0) + be32(0), "'SSND'"},
        {"COMM past the end", patch32(good, 16, 0x40000000), "'COMM'"},
        {"huge attribute", form("AIFF", kComm + kSound) + "ANNO" + be32(0xFFFFFFF0) + "abc", "'ANNO'"},
        {"odd chunk one byte short", form("AIFF", kComm + kSound) + "NAME" + be32(5) + "abcd", "'NAME'"},
        {"SSND offset past its chunk", form("AIFF", kComm + chunk("SSND", be32(9) + be32(0) + std::string(8, 'x'))),
         "SSND offset"},
        {"SSND offset of 2^32 - 1", form("AIFF", kComm + chunk("SSND", be32(0xFFFFFFFF) + be32(0))), "SSND offset"},
        {"SSND shorter than its header", form("AIFF", kComm + chunk("SSND", "abcd")), "SSND chunk is shorter"},
        {"COMM cut inside the file", form("AIFF", kComm).substr(0, 30), "'COMM'"},
        {"sound data cut", (form("AIFF", kComm + kSound)).substr(0, 60), "'SSND'"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = folder.write("hostile.aif", c.file).string();
        AIFF_Handle* h = AIFF_OpenFile(path.c_str(), AIFF_FLAG_READ);
        EXPECT_EQ(h, nullptr);
        // If a case opens after all, every reading call is still run on it before the next case.
        if (h) {
            exercise(h);
            AIFF_CloseFile(h);
            continue;
        }
        // The reason is matched as a substring of the message.
        EXPECT_NE(std::string(AIFF_LastOpenError()).find(c.reason), std::string::npos) << AIFF_LastOpenError();
    }
    // A good file opens and clears the reason.
    auto path = folder.write("good.aif", good).string();
    AIFF_Handle* h = AIFF_OpenFile(path.c_str(), AIFF_FLAG_READ);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(AIFF_LastOpenError(), "");
    AIFF_CloseFile(h);
    // A path that does not exist fails as well, with a message that contains "cannot open".
    EXPECT_EQ(AIFF_OpenFile((folder.path() / "missing.aif").c_str(), AIFF_FLAG_READ), nullptr);
    EXPECT_NE(std::string(AIFF_LastOpenError()).find("cannot open"), std::string::npos);
}

TEST(AiffHostile, DamagedMetadataFailsSafely) {
    struct Case {
        const char* name;
        std::string file;
        int firstMarker;
    };
    // firstMarker is the expected result of the first AIFF_ReadMarker: 1 when a marker is read, 0
    // when there is none, and -1 for a MARK chunk too short to read.
    const Case cases[] = {
        {"MARK of 0 bytes", form("AIFF", kComm + chunk("MARK", "") + kSound), -1},
        {"more markers than the chunk holds",
         form("AIFF", kComm + kSound + chunk("MARK", be16(500) + marker(1, 2, "x"))), 1},
        {"marker cut at the end",
         form("AIFF", kComm + kSound + chunk("MARK", be16(2) + marker(1, 2, "xy").substr(0, 3))), -1},
        {"marker name past the end", form("AIFF", kComm + kSound + chunk("MARK", be16(1) + be16(1) + be32(0) + "\xff")),
         1},
        {"INST with missing markers", form("AIFF", kComm + chunk("INST", std::string(20, '\xff')) + kSound), 0},
        {"unknown compression", form("AIFC", chunk("COMM", commC(1, 2, 0, "XXXX")) + kSound), 0},
        {"ulaw", form("AIFC", chunk("COMM", commC(2, 2, 0, "ulaw")) + kSound), 0},
        {"no sound data", form("AIFF", kComm), 0},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = folder.write("damaged.aif", c.file).string();
        // Each file is opened once normally and once flagged as not seekable.
        for (int flags : {0, int(AIFF_FLAG_NOT_SEEKABLE)}) {
            AIFF_Handle* h = AIFF_OpenFile(path.c_str(), AIFF_FLAG_READ | flags);
            ASSERT_NE(h, nullptr) << AIFF_LastOpenError();
            char* name = nullptr;
            int first = AIFF_ReadMarker(h, nullptr, nullptr, &name);
            std::free(name);
            // The first marker is checked only in seekable mode.
            if (flags == 0) {
                EXPECT_EQ(first, c.firstMarker);
            }
            exercise(h);
            // Closing must still succeed after all the reads.
            EXPECT_EQ(AIFF_CloseFile(h), 1);
        }
    }
}
