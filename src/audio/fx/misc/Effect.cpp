/*
 * Empty default behaviour for effects: processing, clearing, presets and byte setters do nothing,
 * and byte reads and the frequency response return 0.
 */
#include "audio/fx/misc/Effect.h"

Effect::~Effect() = default;

void Effect::process(float*, float*) {}
void Effect::cleanup() {}
void Effect::setPreset(unsigned char) {}
void Effect::setParameterChar(int, unsigned char) {}
unsigned char Effect::getParameter_Char(int) { return 0; }
float Effect::getFrequencyResponse(float) { return 0.0f; }
