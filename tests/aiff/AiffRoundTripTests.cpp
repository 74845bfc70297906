/*
 * Round-trips every sample depth, channel count and container kind through the writer and back.
 * Each run writes 1001 random frames, half as host-order bytes and half as 32-bit samples, along
 * with four texts set at different stages and three markers. It reads everything back with the
 * same library, copies the texts and markers into a second file with AIFF_CloneAttributes, and
 * finally has libsndfile read the first file.
 */
#include <gtest/gtest.h>

#include "aiff/QAiff.h"
#include "support/TempFolder.h"

#include <sndfile.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

enum class Kind { Aiff, AifcBigEndian, AifcLittleEndian };

// Gives the suffix of each instantiated test name; the little-endian AIFC kind shows as AifcSowt.
const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Aiff: return "Aiff";
    case Kind::AifcBigEndian: return "AifcNone";
    default: return "AifcSowt";
    }
}

int openFlags(Kind kind) {
    switch (kind) {
    case Kind::Aiff: return AIFF_FLAG_WRITE;
    case Kind::AifcBigEndian: return AIFF_FLAG_WRITE | AIFF_FLAG_AIFC;
    default: return AIFF_FLAG_WRITE | AIFF_FLAG_AIFC | AIFF_FLAG_LITTLE_ENDIAN;
    }
}

struct Marker {
    uint64_t position;
    const char* name;  // null: written without a name, read back as ""
};

// The second marker has no name; ids are expected to be given 1, 2, 3 in write order.
const Marker kMarkers[] = {{0, "start"}, {17, nullptr}, {1000, "a longer marker name"}};

const struct {
    uint32_t id;
    const char* text;
} kTexts[] = {{AIFF_NAME, "Round trip"}, {AIFF_AUTH, "Quolt"}, {AIFF_COPY, "(c) 2026 odd"}, {AIFF_ANNO, "notes"}};

char* takeText(AIFF_Handle* handle, uint32_t id) { return AIFF_GetAttribute(handle, id); }

// Takes ownership of a returned text and frees it. A null becomes "<null>", so a missing text
// fails the comparison instead of building a std::string from null.
std::string text(char* owned) {
    std::string out = owned ? owned : "<null>";
    std::free(owned);
    return out;
}

class AiffRoundTrip : public testing::TestWithParam<std::tuple<int, int, Kind>> {
protected:
    int bits() const { return std::get<0>(GetParam()); }
    int channels() const { return std::get<1>(GetParam()); }
    Kind kind() const { return std::get<2>(GetParam()); }
    // Bytes per sample, rounded up: 8 gives 1, 24 gives 3, 32 gives 4.
    int segment() const { return (bits() + 7) / 8; }

    TempFolder folder;
};

