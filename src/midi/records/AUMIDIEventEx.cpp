/*
 * Builds MIDI event records, each in one calloc'd block that holds a platform AUMIDIEvent header
 * followed by the data bytes, so the header's `data` field is the first data byte. Every public
 * constructor delegates to the private one, which sizes and zeroes the block, writes the header
 * and sets `_data` and `_datacount`; the delegating constructor then copies its bytes in. Counts
 * above 65,535 become zero before anything is allocated. `AUMIDIEventStack` prebuilds records of
 * 256 zero bytes and hands them out in rotation, indexing with a counter that wraps at the pool
 * size.
 */
#include "midi/records/AUMIDIEventEx.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/Logging.h"
#include "foundation/FatalError.h"

namespace {

// A header's `length` cannot describe more than 65,535 bytes; such data is refused
// instead of being stored behind a header that misstates it.
uint32_t checkedCount(std::size_t count) {
    // Example: a list of 70,000 bytes logs the warning and yields 0, so the record gets an empty
    // data area and the caller's memcpy is skipped.
    if (count > AUMIDIEventEx::MAXDATACOUNT) {
        safeprint("WARNING: The data length " + std::to_string(count) + " exceeds " +
                  std::to_string(AUMIDIEventEx::MAXDATACOUNT) + " bytes; the data is not stored.");
        return 0;
    }
    return static_cast<uint32_t>(count);
}

uint8_t* allocateBlock(uint32_t count) {
    // calloc: zero-filled and aligned for the header's 64-bit fields.
    auto* block = static_cast<uint8_t*>(std::calloc(std::size_t(count) + sizeof(AUMIDIEvent), 1));
    // A failed allocation ends the program, so no record is ever built without a block.
    if (!block) fatalError("AUMIDIEventEx: no memory for a " + std::to_string(count) + "-byte event");
    return block;
}

AUMIDIEventExPtr makePooledRecord() {
    return std::make_shared<AUMIDIEventEx>(AURenderEventMIDI, std::vector<uint8_t>(AUMIDIEventEx::MAXBYTES, 0),
                                           AUMIDIEventEx::MAXBYTES, 0);
}

}  // namespace

AUMIDIEventEx::AUMIDIEventEx(uint32_t count, AURenderEventType type, AUEventSampleTime time)
    : size(int64_t(count) + int64_t(sizeof(AUMIDIEvent))), mem(allocateBlock(count)) {
    // `length` takes the low 16 bits of `count`; checkedCount and the 16-bit `length` parameter
    // keep every public path within that width.
    AUMIDIEvent header{};
    header.next = nullptr;
    header.eventSampleTime = time;
    header.eventType = type;
    header.reserved = 0;
    header.length = static_cast<uint16_t>(count);
    header.cable = 0;
    std::memcpy(mem, &header, sizeof header);
    _event = reinterpret_cast<AUMIDIEvent*>(mem);
    // The first data bytes share storage with the header's own `data` field; the rest run on past
    // the header's end.
    _data = mem + offsetof(AUMIDIEvent, data);
    _datacount = count;
}

AUMIDIEventEx::AUMIDIEventEx(AURenderEventType type, const std::vector<uint8_t>& bytes, uint32_t length,
                             AUEventSampleTime time)
    : AUMIDIEventEx(checkedCount(bytes.size()), type, time) {
    // Skipped when the count is 0, including when checkedCount refused the list.
    if (_datacount) std::memcpy(_data, bytes.data(), _datacount);
    // Warns only when the list is shorter than `length`; a list at least as long is stored whole
    // without a message.
    if (bytes.size() < length)
        safeprint("WARNING: The length parameter " + std::to_string(length) + " is not equal to the data length " +
                  std::to_string(bytes.size()) + ".");
}

AUMIDIEventEx::AUMIDIEventEx(AURenderEventType type, const uint8_t* raw, uint32_t length, AUEventSampleTime time)
    : AUMIDIEventEx(checkedCount(length), type, time) {
    if (_datacount) std::memcpy(_data, raw, _datacount);
}

