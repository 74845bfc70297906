/*
 * Four-character codes become UTF-8 text by splitting them into bytes and decoding each byte
 * through the Mac OS Roman table; the file also holds the fixed list of capital cities. appendUTF8
 * is the only encoder and writes just the one-, two- and three-byte UTF-8 forms. That covers every
 * value an ASCII byte or a table entry can give, since all of them fit in 16 bits.
 */
#include "common/Extensions.h"

namespace {

// Unicode code points of the Mac OS Roman bytes 0x80-0xFF (0xDB is the euro sign, as in
// the platform's current table; 0xF0 is the maker's logo in the private-use area).
constexpr char32_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 0x80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 0x88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 0x90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 0x98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // 0xA0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // 0xA8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // 0xB0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // 0xB8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // 0xC0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // 0xC8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // 0xD0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // 0xD8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // 0xE0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // 0xE8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // 0xF0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // 0xF8
};

// Writes one code point as UTF-8: the high bits go into the lead byte, and each following byte
// carries six bits behind the 10 marker. Code points of 0x10000 and above would need four bytes
// and are not written by any branch here.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        // Two bytes for 0x80 to 0x7FF: 0x7FF gives 0xC0|0x1F = 0xDF, then 0x80|0x3F = 0xBF.
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        // Three bytes for 0x800 and up: 0x800 gives 0xE0, then 0x80|0x20 = 0xA0, then 0x80.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string stringValue(uint32_t code) {
    // Every byte has a character in Mac OS Roman, so the decoding cannot fail and no
    // byte is dropped or replaced.
    std::string text;
    // Shifts of 24, 16, 8 and 0 take the bytes most significant first, so the text reads in the
    // order the code is written. Each byte adds one to three UTF-8 bytes, giving 4 to 12 bytes in
    // all.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint8_t byte = uint8_t(code >> shift);
        // Bytes below 0x80 pass through unchanged; byte 0x80 reads table entry 0 and byte 0xFF
        // reads entry 127.
        appendUTF8(text, byte < 0x80 ? char32_t(byte) : kMacRomanHigh[byte - 0x80]);
    }
    return text;
}

const std::vector<std::string>& capitals() {
    // A function-local static is built once, on the first call, with thread-safe initialisation,
    // and every call returns the same vector.
    static const std::vector<std::string> list{
        // clang-format off
        "Kabul", "Tirana", "Algiers", "Andorra la Vella", "Luanda", "St. John's", "Buenos Aires", "Yerevan",
        "Canberra", "Vienna", "Baku", "Nassau", "Manama", "Dhaka", "Bridgetown", "Minsk", "Brussels",
        "Belmopan", "Porto Novo", "Thimphu", "Sucre", "Sarajevo", "Gaborone", "Brasilia",
        "Bandar Seri Begawan", "Sofia", "Ouagadougou", "Bujumbura", "Phnom Penh", "Yaoundé", "Ottawa",
        "Praia", "Bangui", "N'Djamena", "Santiago", "Beijing", "Bogota", "Moroni", "San José", "Zagreb",
        "Havana", "Nicosia", "Prague", "Kinshasa", "Copenagen", "Djibouti", "Roseau", "Santo Domingo", "Dili",
        "Quito", "Cairo", "San Salvador", "Malabo", "Asmara", "Tallinn", "Mbabane", "Addis Ababa", "Suva",
        "Helsinki", "Paris", "Libreville", "Banjul", "Tbilisi", "Berlin", "Accra", "Athens", "St. George's",
        "Guatemala City", "Conakry", "Bissau", "Georgetown", "Port-au-Prince", "Tegucigalpa", "Budapest",
        "Reykjavík", "New Delhi", "Jakarta", "Tehran", "Baghdad", "Dublin", "Jerusalem", "Rome",
        "Yamoussoukro", "Kingston", "Tokyo", "Amman", "Astana", "Nairobi", "Tarawa", "Pyongyang", "Seoul",
        "Pristina", "Kuwait City", "Bishkek", "Vientiane", "Riga", "Beirut", "Maseru", "Monrovia", "Tripoli",
        "Vaduz", "Vilnius", "Luxembourg", "Antananarivo", "Lilongwe", "Kuala Lumpur", "Malé", "Bamako",
        "Valletta", "Majuro", "Nouakchott", "Port Louis", "Mexico City", "Palikir", "Chisinau", "Monaco",
        "Ulaanbaatar", "Podgorica", "Rabat", "Maputo", "Naypyidaw", "Windhoek", "Yaren", "Kathmandu",
        "Amsterdam", "Wellington", "Managua", "Niamey", "Abuja", "Skopje", "Oslo", "Muscat", "Islamabad",
        "Melekeok", "East Jerusalem", "Panama City", "Port Moresby", "Asunción", "Lima", "Manila", "Warsaw",
        "Lisbon", "Doha", "Brazzaville", "Bucharest", "Moscow", "Kigali", "Basseterre", "Castries",
        "Kingstown", "Apia", "San Marino", "São Tomé", "Riyadh", "Dakar", "Belgrade", "Victoria", "Freetown",
        "Singapore", "Bratislava", "Ljubljana", "Honiara", "Mogadishu", "Pretoria", "Juba", "Madrid",
        "Sri Jayawardenapura Kotte", "Khartoum", "Paramaribo", "Stockholm", "Bern", "Damascus", "Taipei",
        "Dushanbe", "Dodoma", "Bangkok", "Lomé", "Nukualofa", "Port of Spain", "Tunis", "Ankara", "Ashgabat",
        "Funafuti", "Kampala", "Kiev", "Abu Dhabi", "London", "Washington D.C.", "Montevideo", "Tashkent",
        "Port Vila", "Vatican City", "Caracas", "Hanoi", "Sana'a", "Lusaka", "Harare",
        // clang-format on
    };
    // Callers get a reference to the one shared list, not a copy.
    return list;
}
