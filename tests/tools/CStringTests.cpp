/*
 * Unit tests fix the visible behaviour of the SDO text and byte-buffer classes: empty-string
 * placeholders, conversions, padded buffers, operators that share one static result, bounds
 * handling, hex and XML output, search and split helpers, number parsing, file load and save,
 * itoa, and the printable-name table. Several tests read or overwrite class statics (tempstr,
 * nirvana, temp, count). Each shared result must therefore be checked before the next call
 * replaces it.
 */
#include <gtest/gtest.h>

#include "foundation/Print.h"
#include "support/TempFolder.h"
#include "tools/SDO.h"

#include <cstring>
#include <string>

using SDO::CData;
using SDO::CString;

namespace {

// Builds the std::string from the pointer and Length, so embedded zero bytes take part in the
// comparison; EXPECT_STREQ would stop at the first zero.
std::string bytesOf(CString& s) { return std::string(s.c_str(), s.Length()); }

}  // namespace

// A default string and one assigned "" both expose "(null*)" yet report length 0 and equal "", so
// comparison goes by content, not by the placeholder.
TEST(CString, EmptyTextReadsAsPlaceholder) {
    CString fresh;
    CString assigned;
    assigned = "";
    for (CString* s : {&fresh, &assigned}) {
        EXPECT_STREQ(s->c_str(), "(null*)");
        EXPECT_STREQ(s->Data(), "(null*)");
        EXPECT_EQ(s->Length(), 0u);
        EXPECT_TRUE(s->Empty());
        EXPECT_TRUE(*s == "");
        EXPECT_TRUE(*s != "(null*)");
    }
}

TEST(CString, AssignmentsAndAppends) {
    CString s;
    EXPECT_EQ(s += "ab", 0);
    EXPECT_EQ(bytesOf(s), "ab");
    s += 7;
    EXPECT_EQ(bytesOf(s), "ab7");
    // Doubles are written with six decimals, so 1.5 adds "1.500000" and the length goes from 3 to
    // 11; the appended '\0' then makes it 12.
    s += 1.5;
    EXPECT_EQ(bytesOf(s), "ab71.500000");
    s += '\0';
    EXPECT_EQ(s.Length(), 12u);

    s = 42;
    EXPECT_EQ(bytesOf(s), "42");
    s = 0.25;
    EXPECT_EQ(bytesOf(s), "0.250000");
    // Assigning a const char* returns its length (5), while the writable char[] overload returns
    // 0.
    EXPECT_EQ(s = static_cast<const char*>("hello"), 5);
    char writable[] = "x";
    EXPECT_EQ(s = writable, 0);

    CString other("abc");
    s = other;
    EXPECT_EQ(bytesOf(s), "abc");
    s = s;  // self-assignment keeps the text
    EXPECT_EQ(bytesOf(s), "abc");
    // Appending a string to itself doubles it, "abc" to "abcabc".
    s += s;
    EXPECT_EQ(bytesOf(s), "abcabc");
}

// A count of 0 changes nothing, and a count longer than the text empties it.
TEST(CString, RemoveFromEnd) {
    CString s("abc");
    s -= 1;
    EXPECT_EQ(bytesOf(s), "ab");
    s -= 0;
    EXPECT_EQ(bytesOf(s), "ab");
    s -= 10;
    EXPECT_TRUE(s.Empty());
}

// Padding rounds up to the next multiple of four strictly above the size: 1 and 3 give 4, 4 gives
// 8, 8 gives 12, and sizes of zero or less give 0. So "abcd" holds 8 bytes.
TEST(CString, BuffersArePaddedWithoutSpareCapacity) {
    EXPECT_EQ(CData::Padding(0), 0u);
    EXPECT_EQ(CData::Padding(-3), 0u);
    EXPECT_EQ(CData::Padding(1), 4u);
    EXPECT_EQ(CData::Padding(3), 4u);
    EXPECT_EQ(CData::Padding(4), 8u);
    EXPECT_EQ(CData::Padding(8), 12u);
    CString s("abcd");
    EXPECT_EQ(s.DataSize(), 8u);
    EXPECT_EQ(CData::CAlloc(0, 4), nullptr);
    EXPECT_EQ(CData::StrLen(nullptr), 0u);
}

