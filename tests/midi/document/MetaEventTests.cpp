/*
 * Checks the meta event classes: each new node's type byte and fixed length, how typed getters
 * decode data bytes and print one German error line when too few are present, and how setters and
 * constructors encode values. Text kinds turn their bytes into UTF-8 text. Timing kinds decode
 * tempo, offset, key and time signature bytes into fresh value structs and into comma- or
 * colon-joined text.
 */
#include <gtest/gtest.h>

#include "midi/EventTestSupport.h"
#include "midi/document/MetaEvents.h"
#include "midi/document/TimingMetaEvents.h"

namespace {
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// These are the exact lines the getters print when data is too short. The port getter shares the
// prefix line, and both signature kinds share one line.
const std::string kSequenceError = "Fehler: Das Sequenznummer Event ist nicht initialisiert.";
const std::string kPrefixError = "Fehler: Das Prefix Event ist nicht initialisiert.";
const std::string kTempoError = "Fehler: Das Tempo Event ist nicht initialisiert.";
const std::string kSMTPError = "Fehler: Das SMTP Event ist nicht initialisiert.";
const std::string kSignatureError = "Fehler: Das Signatur Event ist nicht initialisiert.";
}  // namespace

TEST(MetaEvents, NewNodesCarryTypeAndFixedLengthButNoData) {
    struct Case {
        const char* name;
        std::shared_ptr<MetaEvent> node;
        uint8_t type;
        uint32_t length;
    };
    // Length starts at each kind's fixed payload size, such as 3 for set tempo and 5 for the
    // offset, while data stays empty. The free-length kinds start at 0, and the plain MetaEvent
    // shares 0x7F with the sequencer-specific kind.
    const Case cases[] = {
        {"plain", std::make_shared<MetaEvent>(), 0x7F, 0},
        {"sequence number", std::make_shared<MetaSequenceNumberEvent>(), 0x00, 2},
        {"text", std::make_shared<MetaTextEvent>(), 0x01, 0},
        {"copyright", std::make_shared<MetaCopyrightEvent>(), 0x02, 0},
        {"track name", std::make_shared<MetaTrackNameEvent>(), 0x03, 0},
        {"instrument", std::make_shared<MetaInstrumentNameEvent>(), 0x04, 0},
        {"lyrics", std::make_shared<MetaLyricsEvent>(), 0x05, 0},
        {"marker", std::make_shared<MetaMarkerEvent>(), 0x06, 0},
        {"cue point", std::make_shared<MetaCuePointEvent>(), 0x07, 0},
        {"program", std::make_shared<MetaProgramNameEvent>(), 0x08, 0},
        {"device", std::make_shared<MetaDeviceNameEvent>(), 0x09, 0},
        {"channel prefix", std::make_shared<MetaChannelPrefixEvent>(), 0x20, 1},
        {"port", std::make_shared<MetaMidiPortEvent>(), 0x21, 1},
        {"end of track", std::make_shared<MetaEndOfTrackEvent>(), 0x2F, 0},
        {"set tempo", std::make_shared<MetaSetTempoEvent>(), 0x51, 3},
        {"smpte offset", std::make_shared<MetaSMTPOffsetEvent>(), 0x54, 5},
        {"time signature", std::make_shared<MetaTimeSignatureEvent>(), 0x58, 4},
        {"key signature", std::make_shared<MetaKeySignatureEvent>(), 0x59, 2},
        {"sequencer specific", std::make_shared<MetaSequencerSpecificEvent>(), 0x7F, 0},
        {"unknown", std::make_shared<MetaUnknownEvent>(), 0xFF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.node->type, c.type);
        EXPECT_EQ(c.node->length, c.length);
        EXPECT_TRUE(c.node->data.empty());
        EXPECT_EQ(c.node->statusMask, 0);
        EXPECT_EQ(c.node->uid, -1);
    }
}

