#pragma once
// The payload wrapper family: an object that owns one fixed-capacity record and lends
// the platform a view of it as the platform's own event structure, so that a byte array
// becomes an event the platform reads in place.
//
// The record lives inside the object, and the object is never copied or moved, so both
// views (the platform view and the payload view) address it for the object's whole life;
// writing the record changes its content, never its place. An object must live until
// every platform call that reads through one of its views has returned. No locks: an
// object is made, filled and handed to the platform on one thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

// `Record` has a length field `LengthField` and its payload bytes in `data`, whose size is
// the wrapper's capacity; `View` is the platform structure it reads as.
template <class Record, class View, auto LengthField>
class MIDIPayloadWrapper {
public:
    static constexpr std::size_t capacity = sizeof(Record::data);

    MIDIPayloadWrapper(const MIDIPayloadWrapper&) = delete;
    MIDIPayloadWrapper& operator=(const MIDIPayloadWrapper&) = delete;
    virtual ~MIDIPayloadWrapper() = default;

    // A copy of the whole record; changing it leaves the object as it is.
    virtual Record ext() const { return ext_; }
    // Copies `record` over the stored one as it is; its length is not checked.
    virtual void setExt(const Record& record) { ext_ = record; }
    // The stored record itself, for changing one field without copying the rest.
    virtual Record& extInPlace() { return ext_; }

    // The payload view: the first payload byte of the stored record.
    uint8_t* dataPtr() const { return dataPtr_; }

protected:
    // The all-zero record.
    MIDIPayloadWrapper() : view_(reinterpret_cast<View*>(&ext_)), dataPtr_(payloadOf(ext_)) {}
    // The first min(n, capacity) bytes of `data`, the length field saying how many.
    explicit MIDIPayloadWrapper(const std::vector<uint8_t>& data) : MIDIPayloadWrapper() {
        std::size_t count = std::min(data.size(), capacity);
        std::copy_n(data.begin(), count, dataPtr_);
        ext_.*LengthField = static_cast<std::remove_reference_t<decltype(ext_.*LengthField)>>(count);
    }

    // The platform view: the stored record read as the platform's structure.
    View* view() const { return view_; }

private:
    // The payload is `data`, either a byte array or a MIDIRawDataExtension around one.
    static uint8_t* payloadOf(Record& record) {
        if constexpr (requires { record.data.bytes; }) return record.data.bytes.data();
        else return record.data.data();
    }

    Record ext_{};
    View* const view_;
    uint8_t* const dataPtr_;
};
