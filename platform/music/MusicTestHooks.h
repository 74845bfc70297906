#pragma once
// Test hooks of the music-sequence interface: make a named call fail, or put an event of
// any type, known or not, into a track.

#include <string>
#include <vector>

#include "music/MusicSequence.h"

// The next `count` calls of the function named `functionName` (as "MusicTrackClear")
// return `status` without doing anything. A status of 0 removes the entry.
void MusicTestFailNextCalls(const std::string& functionName, OSStatus status, int count = 1);
// Forgets every failure set up above.
void MusicTestClearFailures();

// Inserts an event of `type` whose record is `data`, stored as given.
OSStatus MusicTestInsertEvent(MusicTrack track, MusicTimeStamp time, MusicEventType type,
                              const std::vector<uint8_t>& data);