TEST(MetaEvents, EmptyGettersLogTheirGermanLineAndReturnZero) {
    struct Case {
        const char* name;
        std::function<std::string()> read;
        std::string result;
        std::string line;
    };
    // Each getter on a new node prints exactly its error line and falls back to zero, to empty
    // text, or, for the time signature, to the struct defaults 4, 4, 24, 8.
    const Case cases[] = {
        {"sequence number", [] { return std::to_string(MetaSequenceNumberEvent().getSequenceNumber()); }, "0",
         kSequenceError},
        {"prefix", [] { return std::to_string(MetaChannelPrefixEvent().getPrefix()); }, "0", kPrefixError},
        {"port", [] { return std::to_string(MetaMidiPortEvent().getPort()); }, "0", kPrefixError},
        {"tempo",
         [] {
             // The getter still returns a struct on failure, so its bytes can be read; their sum
             // is 0 only when every byte is 0.
             auto t = MetaSetTempoEvent().getTempo();
             return std::to_string(t->b1 + t->b2 + t->b3);
         },
         "0", kTempoError},
        {"tempo text", [] { return MetaSetTempoEvent().getTempoV(); }, "", kTempoError},
        {"offset",
         [] {
             auto o = MetaSMTPOffsetEvent().getOffset();
             return std::to_string(o->hours + o->fract);
         },
         "0", kSMTPError},
        {"offset text", [] { return MetaSMTPOffsetEvent().getOffsetV(); }, "", kSMTPError},
        {"time signature",
         [] {
             auto s = MetaTimeSignatureEvent().getSignature();
             return std::to_string(s->numerator) + " " + std::to_string(s->denumerator) + " " +
                    std::to_string(s->_8th) + " " + std::to_string(s->_32nd);
         },
         "4 4 24 8", kSignatureError},
        {"time signature text", [] { return MetaTimeSignatureEvent().getSignatureV(); }, "", kSignatureError},
        {"key signature",
         [] {
             auto s = MetaKeySignatureEvent().getSignature();
             return std::to_string(s->sf + s->mi);
         },
         "0", kSignatureError},
        {"key signature text", [] { return MetaKeySignatureEvent().getSignatureV(); }, "", kSignatureError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string result;
        EXPECT_EQ(outputLines([&] { result = c.read(); }), Lines({c.line}));
        EXPECT_EQ(result, c.result);
    }
    // A time signature with three of its four bytes is still unreadable.
    MetaTimeSignatureEvent shortSignature;
    shortSignature.data = {6, 3, 36};
    EXPECT_EQ(outputLines([&] { shortSignature.getSignature(); }), Lines({kSignatureError}));
}

TEST(MetaEvents, SequenceNumberIsLowByteFirst) {
    MetaSequenceNumberEvent event;
    // 258 is 0x0102, stored low byte first as 2, 1.
    event.setSequenceNumber(258);
    EXPECT_EQ(event.data, Bytes({2, 1}));
    EXPECT_EQ(event.length, 2u);
    EXPECT_EQ(event.getSequenceNumber(), 258);
    // The constructor takes position, then number; 0 is still written as two bytes.
    EXPECT_EQ(MetaSequenceNumberEvent(1.0, 0).data, Bytes({0, 0}));
    // Only the first two bytes are read, so the trailing 0xFF is ignored: 0x34 + 0x12 * 256 =
    // 0x1234.
    event.data = {0x34, 0x12, 0xFF};
    EXPECT_EQ(event.getSequenceNumber(), 0x1234);
}

TEST(MetaEvents, TextKindsStoreUtf8BytesAndReadThemBack) {
    // The constructor takes position and text. Length and data size both equal the byte count, 11
    // here.
    MetaTrackNameEvent name(0.0, "New Pattern");
    EXPECT_EQ(name.type, 0x03);
    EXPECT_EQ(name.length, 11u);
    EXPECT_EQ(name.data.size(), 11u);
    EXPECT_EQ(name.getText(), "New Pattern");

    // The accented letter takes two UTF-8 bytes, so four characters give length 5.
    MetaLyricsEvent accented(0.0, "Caf\xC3\xA9");
    EXPECT_EQ(accented.length, 5u);
    EXPECT_EQ(accented.getText(), "Caf\xC3\xA9");

    accented.setText("Zwei");
    EXPECT_EQ(accented.getText(), "Zwei");
    EXPECT_EQ(accented.length, 4u);
    // Setting empty text gives length 0 and prints nothing, unlike the number getters on empty
    // data.
    Lines lines = outputLines([&] {
        accented.setText("");
        EXPECT_EQ(accented.getText(), "");
    });
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(accented.length, 0u);

    // Writing the type changes nothing of the accessors.
    name.type = 0x05;
    EXPECT_EQ(name.getText(), "New Pattern");
}

TEST(MetaEvents, TextThatIsNotUtf8ReadsAsLatin1) {
    struct Case {
        const char* name;
        Bytes data;
        std::string text;
    };
    const Case cases[] = {
        {"latin-1 letter", {'C', 'a', 'f', 0xE9}, "Caf\xC3\xA9"},
        {"utf-8 kept", {0xE2, 0x82, 0xAC}, "\xE2\x82\xAC"},
        {"cut sequence", {0xE2, 0x82}, "\xC3\xA2\xC2\x82"},
        {"overlong form", {0xC0, 0xAF}, "\xC3\x80\xC2\xAF"},
        {"surrogate", {0xED, 0xA0, 0x80}, "\xC3\xAD\xC2\xA0\xC2\x80"},
    };
    // Data that is valid UTF-8 comes back unchanged. Otherwise the whole byte string is read as
    // Latin-1, and each byte at or above 0x80 turns into two UTF-8 bytes; for example, 0xE2 0x82
    // becomes C3 A2 C2 82. A cut sequence, an overlong form and a surrogate all count as not
    // valid.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MetaTextEvent event;
        event.data = c.data;
        EXPECT_EQ(event.getText(), c.text);
    }
}

