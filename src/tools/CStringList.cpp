/*
 * Holds malloc'ed texts in a CPointerList; Clear frees each text before dropping the nodes, and
 * destruction clears.
 */
#include "tools/CStringList.h"

#include <cstdlib>

namespace SDO {

CStringList::~CStringList() { Clear(); }

void CStringList::Clear() {
    texts.Rewind();
    while (void* text = texts.Next()) std::free(text);
    texts.Clear();
}

void CStringList::Add(char* text) { texts.Push(text); }

int CStringList::Count() { return static_cast<int>(texts.Count()); }

const char* CStringList::At(int i) { return static_cast<const char*>(texts.At(i)); }

}  // namespace SDO
