/*
 * Keeps untyped pointers in a doubly linked chain of nodes it allocates, with one cursor,
 * `current`, that _Next advances. Push appends and leaves the cursor on the new node; Pop and
 * unlink pull it back when its node goes. At, Delete and copying rewind and move the cursor
 * themselves, so a caller's walk with Next does not survive them. The array operations move every
 * entry into `array`, empty the chain, and later rebuild it in the array's order.
 */
#include "tools/CPointerList.h"

#include <new>

namespace SDO {

void CPointerList::CArray::Clear() {
    delete[] items;
    items = nullptr;
    size = 0;
}

// Drops any earlier array first; on a failed or non-positive request items stays null and size 0.
void** CPointerList::CArray::Alloc(int n) {
    Clear();
    if (n > 0) {
        items = new (std::nothrow) void*[n];
        if (items) size = n;
    }
    return items;
}

CPointerList::CArray::~CArray() { CArray::Clear(); }

CPointerList::CPointerList(CPointerList& other) { *this = other; }

CPointerList::~CPointerList() { CPointerList::Clear(); }

// Returns the cursor's node and steps to the following one; past the end it keeps returning null.
CPointerList::Item* CPointerList::_Next() {
    Item* item = current;
    if (item) current = item->next;
    return item;
}

int CPointerList::operator=(CPointerList& other) {
    // Copying a list into itself would clear the source before reading it.
    if (&other == this) return 0;
    Clear();
    // The walk leaves other's cursor past its end.
    other.Rewind();
    while (void* p = other.Next()) Push(p);
    return 0;
}

void CPointerList::Assign(CPointerList& other) {
    if (&other == this) return;
    *this = other;
    // Only the nodes of other go; the pointed-to objects are now listed here alone.
    other.Clear();
}

uint32_t CPointerList::Count() { return itemCount; }

void CPointerList::Clear() {
    if (itemCount != 0) {
        Rewind();
        while (Item* item = _Next()) delete item;
    }
    first = last = current = nullptr;
    itemCount = 0;
}

void CPointerList::Add(void* p) { Push(p); }

void CPointerList::Push(void* p) {
    if (!p) return;
    Item* item = new Item;
    item->entry = p;
    item->prev = last;
    if (last) last->next = item;
    else first = item;
    last = current = item;
    ++itemCount;
}

void* CPointerList::Pop() {
    if (itemCount == 0 || !last) return nullptr;
    Item* item = last;
    void* p = item->entry;
    last = item->prev;
    delete item;
    --itemCount;
    if (last) last->next = nullptr;
    else first = nullptr;
    current = last;
    return p;
}

void CPointerList::unlink(Item* item) {
    if (item->prev) item->prev->next = item->next;
    if (item->next) item->next->prev = item->prev;
    if (item == first) first = item->next;
    if (item == last) last = item->prev;
    // A cursor on the removed node falls back to its predecessor, null at the head.
    if (item == current) current = item->prev;
    delete item;
    --itemCount;
}

void CPointerList::Delete(void* p) {
    if (!p) return;
    Rewind();
    while (Item* item = _Next()) {
        if (item->entry == p) {
            unlink(item);
            return;
        }
    }
}

void CPointerList::Delete(int i) {
    if (itemCount == 0 || i < 0 || static_cast<uint32_t>(i) >= itemCount) return;
    Rewind();
    Item* item = nullptr;
    // Takes i + 1 steps: index 2 takes the third node, leaving the cursor on the fourth.
    for (int k = 0; k <= i; ++k) item = _Next();
    if (item) unlink(item);
}

void* CPointerList::At(int i) {
    if (itemCount == 0 || i < 0 || static_cast<uint32_t>(i) >= itemCount) return nullptr;
    Rewind();
    Item* item = nullptr;
    for (int k = 0; k <= i; ++k) item = _Next();
    return item ? item->entry : nullptr;
}

void* CPointerList::operator[](int i) { return At(i); }

void* CPointerList::First() { return first ? first->entry : nullptr; }

void* CPointerList::Last() { return last ? last->entry : nullptr; }

void* CPointerList::Next() {
    Item* item = _Next();
    return item ? item->entry : nullptr;
}

void* CPointerList::Current() { return current ? current->entry : nullptr; }

void CPointerList::Rewind() { current = first; }

void** CPointerList::BeginArrayOperation() {
    if (itemCount == 0) return nullptr;
    if (array.Alloc(static_cast<int>(itemCount))) {
        Rewind();
        int k = 0;
        while (Item* item = _Next()) array.items[k++] = item->entry;
    }
    // The list stays empty until EndArrayOperation; the entries live only in array.items, sized to
    // the old count.
    Clear();
    return array.items;
}

void CPointerList::EndArrayOperation() {
    if (!array.items || array.size == 0) return;
    Clear();
    // Slots the caller set to null are skipped, so nulling a slot deletes that entry.
    for (int i = 0; i < array.size; ++i)
        if (array.items[i]) Push(array.items[i]);
    array.Clear();
}

}  // namespace SDO
