#pragma once

// IANA time zones from the system's zone table: which names are zones, and
// the calendar date an instant falls on in one.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/timestamp.hpp"

namespace pos {

// The text trimmed when it is exactly a zone or link name of the system's
// IANA zone table, letter case included; none otherwise.
std::optional<std::string> known_zone(std::optional<std::string_view> text);

// The date at `now` in the zone, "YYYY-MM-DD"; in the computer's own zone when
// the text names no known zone, and in UTC when the computer has none either.
std::string local_date_text(std::optional<std::string_view> zone, Instant now);

// The wall-clock time of `at` in whole seconds: in the zone when the text
// names a known one, else in the computer's zone as the operating system keeps
// it (TZ included), and in UTC when even that cannot be had.
std::chrono::local_seconds local_wall_time(std::optional<std::string_view> zone, Instant at);

// A wall-clock time's date "YYYY-MM-DD" and time of day "HH:MM:SS".
std::string wall_date_text(std::chrono::local_seconds wall);
std::string wall_time_text(std::chrono::local_seconds wall);

// The reverse: a date "YYYY-MM-DD" and time of day "HH:MM:SS" read strictly
// (those digits exactly, no blanks or signs, a real calendar day, a time
// before 24:00:00); none for anything else.
std::optional<std::chrono::local_seconds> parse_wall_time(std::string_view date_text, std::string_view time_text);

// That wall-clock time's minute, "YYYY-MM-DD HH:MM".
std::string local_minute_text(std::optional<std::string_view> zone, Instant at);

}  // namespace pos