// Writes random samples, every text and three markers, then checks what the reader and
// libsndfile see.
TEST_P(AiffRoundTrip, KeepsEverySampleAndField) {
    const int frames = 1001;  // odd: 8-bit mono data needs its pad byte
    const int count = frames * channels();
    // An integer rate that differs per depth, so libsndfile's integer samplerate can match it
    // exactly.
    const double rate = 22050.0 + bits();
    const int seg = segment();
    // Seeded from the parameters, so each combination draws the same samples on every run.
    std::mt19937 random(unsigned(bits() * 10 + channels()));

    // Host-order samples and the same samples left-justified in 32 bits.
    std::vector<unsigned char> host(size_t(count) * size_t(seg));
    std::vector<int32_t> wide(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Left-justifies the sample: with 2-byte segments the shift is 16, keeping the low 16
        // random bits at the top of the word.
        uint32_t v = uint32_t(random()) << (32 - 8 * seg);
        wide[size_t(i)] = int32_t(v);
        // Byte b takes bits from the low end up, least significant byte first. For example, v =
        // 0xABCD0000 with seg 2 gives CD AB.
        for (int b = 0; b < seg; ++b) host[size_t(i) * size_t(seg) + size_t(b)] = uint8_t(v >> (32 - 8 * seg + 8 * b));
    }

    const std::string path = (folder.path() / "round.aif").string();
    AIFF_Handle* out = AIFF_OpenFile(path.c_str(), openFlags(kind()));
    ASSERT_NE(out, nullptr);
    // Texts are set before the format, after it, and after the markers, so each writing stage is
    // shown to accept them.
    EXPECT_EQ(AIFF_SetAttribute(out, kTexts[0].id, kTexts[0].text), 1);
    EXPECT_EQ(AIFF_SetAttribute(out, kTexts[1].id, kTexts[1].text), 1);
    ASSERT_EQ(AIFF_SetAudioFormat(out, channels(), bits(), rate), 1);
    EXPECT_EQ(AIFF_SetAttribute(out, kTexts[2].id, kTexts[2].text), 1);
    ASSERT_EQ(AIFF_StartWritingSamples(out), 1);
    // The first half through host-order bytes, the rest through 32-bit samples.
    const int half = (frames / 2) * channels();
    // WriteSamples takes a byte count, while WriteSamples32Bit below takes a sample count.
    ASSERT_EQ(AIFF_WriteSamples(out, host.data(), size_t(half) * size_t(seg)), 1);
    ASSERT_EQ(AIFF_WriteSamples32Bit(out, wide.data() + half, count - half), 1);
    ASSERT_EQ(AIFF_EndWritingSamples(out), 1);
    ASSERT_EQ(AIFF_StartWritingMarkers(out), 1);
    for (const auto& m : kMarkers) EXPECT_EQ(AIFF_WriteMarker(out, m.position, m.name), 1);
    ASSERT_EQ(AIFF_EndWritingMarkers(out), 1);
    EXPECT_EQ(AIFF_SetAttribute(out, kTexts[3].id, kTexts[3].text), 1);
    ASSERT_EQ(AIFF_CloseFile(out), 1);

    AIFF_Handle* in = AIFF_OpenFile(path.c_str(), AIFF_FLAG_READ);
    ASSERT_NE(in, nullptr) << AIFF_LastOpenError();
    uint64_t gotFrames = 0;
    int gotChannels = 0, gotBits = 0, gotSegment = 0;
    double gotRate = 0.0;
    ASSERT_EQ(AIFF_GetAudioFormat(in, &gotFrames, &gotChannels, &gotRate, &gotBits, &gotSegment), 1);
    EXPECT_EQ(gotFrames, uint64_t(frames));
    EXPECT_EQ(gotChannels, channels());
    EXPECT_EQ(gotRate, rate);
    EXPECT_EQ(gotBits, bits());
    EXPECT_EQ(gotSegment, seg);

    std::vector<unsigned char> raw(host.size() + 16);
    // The buffer is 16 bytes larger than the data, yet exactly the data comes back; for 8-bit mono
    // that leaves out the pad byte.
    ASSERT_EQ(AIFF_ReadSamples(in, raw.data(), raw.size()), host.size());
    raw.resize(host.size());
    EXPECT_EQ(raw, host);
    EXPECT_EQ(AIFF_ReadSamples(in, raw.data(), raw.size()), 0u);

    ASSERT_EQ(AIFF_Seek(in, 0), 1);
    std::vector<int32_t> back(static_cast<size_t>(count));
    ASSERT_EQ(AIFF_ReadSamples32Bit(in, back.data(), count), count);
    EXPECT_EQ(back, wide);

    ASSERT_EQ(AIFF_Seek(in, 500), 1);
    std::vector<float> floats(size_t(2 * channels()));
    // Each float must equal the left-justified integer divided by 2^31.
    ASSERT_EQ(AIFF_ReadSamplesFloat(in, floats.data(), 2 * channels()), 2 * channels());
    for (int i = 0; i < 2 * channels(); ++i)
        EXPECT_EQ(floats[size_t(i)], float(wide[size_t(500 * channels() + i)] / 2147483648.0)) << i;
    // Frame 1001 is one past the last and is refused with 0.
    EXPECT_EQ(AIFF_Seek(in, uint64_t(frames)), 0);

    for (const auto& t : kTexts) EXPECT_EQ(text(takeText(in, t.id)), t.text);
    // Two rounds show the marker listing starts over after returning 0.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < std::size(kMarkers); ++i) {
            int id = 0;
            uint64_t position = 0;
            char* name = nullptr;
            ASSERT_EQ(AIFF_ReadMarker(in, &id, &position, &name), 1);
            EXPECT_EQ(id, int(i + 1));
            EXPECT_EQ(position, kMarkers[i].position);
            EXPECT_EQ(text(name), kMarkers[i].name ? kMarkers[i].name : "");
        }
        EXPECT_EQ(AIFF_ReadMarker(in, nullptr, nullptr, nullptr), 0);
    }

    // A copy of the texts and markers reads back alike.
    const std::string copyPath = (folder.path() / "copy.aif").string();
    AIFF_Handle* copy = AIFF_OpenFile(copyPath.c_str(), openFlags(kind()));
    ASSERT_EQ(AIFF_SetAudioFormat(copy, channels(), bits(), rate), 1);
    ASSERT_EQ(AIFF_StartWritingSamples(copy), 1);
    ASSERT_EQ(AIFF_EndWritingSamples(copy), 1);
    // The copy already has its format and an empty sound chunk when texts and markers are cloned
    // into it from the open reader.
    EXPECT_EQ(AIFF_CloneAttributes(copy, in, 1), 1);
    EXPECT_EQ(AIFF_CloseFile(copy), 1);
    EXPECT_EQ(AIFF_CloseFile(in), 1);
    AIFF_Handle* copied = AIFF_OpenFile(copyPath.c_str(), AIFF_FLAG_READ);
    ASSERT_NE(copied, nullptr) << AIFF_LastOpenError();
    for (const auto& t : kTexts) EXPECT_EQ(text(takeText(copied, t.id)), t.text);
    uint64_t position = 0;
    for (const auto& m : kMarkers) {
        ASSERT_EQ(AIFF_ReadMarker(copied, nullptr, &position, nullptr), 1);
        EXPECT_EQ(position, m.position);
    }
    AIFF_CloseFile(copied);

    // libsndfile sees the same format and samples (its integers are left-justified too).
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, frames);
    EXPECT_EQ(info.channels, channels());
    EXPECT_EQ(info.samplerate, int(rate));
    // SF_FORMAT_AIFF is expected for all three kinds, AIFC included.
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_AIFF);
    const int subtypes[] = {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32};
    // Segment size picks the expected libsndfile subtype, with 8-bit as signed PCM.
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, subtypes[seg - 1]);
    std::vector<int> theirs(static_cast<size_t>(count));
    EXPECT_EQ(sf_read_int(sf, theirs.data(), count), count);
    EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), wide.begin()));
    sf_close(sf);
}

// 4 depths × 2 channel counts × 3 kinds give 24 tests, named like 16bitStereoAifcSowt.
INSTANTIATE_TEST_SUITE_P(Formats, AiffRoundTrip,
                         testing::Combine(testing::Values(8, 16, 24, 32), testing::Values(1, 2),
                                          testing::Values(Kind::Aiff, Kind::AifcBigEndian, Kind::AifcLittleEndian)),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "bit" +
                                    (std::get<1>(info.param) == 1 ? "Mono" : "Stereo") +
                                    kindName(std::get<2>(info.param));
                         });

}  // namespace
