#pragma once

// The texts numbers are written with where their literal is not kept: payload
// hashes, and messages that show a value found.

#include <string>

#include "pos-core/src/json/value.hpp"

namespace pos {

// Appends a number's canonical text: an integer literal that fits int64 or
// uint64 as its digits ("-0" as 0), anything else as its double.
void canonical_number(const JsonValue& number, std::string& out);

// Appends the shortest text that reads back to the finite double: 100.0, 1.5,
// 0.001, 1e21, 1.5e-7.
void append_shortest_double(double value, std::string& out);

}  // namespace pos
