#pragma once
// SDO::CString: the effect engine's text, a CData whose bytes are read as text.
//
// The concatenation operators (`+`, `*`, `-`) build their result in the one shared text
// `CString::tempstr` and return a reference to it: a result stays valid only until the
// next such operator runs anywhere in the process. Results are always built in a fresh
// buffer before they replace the old one, so `a + b + c`, `s = s` and `tempstr * 2` are
// safe. Nothing is locked: a text, and the shared results, are used by one thread at a
// time; only the counters are atomic, as texts are made and dropped on several at once.

#include "tools/CData.h"

namespace SDO {

class CStringList;

class CString : public CData {
public:
    CString();
    CString(const char* text);
    CString(const CString& other);
    ~CString() override;

    int ClassCount() override;
    const char* String() override;
    const char* XML(int indent) override;

    // assignment
    virtual int operator=(CString& other);
    virtual int operator=(char* text);
    virtual int operator=(char const* text);  // returns the new length
    virtual int operator=(int value);
    virtual int operator=(double value);

    // indexing: out of range gives the shared byte `nirvana`, set to 0 first
    virtual char& operator[](int i);

    // comparison, as strcmp orders zero-terminated texts; empty reads as ""
    virtual bool operator==(const char* text);
    virtual bool operator==(CString& other);
    virtual bool operator!=(CString& other);
    virtual bool operator!=(const char* text);
    virtual bool operator<(CString& other);
    virtual bool operator>(CString& other);
    virtual bool operator<=(CString& other);
    virtual bool operator>=(CString& other);

    // in-place append and remove; each returns 0
    virtual int operator+=(CString& other);
    virtual int operator+=(const char* text);
    virtual int operator+=(char c);
    virtual int operator+=(int value);
    virtual int operator+=(double value);
    virtual int operator-=(const char* text);
    virtual int operator-=(int n);

    // shared-result operators (see above)
    virtual CString& operator+(CString& other);
    virtual CString& operator+(const char* text);
    virtual CString& operator+(int value);
    virtual CString& operator+(double value);
    virtual CString& operator*(int n);
    virtual CString& operator-(int n);
    virtual CString& operator-(const char* text);

    // print and files
    virtual int operator>>(int times);         // prints the text `times` times
    virtual int operator<<(const char* path);  // loads the file's bytes; returns the length
    virtual int operator>>(const char* path);  // saves the bytes; returns 0

    // single bytes
    virtual char At(int i);
    virtual char First();
    virtual char Last();

    // search and edit
    virtual int Find(const char* text, int start);
    virtual bool Replace(const char* search, const char* replacement, int start, bool all);
    virtual void Insert(int pos, const char* text);
    virtual char* SubStr(int start, int count);

    // trim and split
    virtual void Trim();
    virtual void TrimLeft();
    virtual void TrimRight();
    virtual int Split(const char* separator, CStringList* list, int maxCount, int start);

    // case
    virtual void Uppercase();
    virtual void Lowercase();
    virtual void Revertcase();

    // number conversion
    virtual int Integer();
    virtual int HexToInt();
    virtual float Float();
    virtual double Double();
    virtual bool ToBool();

    // units and classification
    virtual int32_t* Unicode();
    virtual void Decode();
    virtual void Encode();
    virtual bool IsASCII();
    virtual bool IsKeyword();

    // access
    virtual const char* c_str();

    // The bytes, or "(null*)" when empty.
    const char* Data() const;
    // Empties the text, then makes a zero-filled buffer of n bytes (n > 0) to be filled.
    void reassign(int n);

    static std::atomic<int> count;  // atomic for the reason CData::count is
    static CString tempstr;
    static char nirvana;

private:
    bool hasBytes() const { return length > 0 && ownsBuffer(); }
    // The bytes, or null when empty.
    const char* bytes() const { return hasBytes() ? data : nullptr; }
    // Replaces the content with `partLength[i]` bytes of every part, in a fresh buffer.
    bool setJoined(const char* const* parts, const unsigned* lengths, int partCount);
    // Writes `parts` joined into `tempstr`; returns it.
    static CString& joinIntoTemp(const char* const* parts, const unsigned* lengths, int partCount);
    void copyFrom(const char* text, unsigned n);
    int compare(const char* text) const;
};

}  // namespace SDO

// Writes value in decimal into buffer (or a static 128-byte buffer when buffer is null).
char* itoa(int value, char* buffer, int size);
