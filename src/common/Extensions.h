#pragma once
// Four-character codes as text, and the table of capitals.

#include <cstdint>
#include <string>
#include <vector>

// The code's four bytes, most significant first, decoded as Mac OS Roman into UTF-8:
// always four characters ('aumf' gives "aumf"; a zero byte stays a NUL character). [any]
std::string stringValue(uint32_t code);

// 197 capital cities, made on first use.                                       [any]
const std::vector<std::string>& capitals();