TEST(MetaEvents, PrefixAndPortKeepOneByte) {
    MetaChannelPrefixEvent prefix;
    // Prefix and port each store a single byte and set length 1.
    prefix.setPrefix(9);
    EXPECT_EQ(prefix.data, Bytes({9}));
    EXPECT_EQ(prefix.getPrefix(), 9);
    // The constructor takes position, then port.
    MetaMidiPortEvent port(1.0, 3);
    EXPECT_EQ(port.getPort(), 3);
    EXPECT_EQ(port.length, 1u);
    // End of track takes only a position and carries no bytes.
    MetaEndOfTrackEvent end(4.0);
    EXPECT_EQ(end.position, 4.0);
    EXPECT_EQ(end.length, 0u);
}

TEST(MetaEvents, DumpRepeatsThePayloadLines) {
    MetaEvent event;
    event.setData(2, {1, 2});
    const Lines payload = {"\t\tlength: 2.", "\t\tdata: [1, 2].", "\t\thexadecimal:  1  2 .", "\t\tverbose: ..."};
    // The payload lines come twice after the base lines. Verbose shows a dot for each of the
    // unprintable bytes 1 and 2, then the closing dot.
    EXPECT_EQ(outputLines([&] { event.dumpout(); }),
              joinedLines(joinedLines(baseDump("-1", 0, 0, "0.0", 0), payload), payload));

    MetaSequenceNumberEvent number;
    const Lines lines = outputLines([&] { number.dumpout(); });
    ASSERT_GE(lines.size(), 2u);
    // The sequence number dump calls the getter, so its error line comes right before the number
    // line, and the number falls back to 0.
    EXPECT_EQ(lines[lines.size() - 2], kSequenceError);
    EXPECT_EQ(lines.back(), "\t\tnumber: 0.");
}

