#pragma once
// SDO::CData: the effect engine's byte buffer.
//
// A buffer holds exactly `Padding(length)` zero-filled bytes (no spare capacity), so at
// least one zero byte follows the last byte held; an empty buffer points at the shared
// constant placeholder "(null*)". The hexadecimal and XML renderings return text in one
// buffer shared by every object of the process (`temp`), valid until the next rendering
// or sub-text of any object. Nothing is locked: one object, and the shared renderings,
// are used by one thread at a time; only the object counter is atomic.

#include <atomic>
#include <cstdint>

namespace SDO {

class CData {
public:
    CData();
    virtual ~CData();
    CData(const CData&) = delete;
    CData& operator=(const CData&) = delete;

    virtual const char* ClassName();
    virtual int ClassCount();
    virtual unsigned Length();
    virtual bool Empty();
    virtual unsigned DataSize();
    virtual unsigned ObjectSize();
    virtual const char* String();
    virtual const char* Hex2();
    virtual const char* ColorRGB();
    virtual const char* Hex3();
    virtual const char* Hex4();
    virtual const char* Hex5();
    virtual const char* XML(int indent);

    // Bytes before the first zero byte; 0 for null.
    static unsigned StrLen(const char* text);
    // Zero-filled memory (release with free), null when either argument is 0.
    static void* CAlloc(unsigned count, unsigned size);
    // 0 for n < 1, else the smallest multiple of 4 that is at least n + 1.
    static unsigned Padding(int n);
    void Clear();

    // The shared placeholder of empty objects; never released.
    static char* const placeholder;

    // Atomic: engine objects holding texts are made and dropped on several threads at once.
    static std::atomic<int> count;
    static char* temp;
    static int32_t* wtemp;
    static char* err;

protected:
    // True when `data` is a buffer of our own (not the placeholder, not null).
    bool ownsBuffer() const { return data != nullptr && data != placeholder; }
    // Takes over `buffer` (Padding(newLength) bytes, or null for empty) in place of ours.
    void adopt(char* buffer, unsigned newLength);
    // Replaces the shared `temp` with `buffer` and returns it.
    static const char* replaceTemp(char* buffer);

    const char* className;
    char* data;
    uint32_t length;

private:
    const char* hexRendering(const char* lead, bool blankBetween, const char* whenEmpty, const char* prefix);
};

}  // namespace SDO