// Operators that make new text write it into the one static CString::tempstr and return that
// object. No-op cases (adding empty or null, multiplying by 1, subtracting 0) return the left
// operand itself.
TEST(CString, SharedResultOperators) {
    CString a("ab"), b("cd"), c("ef"), none;
    EXPECT_EQ(&(a + none), &a);
    EXPECT_EQ(&(a * 1), &a);
    EXPECT_EQ(&(a - 0), &a);
    EXPECT_EQ(&(a + static_cast<const char*>(nullptr)), &a);

    CString& first = a + b;
    EXPECT_EQ(&first, &CString::tempstr);
    EXPECT_EQ(bytesOf(first), "abcd");
    CString& second = c + "!";
    EXPECT_EQ(&second, &first);  // the second result replaces the first
    EXPECT_EQ(bytesOf(first), "ef!");

    EXPECT_EQ(bytesOf(a + b + c), "abcdef");
    // This works even though b + c already lives in tempstr, so operands are read before tempstr
    // is rewritten.
    EXPECT_EQ(bytesOf(a + (b + c)), "abcdef");
    EXPECT_EQ(bytesOf(a * 3), "ababab");
    EXPECT_EQ(bytesOf((a + b) * 2), "abcdabcd");
    EXPECT_EQ(bytesOf((a + b) - 1), "abc");
    EXPECT_TRUE((a - 5).Empty());
    EXPECT_EQ(bytesOf(a + 12), "ab12");
    EXPECT_EQ(bytesOf(a + 0.5), "ab0.500000");
    CString text("a-b-c");
    // Subtracting a string removes every occurrence of it and leaves the left operand unchanged.
    EXPECT_EQ(bytesOf(text - "-"), "abc");
    EXPECT_EQ(bytesOf(text), "a-b-c");
    EXPECT_EQ(bytesOf((text + "-d") - "-"), "abcd");
}

TEST(CString, IndexAndCompare) {
    CString s("abc");
    EXPECT_EQ(s[1], 'b');
    s[1] = 'x';
    EXPECT_EQ(bytesOf(s), "axc");
    // Indexes that are negative or equal to the length return the static nirvana. After it is set
    // to 9, reading s[3] yields 0, so an out-of-range access zeroes it.
    CString::nirvana = 9;
    EXPECT_EQ(&s[-1], &CString::nirvana);
    EXPECT_EQ(&s[3], &CString::nirvana);
    EXPECT_EQ(s[3], 0);

    CString a("abc"), b("abd"), a2("abc"), none;
    EXPECT_TRUE(a == a2);
    EXPECT_FALSE(a != a2);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a <= a2);
    EXPECT_TRUE(a >= a2);
    EXPECT_TRUE(none < a);
}

TEST(CString, CountsObjects) {
    // Building a CString also raises the CData count, so one CString and one CData add two to
    // CData::count; both counts return to their start when the scope ends.
    const int texts = CString::count;
    const int all = CData::count;
    {
        CString s;
        CData d;
        EXPECT_EQ(s.ClassCount(), texts + 1);
        EXPECT_EQ(d.ClassCount(), all + 2);
        EXPECT_STREQ(s.ClassName(), "CString");
        EXPECT_STREQ(d.ClassName(), "CData");
    }
    EXPECT_EQ(CString::count.load(), texts);
    EXPECT_EQ(CData::count.load(), all);
}

TEST(CData, HexRenderings) {
    CString s;
    s += static_cast<char>(1);
    s += static_cast<char>(171);
    CString none;
    struct Case {
        const char* name;
        const char* (CData::*render)();
        const char* bytes;
        const char* empty;
    } cases[] = {
        {"Hex2", &CData::Hex2, "01AB", "00"},        {"ColorRGB", &CData::ColorRGB, "#01AB", "#000000"},
        {"Hex3", &CData::Hex3, "01 AB", "00"},       {"Hex4", &CData::Hex4, "#01 #AB", "#00"},
        {"Hex5", &CData::Hex5, "0x01 0xAB", "0x00"},
    };
    // Each renderer is called through a member pointer, on the bytes 0x01 and 0xAB and on an empty
    // object; empty input renders a single zero byte.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ((s.*c.render)(), c.bytes);
        EXPECT_STREQ((none.*c.render)(), c.empty);
    }
    const char* first = s.Hex2();
    // The rendering returns CData::temp itself, so a later rendering reuses the buffer the earlier
    // pointer refers to.
    EXPECT_EQ(first, CData::temp);
    s.Hex5();
    EXPECT_NE(CData::temp, nullptr);
}

