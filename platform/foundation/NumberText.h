#pragma once
// Numbers as the original program printed them: the shortest text that reads back to the
// same value, with ".0" on whole numbers ("1.0", "0.1", "1e-05", "1.6777218e+07").
// Doubles switch to exponent form above 2^53, floats above 2^24, and both below 1e-4.

#include <string>

std::string numberText(double value);
std::string numberText(float value);
