#pragma once
// Effect: second base of every effect, the interface through which the effect slot
// creates, drives and deletes it (through this base's virtual destructor).
//
// Every effect parameter is a byte 0..127 set with `setParameterChar` and read back with
// `getParameter_Char` (0 for an index the effect does not have); parameter 0 is the
// volume. `process` runs on the render thread over SOUND_BUFFER_SIZE frames and writes
// the wet signal into the slot's output buffers; the slot then reads `volume`.

class FilterState;

class Effect {
public:
    Effect() = default;
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
    virtual ~Effect();

    virtual void process(float* left, float* right);  // [render]
    virtual void cleanup();
    virtual void setPreset(unsigned char preset);
    virtual void setParameterChar(int index, unsigned char value);
    virtual unsigned char getParameter_Char(int index);
    virtual float getFrequencyResponse(float frequency);

    // Number of the preset last loaded by setPreset.
    unsigned char preset = 0;
    // Wet outputs, owned by the effect slot.
    float* outputLeft = nullptr;
    float* outputRight = nullptr;
    float outputVolume = 0.0f;
    // Mix volume the slot reads after each process call.
    float volume = 0.0f;
    // Only DynamicFilter has one; the slot copies it after an effect change.
    FilterState* filterState = nullptr;
    // Non-zero: insertion effect; zero: system effect.
    int insertion = 0;
};
