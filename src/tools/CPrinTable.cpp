/*
 * Fills the byte-name table from control names, "<DEL>" and one-character texts built on first
 * use.
 */
#include "tools/CPrinTable.h"

namespace SDO {

namespace {

// Tab, newline and carriage return stand for themselves; the other control bytes get bracketed
// names.
const char* const controlNames[32] = {
    "<NUL>", "<SOH>", "<STX>", "<ETX>", "<EOT>", "<ENQ>", "<ACK>", "<BEL>", "<BS>",  "\t",    "\n",
    "<VT>",  "<FF>",  "\r",    "<SO>",  "<SI>",  "<DLE>", "<DC1>", "<DC2>", "<DC3>", "<DC4>", "<NAK>",
    "<SYN>", "<ETB>", "<CAN>", "<EM>",  "<SUB>", "<ESC>", "<FS>",  "<GS>",  "<RS>",  "<US>",
};

// One-character texts of the printable bytes 32..126.
struct PrintableTexts {
    char text[95][2];
    PrintableTexts() {
        for (int c = 32; c < 127; ++c) {
            text[c - 32][0] = static_cast<char>(c);
            text[c - 32][1] = '\0';
        }
    }
};

const PrintableTexts& printableTexts() {
    static const PrintableTexts texts;
    return texts;
}

}  // namespace

CPrinTable::CPrinTable() {
    for (int b = 0; b < 128; ++b) {
        // Byte 65 writes "A" at 193 and at 65, so the signed byte -63 (index 65) also reads "A".
        const char* name = b < 32 ? controlNames[b] : b == 127 ? "<DEL>" : printableTexts().text[b - 32];
        table[128 + b] = name;
        table[b] = name;
    }
}

}  // namespace SDO
