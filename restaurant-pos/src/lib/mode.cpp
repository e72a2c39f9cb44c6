/*
 * Chooses the mode from the arguments and an optional setting, and names each mode.
 */
#include "restaurant-pos/src/lib/mode.hpp"

#include <algorithm>
#include <cctype>

namespace tovira {

namespace {

// Only text is lowered, so lower must already be lower case. The casts matter because std::tolower
// is undefined for negative char values.
bool equals_ascii_ignoring_case(std::string_view text, std::string_view lower) {
  return std::ranges::equal(text, lower, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
  });
}

}  // namespace

// The flag must match exactly and wins over the setting; any other setting, or none, means
// station.
Mode choose_mode(std::span<const std::string> arguments, std::optional<std::string_view> tovira_mode) {
  if (std::ranges::find(arguments, "--kds") != arguments.end()) return Mode::kds;
  if (tovira_mode && equals_ascii_ignoring_case(*tovira_mode, "kds")) return Mode::kds;
  return Mode::station;
}

std::string_view mode_text(Mode mode) { return mode == Mode::kds ? "kds" : "pos"; }

}  // namespace tovira
