/*
 * Keeps each track's events as raw record bytes sorted by time, stretches the track's length to
 * the end of its longest note, and converts between beats and seconds. The conversion uses a step
 * tempo map built from the tempo track's extended tempo events.
 */
#include "music/MusicModel.h"

#include <algorithm>
#include <cstring>

namespace music {

MusicTimeStamp eventEnd(const StoredEvent& event) {
    float duration = 0;
    if (event.type == kMusicEventType_MIDINoteMessage && event.data.size() >= sizeof(MIDINoteMessage))
        std::memcpy(&duration, event.data.data() + offsetof(MIDINoteMessage, duration), sizeof duration);
    else if (event.type == kMusicEventType_ExtendedNote && event.data.size() >= sizeof(ExtendedNoteOnEvent))
        std::memcpy(&duration, event.data.data() + offsetof(ExtendedNoteOnEvent, duration), sizeof duration);
    // A duration of zero or below, or an event that is not a note, ends at its own time.
    return duration > 0 ? event.time + duration : event.time;
}

StoredEvent makeEvent(MusicTimeStamp time, MusicEventType type, const void* record, std::size_t size) {
    StoredEvent event;
    event.time = time;
    event.type = type;
    const auto* bytes = static_cast<const uint8_t*>(record);
    // With a size of 0 the record is never read, so it may be null.
    if (size) event.data.assign(bytes, bytes + size);
    return event;
}

void TrackData::growLengthTo(const StoredEvent& event) { length = std::max(length, eventEnd(event)); }

void TrackData::insert(StoredEvent event) {
    growLengthTo(event);
    // Comparing with `t < e.time` finds the first later event, so a new event lands after any
    // events already at its time.
    auto at = std::upper_bound(events.begin(), events.end(), event.time,
                               [](MusicTimeStamp t, const StoredEvent& e) { return t < e.time; });
    events.insert(at, std::move(event));
}

void TrackData::insertAll(std::vector<StoredEvent> added) {
    for (auto& event : added) {
        growLengthTo(event);
        events.push_back(std::move(event));
    }
    // The sort is stable, so at equal times older events stay ahead of the added ones, and the
    // added ones keep their given order.
    std::stable_sort(events.begin(), events.end(),
                     [](const StoredEvent& a, const StoredEvent& b) { return a.time < b.time; });
}

namespace {

struct TempoPoint {
    MusicTimeStamp beat;
    double bpm;
};

std::vector<TempoPoint> tempoPoints(const TrackData& tempoTrack) {
    std::vector<TempoPoint> points{{0.0, 120.0}};
    for (const auto& event : tempoTrack.events) {
        if (event.type != kMusicEventType_ExtendedTempo || event.data.size() < sizeof(ExtendedTempoEvent)) continue;
        ExtendedTempoEvent tempo;
        std::memcpy(&tempo, event.data.data(), sizeof tempo);
        // `!(bpm > 0)` also skips NaN.
        if (!(tempo.bpm > 0)) continue;
        double beat = std::max(0.0, event.time);
        // The events arrive sorted, so the points rise. A tempo at beat 0 replaces the 120 bpm
        // default.
        if (points.back().beat == beat) points.back().bpm = tempo.bpm;
        else points.push_back({beat, tempo.bpm});
    }
    return points;
}

}  // namespace

double secondsForBeats(const TrackData& tempoTrack, MusicTimeStamp beats) {
    auto points = tempoPoints(tempoTrack);
    double seconds = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Example: 120 bpm, then 60 bpm from beat 4. For 6 beats this gives 4·0.5 + 2·1 = 4
        // seconds.
        MusicTimeStamp until = i + 1 < points.size() ? std::min(beats, points[i + 1].beat) : beats;
        if (until <= points[i].beat) break;
        seconds += (until - points[i].beat) * 60.0 / points[i].bpm;
    }
    return seconds;
}

MusicTimeStamp beatsForSeconds(const TrackData& tempoTrack, double seconds) {
    auto points = tempoPoints(tempoTrack);
    double elapsed = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The last point's span is -1, meaning unbounded. On the map above, 3 seconds gives 4 +
        // 1·60/60 = 5 beats.
        double span = i + 1 < points.size() ? (points[i + 1].beat - points[i].beat) * 60.0 / points[i].bpm : -1;
        if (span < 0 || seconds <= elapsed + span) return points[i].beat + (seconds - elapsed) * points[i].bpm / 60.0;
        elapsed += span;
    }
    return 0;
}

}  // namespace music
