/*
 * Lays out a meta-event record in a zeroed heap block, writing the type and 32-bit length at their
 * MIDIMetaEvent offsets and the payload after the head.
 */
#include "common/MIDIConstants.h"

#include <cassert>
#include <cstring>

MyMetaEvent::MyMetaEvent(uint8_t type, const std::vector<uint8_t>& data)
    : size(int64_t(data.size()) + 12), mem(new uint8_t[std::size_t(size)]()) {
    assert(data.size() < (uint64_t(1) << 32));
    mem[offsetof(MIDIMetaEvent, metaEventType)] = type;
    const auto length = uint32_t(data.size());
    std::memcpy(mem.get() + offsetof(MIDIMetaEvent, dataLength), &length, sizeof length);
    // Skipped for an empty payload, so memcpy never gets the pointer of an empty vector; the spare
    // bytes stay zero.
    if (!data.empty()) std::memcpy(mem.get() + offsetof(MIDIMetaEvent, data), data.data(), data.size());
}

void MyMetaEvent::withMIDIMetaEventPtr(const std::function<void(const MIDIMetaEvent*)>& body) const {
    if (body) body(reinterpret_cast<const MIDIMetaEvent*>(mem.get()));
}

void test_MyMetaEvent() {
    const auto event = std::make_shared<MyMetaEvent>(uint8_t(0x7F), std::vector<uint8_t>{0, 0, 0});
    event->withMIDIMetaEventPtr([](const MIDIMetaEvent*) {});
}
