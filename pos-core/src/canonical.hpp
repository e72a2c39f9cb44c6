#pragma once

#include <string>
#include <string_view>

#include "pos-core/src/json/value.hpp"

namespace pos {

// Appends the one text of a value that payload hashes are taken over: no
// white space, object keys in byte order at every level (of repeated keys the
// last wins), integers as plain digits, other numbers as the shortest double.
void canonical_json(const JsonValue& value, std::string& out);
std::string canonical_json(const JsonValue& value);

// Appends the string in double quotes with only the escapes JSON requires:
// quote, backslash and control characters; everything else stays as it is.
void escape_json_string(std::string_view text, std::string& out);

// Appends a number's canonical text: an integer literal that fits int64 or
// uint64 as its digits ("-0" as 0), anything else as its double.
void canonical_number(const JsonValue& number, std::string& out);

// Appends the shortest text that reads back to the finite double: 100.0, 1.5,
// 0.001, 1e21, 1.5e-7.
void append_shortest_double(double value, std::string& out);

}  // namespace pos