TEST(CData, XMLRenderings) {
    CString s("hi");
    // Each nesting level adds one tab, and an empty object renders as undefined.
    EXPECT_STREQ(s.XML(1), "\t<CString encoding='UTF8'>\n\t\thi\n\t</CString>\n");
    CString none;
    EXPECT_STREQ(none.XML(0), "<CData>\n\tundefined</CData>");
    // A CData renders through its String(), the Hex5 form.
    struct Bytes : CData {
        Bytes() {
            // Allocates Padding(1) bytes, as a string buffer would, and fills the protected fields
            // directly.
            data = static_cast<char*>(CAlloc(Padding(1), 1));
            data[0] = 10;
            length = 1;
        }
    } bytes;
    EXPECT_STREQ(bytes.XML(0), "<CData encoding='HEX5'>\n\t0x0A\n</CData>\n");
}

TEST(CString, SearchReplaceInsert) {
    CString s("abcb");
    struct FindCase {
        int start;
        int expected;
    } finds[] = {{0, 1}, {2, 3}, {4, -1}, {-5, 1}};
    for (const FindCase& c : finds) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(s.Find("b", c.start), c.expected);
    }
    EXPECT_EQ(s.Find("", 0), -1);
    EXPECT_EQ(s.Find(nullptr, 0), -1);

    CString r("aba");
    // With the flag true every match is replaced; the result says whether the text changed, so "a"
    // to "a" gives false. A null replacement with the flag false deletes only the first match.
    EXPECT_TRUE(r.Replace("a", "aa", 0, true));
    EXPECT_EQ(bytesOf(r), "aabaa");
    EXPECT_FALSE(r.Replace("a", "a", 0, true));
    EXPECT_EQ(bytesOf(r), "aabaa");
    EXPECT_TRUE(r.Replace("a", nullptr, 0, false));
    EXPECT_EQ(bytesOf(r), "abaa");
    r -= "a";
    EXPECT_EQ(bytesOf(r), "b");

    CString ins("ab");
    ins.Insert(0, "xy");
    EXPECT_EQ(bytesOf(ins), "xyab");
    // Valid positions run from 0 up to, but not including, the length, so 4 and -1 leave "xyab"
    // unchanged.
    ins.Insert(4, "z");
    EXPECT_EQ(bytesOf(ins), "xyab");
    ins.Insert(-1, "z");
    EXPECT_EQ(bytesOf(ins), "xyab");

    CString abc("abc");
    // An overlong count is clamped to the end, but a start at the length or a zero count gives
    // null.
    EXPECT_STREQ(abc.SubStr(1, 100), "bc");
    EXPECT_EQ(abc.SubStr(3, 1), nullptr);
    EXPECT_EQ(abc.SubStr(0, 0), nullptr);
    EXPECT_EQ(abc.At(-1), 0);
    EXPECT_EQ(abc.First(), 'a');
    EXPECT_EQ(abc.Last(), 'c');
}

TEST(CString, TrimAndSplit) {
    CString s("  ab");
    s.TrimLeft();
    EXPECT_EQ(bytesOf(s), "ab");
    CString blanks(" \t\r\n ");
    blanks.Trim();
    EXPECT_TRUE(blanks.Empty());
    CString both("\tab \n");
    both.Trim();
    EXPECT_EQ(bytesOf(both), "ab");

    SDO::CStringList list;
    CString fields("a,,b");
    // Empty fields are dropped. The third argument caps the entries at 1, and a negative fourth
    // argument acts like 0 here.
    EXPECT_EQ(fields.Split(",", &list, 0, 0), 2);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_STREQ(list.At(0), "a");
    EXPECT_STREQ(list.At(1), "b");
    EXPECT_EQ(fields.Split(",", &list, 1, 0), 1);
    EXPECT_STREQ(list.At(0), "a");
    CString whole("abc");
    EXPECT_EQ(whole.Split(",", &list, 0, 0), 1);
    EXPECT_STREQ(list.At(0), "abc");
    EXPECT_EQ(fields.Split(",", &list, 0, -3), 2);
    EXPECT_STREQ(list.At(0), "a");
    EXPECT_STREQ(list.At(1), "b");
    EXPECT_EQ(whole.Split(nullptr, &list, 0, 0), -1);
    EXPECT_EQ(whole.Split(",", nullptr, 0, 0), -1);
}

