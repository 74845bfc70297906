#pragma once
// SDO::CPrinTable: printable names of byte values, indexed by 128 + a signed byte, so the
// names of 0..127 stand at 128..255 and positions 0..127 repeat them.

namespace SDO {

class CPrinTable {
public:
    CPrinTable();
    const char* table[256];
};

}  // namespace SDO
