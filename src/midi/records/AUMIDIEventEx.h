#pragma once
// MIDI event records and the render thread's pool of them.
//
// `AUMIDIEventEx` owns one zero-filled block laid out as the platform's `AUMIDIEvent`
// header whose data bytes run on past the header's end, so a message of any length sits
// behind one header that can be handed to the platform as it is. Beside the block it
// carries the sequencing fields (`id`, `beats`, `duration`, `meta`) that the MIDI library
// fills. Records are shared by reference (`AUMIDIEventExPtr`).
//
// `AUMIDIEventStack` is a fixed pool of records of 256 data bytes for the render thread
// (512 unless its maker asks for fewer): `next()` hands them out in rotation and
// `InitializeWith(aumi:)` refills one in place. Render thread: neither allocates, locks
// nor does I/O; the pool is built off the render thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audiotoolbox/AudioTypes.h"

class AUMIDIEventEx;
using AUMIDIEventExPtr = std::shared_ptr<AUMIDIEventEx>;

class AUMIDIEventEx {
public:
    // Data capacity of the pooled records and the longest event a refill accepts.
    static constexpr uint32_t MAXBYTES = 256;
    // The header's `length` is 16 bits wide; longer data is refused.
    static constexpr uint32_t MAXDATACOUNT = 0xFFFF;

    // `init(type:bytes:length:time:)`: the record holds all of `bytes`; `length` only
    // serves a check (a list shorter than it logs a warning).
    AUMIDIEventEx(AURenderEventType type, const std::vector<uint8_t>& bytes, uint32_t length, AUEventSampleTime time);
    // `init(type:raw:length:time:)`: `length` bytes read from `raw`.
    AUMIDIEventEx(AURenderEventType type, const uint8_t* raw, uint32_t length, AUEventSampleTime time);
    // `init(ev:length:)`: header fields of `ev`; `length` bytes read from its `data` field on,
    // as the platform lays out system-exclusive events.
    explicit AUMIDIEventEx(const AUMIDIEvent& ev, uint16_t length = 3);
    // `init(e:)`: header and data of another record; the sequencing fields take their defaults.
    explicit AUMIDIEventEx(const AUMIDIEventEx& e);
    // `init(bytes:)`: a system-exclusive record at time 0.
    explicit AUMIDIEventEx(const std::vector<uint8_t>& bytes);

    AUMIDIEventEx& operator=(const AUMIDIEventEx&) = delete;
    ~AUMIDIEventEx();

    // A copy of the whole header.
    AUMIDIEvent event() const;
    // Overwrites the whole header (`next`, `length` and the three data bytes included);
    // the data count stays.
    void setEvent(const AUMIDIEvent& header);
    AUMIDIEvent* pEvent() const { return _event; }
    // The first data byte, i.e. the header's `data` field.
    uint8_t* data() const { return _data; }
    // The data count bytes, in order.
    std::vector<uint8_t> array() const;
    // The data count.
    uint32_t length() const { return _datacount; }
    // The number of data bytes the block can hold.
    uint32_t capacity() const { return static_cast<uint32_t>(size - static_cast<int64_t>(sizeof(AUMIDIEvent))); }

    // Calls `body` at once with the header.
    template <class Body>
    auto with(Body&& body) const {
        return body(static_cast<const AUMIDIEvent*>(_event));
    }

    // Refills the record in place from a render event; an event longer than `MAXBYTES` or
    // than this record's capacity leaves the record as it was.        [render] no allocation
    void InitializeWith(const AUMIDIEvent& aumi);

    // "%2X" per data byte, no separators.
    std::string toHex() const;
    // "%c" per data byte.
    std::string toText() const;

    const int64_t size;  // block size in bytes: capacity + 24
    uint8_t* const mem;  // the block, owned

    int64_t id = 0;
    double beats = 0.0;
    double duration = 0.0;
    uint8_t meta = 127;

private:
    AUMIDIEventEx(uint32_t count, AURenderEventType type, AUEventSampleTime time);
    void copy(const uint8_t* from, uint32_t length);

    AUMIDIEvent* _event = nullptr;
    uint8_t* _data = nullptr;
    uint32_t _datacount = 0;
};

class AUMIDIEventStack {
public:
    static constexpr int64_t MAXEVENTS = 512;

    // `count` records, each holding 256 zero bytes.
    explicit AUMIDIEventStack(int64_t count = MAXEVENTS);

    // The next pooled record in rotation; call k returns record k mod count(). [render]
    AUMIDIEventExPtr next();
    int64_t count() const { return static_cast<int64_t>(items.size()); }

private:
    std::vector<AUMIDIEventExPtr> items;
    int64_t currentIndex = 0;
};
