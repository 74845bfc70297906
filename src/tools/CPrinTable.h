#pragma once
// SDO::CPrinTable: printable names of byte values, indexed by 128 + a signed byte, so the
// names of 0..127 stand at 128..255 and positions 0..127 repeat them. The constructor is
// constant, so a table defined at file level is filled when the program is loaded.

namespace SDO {

namespace printable {

inline constexpr const char* kControlNames[32] = {
    "<NUL>", "<SOH>", "<STX>", "<ETX>", "<EOT>", "<ENQ>", "<ACK>", "<BEL>", "<BS>",  "\t",    "\n",
    "<VT>",  "<FF>",  "\r",    "<SO>",  "<SI>",  "<DLE>", "<DC1>", "<DC2>", "<DC3>", "<DC4>", "<NAK>",
    "<SYN>", "<ETB>", "<CAN>", "<EM>",  "<SUB>", "<ESC>", "<FS>",  "<GS>",  "<RS>",  "<US>",
};

// One-character texts of the printable bytes 32..126.
struct Texts {
    char text[95][2];
};

inline constexpr Texts kTexts = [] {
    Texts texts{};
    for (int c = 32; c < 127; ++c) texts.text[c - 32][0] = static_cast<char>(c);
    return texts;
}();

inline constexpr const char* kDelete = "<DEL>";

}  // namespace printable

class CPrinTable {
public:
    constexpr CPrinTable() : table{} {
        for (int b = 0; b < 128; ++b) {
            const char* name = b < 32     ? printable::kControlNames[b]
                               : b == 127 ? printable::kDelete
                                          : printable::kTexts.text[b - 32];
            table[128 + b] = name;
            table[b] = name;
        }
    }
    const char* table[256];
};

}  // namespace SDO