AUMIDIEventEx::AUMIDIEventEx(const AUMIDIEvent& ev, uint16_t length)
    : AUMIDIEventEx(length, ev.eventType, ev.eventSampleTime) {
    // These were zeroed by the private constructor, so they are copied afterwards; the new
    // header's `length` is `length`, not `ev.length`.
    _event->next = ev.next;
    _event->reserved = ev.reserved;
    _event->cable = ev.cable;
    if (_datacount) std::memcpy(_data, ev.data, _datacount);
    // The header carries all three bytes of `ev` even when fewer are counted.
    std::memcpy(_data, ev.data, sizeof ev.data);
}

// The `next` pointer is copied as it is; `id`, `beats`, `duration` and `meta` keep their defaults.
AUMIDIEventEx::AUMIDIEventEx(const AUMIDIEventEx& e)
    : AUMIDIEventEx(e._datacount, e._event->eventType, e._event->eventSampleTime) {
    _event->next = e._event->next;
    _event->reserved = e._event->reserved;
    _event->cable = e._event->cable;
    if (_datacount) std::memcpy(_data, e._data, _datacount);
}

AUMIDIEventEx::AUMIDIEventEx(const std::vector<uint8_t>& bytes)
    : AUMIDIEventEx(checkedCount(bytes.size()), AURenderEventMIDISysEx, 0) {
    if (_datacount) std::memcpy(_data, bytes.data(), _datacount);
}

// The block came from calloc, so it is released with free; copy assignment is deleted, so each
// object frees only the block it allocated.
AUMIDIEventEx::~AUMIDIEventEx() { std::free(mem); }

AUMIDIEvent AUMIDIEventEx::event() const {
    AUMIDIEvent header;
    std::memcpy(&header, _event, sizeof header);
    return header;
}

void AUMIDIEventEx::setEvent(const AUMIDIEvent& header) { std::memcpy(_event, &header, sizeof header); }

// Only the counted bytes are returned, not the whole capacity.
std::vector<uint8_t> AUMIDIEventEx::array() const { return std::vector<uint8_t>(_data, _data + _datacount); }

void AUMIDIEventEx::InitializeWith(const AUMIDIEvent& aumi) {
    const uint32_t count = aumi.length;
    // Checked before the header is written, so the header never claims more bytes than
    // the block holds.
    if (count > MAXBYTES || count > capacity()) return;
    // Copies the whole header, `next` and `length` included; a count of 3 or less fits in the
    // header's own `data` field, so only the count needs setting. Example: with a pooled capacity
    // of 256, an event of length 300 returns before this and leaves the record unchanged.
    std::memmove(_event, &aumi, sizeof aumi);
    if (count > 3) copy(aumi.data, count);
    else _datacount = count;
}

void AUMIDIEventEx::copy(const uint8_t* from, uint32_t length) {
    // A length above the capacity is ignored without a message and the count stays as it was.
    if (length > capacity()) return;
    for (uint32_t i = 0; i < length; ++i) _data[i] = from[i];
    _datacount = length;
}

std::string AUMIDIEventEx::toHex() const {
    std::string text;
    char buffer[8];
    for (uint32_t i = 0; i < _datacount; ++i) {
        // "%2X" pads with a space, not a zero: byte 0x05 becomes " 5" and 0x3C becomes "3C".
        std::snprintf(buffer, sizeof buffer, "%2X", unsigned(_data[i]));
        text += buffer;
    }
    return text;
}

std::string AUMIDIEventEx::toText() const {
    std::string text;
    for (uint32_t i = 0; i < _datacount; ++i) text.push_back(static_cast<char>(_data[i]));
    return text;
}

AUMIDIEventStack::AUMIDIEventStack(int64_t count) {
    // A negative count reserves nothing and the loop never runs, leaving an empty pool.
    items.reserve(static_cast<std::size_t>(std::max<int64_t>(count, 0)));
    for (int64_t i = 0; i < count; ++i) items.push_back(makePooledRecord());
}

AUMIDIEventExPtr AUMIDIEventStack::next() {
    // An empty pool creates a fresh 256-byte record on every call.
    if (items.empty()) return makePooledRecord();
    const auto count = static_cast<int64_t>(items.size());
    // The index grows by one per call, so one subtraction brings it back into range: with 512
    // records, index 512 becomes 0.
    if (currentIndex >= count) currentIndex -= count;
    return items[static_cast<std::size_t>(currentIndex++)];
}
