/*
 * Turns a double or float into its shortest round-trip text. It takes the digit string and decimal
 * exponent from std::to_chars' scientific form, then lays them out either in exponent form, as a
 * zero-led fraction, or as a whole part and fraction. For example, 123.45 arrives as "1.2345e+02",
 * giving digits "12345" and exponent 2, and prints as "123.45".
 */
#include "foundation/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

// Formats from the shortest round-trip digits that std::to_chars gives in scientific form.
template <class T>
std::string format(T value, T exponentThreshold) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Zero is handled first because the digit layout below expects a non-zero leading digit.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits.push_back(c);
    const int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());  // value = d.ddd × 10^exp10

    std::string out = negative ? "-" : "";
    // For example 1e-05 has exp10 -5 and prints "1e-05". The threshold is exclusive, so 2^53
    // itself still prints positionally.
    if (exp10 < -4 || std::fabs(value) > exponentThreshold) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        const int a = std::abs(exp10);
        out += exp10 < 0 ? "e-" : "e+";
        if (a < 10) out += '0';
        out += std::to_string(a);
    } else if (exp10 < 0) {
        out += "0.";
        // For example 0.001 has exp10 -3, so two zeros follow "0." before the digit "1".
        out.append(static_cast<size_t>(-exp10 - 1), '0');
        out += digits;
    } else {
        const size_t intLen = static_cast<size_t>(exp10) + 1;
        if (digits.size() <= intLen) {
            out += digits;
            // Whole numbers are padded with zeros up to the exponent, e.g. 100 has digits "1" and
            // intLen 3, giving "100.0".
            out.append(intLen - digits.size(), '0');
            out += ".0";
        } else {
            out += digits.substr(0, intLen);
            out += '.';
            out += digits.substr(intLen);
        }
    }
    return out;
}

}  // namespace

std::string numberText(double value) { return format<double>(value, 9007199254740992.0); }
std::string numberText(float value) { return format<float>(value, 16777216.0f); }
