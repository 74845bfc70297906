#pragma once
// SDO::CPointerList: a doubly linked list of untyped pointers with a walking cursor.
//
// The list owns its nodes, never the objects pointed to. `BeginArrayOperation()` moves the
// entries into a plain array the caller may reorder or thin out (null entries are dropped);
// `EndArrayOperation()` rebuilds the list from it. One list is walked by one thread at a time.

#include <cstdint>

namespace SDO {

class CPointerList {
public:
    struct Item {
        void* entry = nullptr;
        Item* prev = nullptr;
        Item* next = nullptr;
    };

    class CArray {
    public:
        CArray() = default;
        CArray(const CArray&) = delete;
        CArray& operator=(const CArray&) = delete;
        virtual void Clear();
        virtual void** Alloc(int n);
        virtual ~CArray();

        int size = 0;
        void** items = nullptr;
    };

    constexpr CPointerList() = default;
    CPointerList(CPointerList& other);
    virtual Item* _Next();
    virtual ~CPointerList();
    virtual int operator=(CPointerList& other);
    virtual void Assign(CPointerList& other);
    virtual uint32_t Count();
    virtual void Clear();
    virtual void Add(void* p);
    virtual void Push(void* p);
    virtual void* Pop();
    virtual void Delete(void* p);
    virtual void Delete(int i);
    virtual void* At(int i);
    virtual void* operator[](int i);
    virtual void* First();
    virtual void* Last();
    virtual void* Next();
    virtual void* Current();
    virtual void Rewind();
    virtual void** BeginArrayOperation();
    virtual void EndArrayOperation();

protected:
    CArray array;
    Item* first = nullptr;
    Item* last = nullptr;
    Item* current = nullptr;
    uint32_t itemCount = 0;

private:
    void unlink(Item* item);
};

}  // namespace SDO
