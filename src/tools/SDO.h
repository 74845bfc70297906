#pragma once
// The SDO utility library of the effect engine: byte buffer, text, lists and the table of
// printable byte names. Every unit that includes it gets its own printable-name table and
// its own "null" and blank texts (internal linkage), as the library has always provided.

#include "tools/CData.h"
#include "tools/CPointerList.h"
#include "tools/CPrinTable.h"
#include "tools/CString.h"
#include "tools/CStringList.h"

namespace SDO {

[[maybe_unused]] static constinit CPrinTable PrinTable;
[[maybe_unused]] static CString invalid("null");
[[maybe_unused]] static CString empty(" ");

}  // namespace SDO
