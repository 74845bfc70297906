#pragma once
// Whole-file helpers on top of QAIFF: load a mono or stereo file into float buffers, read
// its two loop markers, split a stereo file into two headerless single-channel files, and
// write a block of samples as an AIFF file with loop markers.
//
// The loaded file and the markers live in process-wide variables: one caller at a time.
// Failures print one "ERROR: ..." line to standard output and return -1.

#include "aiff/QAiff.h"

// Loads a mono 16-bit, stereo 16-bit or stereo 32-bit file; other formats load nothing.
// Returns the frame count. Release the buffers with cleanAiffFile before the next load.
int loadAiffFile(const char* path);
int getAiffFileSize();
float* getAiffFileLeft();
float* getAiffFileRight();  // null for a mono file
void cleanAiffFile();

// Reads the positions of the first two markers; 0 on success.
int findMarkers(const char* path);
int getMarker1();
int getMarker2();
int getSampleLen();

// Writes folder + name + " (L).pcm" and " (R).pcm", host-order samples of one channel each:
// 16-bit when `outBits` is 16, else 32-bit floats (from 16-bit input); floats when `outBits`
// is 32, else 16-bit (from 32-bit input). 0 on success.
int convertToMonoFiles(const char* path, const char* folder, const char* name, int outBits);

// Writes `count` host-order samples (all channels) as a big-endian AIFF file, with markers
// "loop begin" and "loop end" when loopStart is not -1 and loopEnd lies after it. 0 on success.
int convert2Aiff(const char* path, const void* samples, unsigned int count, int channels, int bits, int loopStart,
                 unsigned int loopEnd, float sampleRate);
// Writes the two loop markers into a file whose samples are finished; 0 on success.
int setMarkers(AIFF_Handle* handle, int loopStart, unsigned int loopEnd);
// Does nothing.
int convert2Aiff2(const char* path, const void* samples, unsigned int count);
