#pragma once
// Growable, 16-byte-aligned float array: the storage of every spectral array.
//
// `allocate` only grows (a smaller request keeps the larger block), `readjust` resizes
// exactly; both zero a new block. A failed allocation leaves the buffer empty, and the
// users of a buffer do nothing while it is empty. Not thread-safe; allocate off the
// render thread.

#include <cstring>
#include <new>

class DynaBuffer {
public:
    explicit DynaBuffer(int count = 0) {
        if (count != 0) allocate(count);
    }
    virtual ~DynaBuffer() { free(); }
    DynaBuffer(const DynaBuffer&) = delete;
    DynaBuffer& operator=(const DynaBuffer&) = delete;

    virtual float* getBuffer() { return data; }
    virtual int getSize() { return size; }
    virtual float* ensure(int count) { return allocate(count); }

    virtual float* allocate(int count) {
        if (count == size) return data;
        if (count < 1) {
            free();
        } else if (count > size) {
            free();
            obtain(count);
        }
        return data;
    }

    virtual float* readjust(int count) {
        if (count == size) return data;
        free();
        if (count > 0) obtain(count);
        return data;
    }

    virtual void clear() {
        if (data && size > 0) std::memset(data, 0, sizeof(float) * static_cast<size_t>(size));
    }

    virtual void free() {
        if (size != 0) ::operator delete[](data, std::align_val_t(kAlignment));
        data = nullptr;
        size = 0;
    }

    float& operator[](int index) { return data[index]; }

private:
    static constexpr size_t kAlignment = 16;

    void obtain(int count) {
        data = static_cast<float*>(
            ::operator new[](sizeof(float) * static_cast<size_t>(count), std::align_val_t(kAlignment), std::nothrow));
        if (data) {
            size = count;
            clear();
        }
    }

    int size = 0;
    float* data = nullptr;
};