TEST(TimingMetaEvents, SetTempoStoresItsThreeBytes) {
    // The arguments after position are the three tempo bytes, stored in order.
    MetaSetTempoEvent tempo(0.0, 0x07, 0xA1, 0x20);
    EXPECT_EQ(tempo.data, Bytes({7, 161, 32}));
    EXPECT_EQ(tempo.length, 3u);
    auto value = tempo.getTempo();
    EXPECT_EQ(Bytes({value->b1, value->b2, value->b3}), Bytes({7, 161, 32}));
    // getTempo copies the bytes into the struct but leaves its value at 0, and each call returns a
    // new struct.
    EXPECT_EQ(value->value, 0u);
    EXPECT_NE(tempo.getTempo(), value);
    // The text form joins the bytes in decimal with commas.
    EXPECT_EQ(tempo.getTempoV(), "7, 161, 32");
}

TEST(TimingMetaEvents, OffsetAndKeySignatureTexts) {
    MetaSMTPOffsetEvent offset;
    offset.setOffset(1, 2, 3, 4, 5);
    EXPECT_EQ(offset.data, Bytes({1, 2, 3, 4, 5}));
    // The five offset bytes are stored in call order and joined with colons; the last one reads
    // back as fract.
    EXPECT_EQ(offset.getOffsetV(), "1:2:3:4:5");
    EXPECT_EQ(offset.getOffset()->fract, 5);

    MetaKeySignatureEvent key;
    key.setSignature(0xFD, 1);
    EXPECT_EQ(key.data, Bytes({253, 1}));
    EXPECT_EQ(key.getSignature()->sf, 253);
    EXPECT_EQ(key.getSignature()->mi, 1);
    // The text lists mi before sf, so sf 253 and mi 1 read "1, 253".
    EXPECT_EQ(key.getSignatureV(), "1, 253");
}

TEST(TimingMetaEvents, TimeSignatureReadsTheNoteValue) {
    struct Case {
        uint8_t exponent;
        uint8_t noteValue;
        std::string text;
    };
    // The second byte is stored as an exponent and read as 2 to that power: 3 gives 8 and 0 gives
    // 1. For 9 the power, 512, does not fit a byte, so it reads as 128, as 7 does. The text is
    // numerator/note value, then the last two bytes.
    const Case cases[] = {
        {3, 8, "6/8, 36, 8"},     {2, 4, "6/4, 36, 8"},     {0, 1, "6/1, 36, 8"},
        {7, 128, "6/128, 36, 8"}, {9, 128, "6/128, 36, 8"},  // beyond a byte: read as the largest
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.exponent));
        MetaTimeSignatureEvent signature(0.0, 6, c.exponent, 36, 8);
        // The exponent itself stays in the data; only the getter converts it.
        EXPECT_EQ(signature.data, Bytes({6, c.exponent, 36, 8}));
        auto value = signature.getSignature();
        EXPECT_EQ(Bytes({value->numerator, value->denumerator, value->_8th, value->_32nd}),
                  Bytes({6, c.noteValue, 36, 8}));
        EXPECT_EQ(signature.getSignatureV(), c.text);
    }
}

TEST(TimingMetaEvents, FreeByteKindsTakeTheirPayload) {
    // The middle argument does not set the length: length follows the three bytes given, and for
    // the unknown kind 0 is passed and length becomes 1.
    MetaSequencerSpecificEvent specific(2.0, 3, {1, 2, 3});
    EXPECT_EQ(specific.data, Bytes({1, 2, 3}));
    EXPECT_EQ(specific.length, 3u);
    EXPECT_EQ(specific.position, 2.0);
    MetaUnknownEvent unknown(0.0, 0, {9});
    // The unknown kind keeps type 0xFF whatever is passed.
    EXPECT_EQ(unknown.type, 0xFF);
    EXPECT_EQ(unknown.length, 1u);
    // Longer payloads are read by their first bytes.
    MetaSetTempoEvent tempo;
    tempo.setData(0, {1, 2, 3, 4});
    // setData appends raw bytes here too, and the tempo text shows only the first three of the
    // four.
    EXPECT_EQ(tempo.getTempoV(), "1, 2, 3");
}
