#pragma once

// The texts numbers are written with where their literal is not kept: payload
// hashes, and messages that show a value found.

#include <string>

#include "pos-core/src/json/value.hpp"

namespace pos {

// Appends a number's canonical text: an integer literal that fits int64 or
// uint64 as its digits ("-0" as 0), anything else as its double.
void canonical_number(const JsonValue& number, std::string& out);

// A number as the readers take it, to a decimal or a text: an integer
// literal keeps its digits ("-0" as 0); one with a fraction or an exponent
// goes through its shortest double, so 12.50 reads 12.5, 5.0 stays 5.0 and
// 1e2 is 100.0.
std::string number_text(const JsonValue& number);

// Appends the shortest text that reads back to the finite double: 100.0, 1.5,
// 0.001, 1e21, 1.5e-7.
void append_shortest_double(double value, std::string& out);

}  // namespace pos