TEST(CString, CaseNumbersAndClassification) {
    CString s("aB1");
    s.Uppercase();
    EXPECT_EQ(bytesOf(s), "AB1");
    s.Lowercase();
    EXPECT_EQ(bytesOf(s), "ab1");
    CString mixed("aB");
    mixed.Revertcase();
    EXPECT_EQ(bytesOf(mixed), "Ab");

    EXPECT_EQ(CString("12ab").Integer(), 12);
    EXPECT_EQ(CString("ff").HexToInt(), 255);
    // Hex digits fill a 32-bit int, so "ffffffff" wraps to -1; Integer stops at the first
    // non-digit and clamps large values to 2147483647.
    EXPECT_EQ(CString("ffffffff").HexToInt(), -1);
    EXPECT_EQ(CString("80000000").HexToInt(), -2147483647 - 1);
    EXPECT_FLOAT_EQ(CString("0.5").Float(), 0.5f);
    EXPECT_DOUBLE_EQ(CString("2.25").Double(), 2.25);
    EXPECT_FALSE(CString().ToBool());
    EXPECT_EQ(CString().Integer(), 0);
    EXPECT_EQ(CString("99999999999").Integer(), 2147483647);

    EXPECT_TRUE(CString("a1").IsKeyword());
    EXPECT_FALSE(CString("1a").IsKeyword());
    EXPECT_FALSE(CString("a_b").IsKeyword());
    CString high;
    high += static_cast<char>(200);
    EXPECT_FALSE(high.IsASCII());
    EXPECT_TRUE(CString("plain").IsASCII());
    int32_t* units = high.Unicode();
    ASSERT_NE(units, nullptr);
    // Bytes are widened as signed char, so 200 becomes -56.
    EXPECT_EQ(units[0], -56);

    CString enc;
    enc += static_cast<char>(1);
    enc += static_cast<char>(171);
    enc.Decode();
    EXPECT_EQ(enc.Length(), 2u);
    enc.Encode();
    EXPECT_EQ(bytesOf(enc), "01AB");
}

TEST(CString, LoadSaveAndPrint) {
    TempFolder folder;
    const std::string path = (folder.path() / "bytes.bin").string();
    CString s;
    s += "ab";
    s += '\0';
    s += "c";
    // Saving writes all Length bytes, the zero included, and returns 0; loading returns the number
    // of bytes read.
    EXPECT_EQ(s >> path.c_str(), 0);
    CString loaded;
    EXPECT_EQ(loaded << path.c_str(), 4);
    EXPECT_EQ(std::string(loaded.c_str(), 4), std::string("ab\0c", 4));

    // Errors are printed to stdout. A missing file empties the target, and saving an empty string
    // creates no file.
    StdoutCapture capture;
    const std::string missing = (folder.path() / "missing.bin").string();
    EXPECT_EQ(loaded << missing.c_str(), 0);
    EXPECT_TRUE(loaded.Empty());
    EXPECT_EQ(capture.take(), "\nERROR: File '" + missing + "' could not be opened for loading.");
    const std::string never = (folder.path() / "never.bin").string();
    CString none;
    EXPECT_EQ(none >> never.c_str(), 0);
    EXPECT_EQ(capture.take(), "\nError: String object is empty.");
    EXPECT_FALSE(std::filesystem::exists(never));
    const std::string noFolder = (folder.path() / "no" / "file").string();
    CString("x") >> noFolder.c_str();
    EXPECT_EQ(capture.take(), "\nERROR: File '" + noFolder + "' could not be opened for saving.");

    // Prints the text as many times as the integer says.
    CString("hi") >> 3;
    EXPECT_EQ(capture.take(), "hihihi");
}

TEST(Tools, ItoaAndPrintableNames) {
    char buffer[16];
    EXPECT_STREQ(itoa(-42, buffer, sizeof buffer), "-42");
    char* shared = itoa(7, nullptr, 0);
    EXPECT_STREQ(shared, "7");
    char small[3];
    // Output is cut to size minus one characters, so 12345 in three bytes becomes "12".
    EXPECT_STREQ(itoa(12345, small, sizeof small), "12");

    SDO::CPrinTable names;
    // Entries are indexed by character plus 128, so signed chars map to them, and raw index 5
    // holds the same entry as character 5.
    EXPECT_STREQ(names.table[128 + 0], "<NUL>");
    EXPECT_STREQ(names.table[128 + 9], "\t");
    EXPECT_STREQ(names.table[128 + 27], "<ESC>");
    EXPECT_STREQ(names.table[128 + 'A'], "A");
    EXPECT_STREQ(names.table[128 + 127], "<DEL>");
    EXPECT_EQ(names.table[5], names.table[133]);
}
