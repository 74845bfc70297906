#pragma once
// Free helpers of the effect engine: the velocity curve, detune in cents, a file test, spectrum
// array pairs and two debug exports of float blocks to AIFF files.
//
// `writeWave` writes into the folder named by the environment variable
// QUOLTFX_DEBUG_WAVE_FOLDER, or into "test" in the system's temporary folder when it is unset
// or empty; `writeWave2` writes into the folder "out" beside that one. Neither creates its
// folder.
// Nothing in the product calls them. Used on one thread, never on the render path.

// Patch number put into the debug export's file names; 0 at start.
extern int PATCH_NUMBER;

struct FFTFREQS {
    float* partOne = nullptr;
    float* partTwo = nullptr;
};

float VelF(float velocity, unsigned char scaling);
float getDetune(unsigned char type, unsigned short coarsedetune, unsigned short finedetune);
bool fileExists(char* path);
void newFFTFREQS(FFTFREQS* pair, int size);
void deleteFFTFREQS(FFTFREQS* pair);

// Scales `samples` by 0.7 and limits them to -1..1 in place, then writes them as 16-bit mono
// at 48000 Hz with loop markers at the first and last sample. Prints the path, and an error
// line when the file cannot be written.
void writeWave(float* samples, int count, int note, float frequency);
void writeWave2(float* samples, int count, int number);

// The folders the debug exports write into: that of `writeWave` and that of `writeWave2`.
const char* debugWaveFolder();
const char* debugWave2Folder();
