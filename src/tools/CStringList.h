#pragma once
// SDO::CStringList: the list of texts that CString::Split fills. It owns its texts
// (allocated with malloc) and releases them when emptied or destroyed.

#include "tools/CPointerList.h"

namespace SDO {

class CStringList {
public:
    CStringList() = default;
    ~CStringList();
    CStringList(const CStringList&) = delete;
    CStringList& operator=(const CStringList&) = delete;

    // Releases every text.
    void Clear();
    // Takes over `text`, a zero-terminated text allocated with malloc; null is ignored.
    void Add(char* text);
    int Count();
    // Entry i, null outside 0..Count() - 1.
    const char* At(int i);

private:
    CPointerList texts;
};

}  // namespace SDO
