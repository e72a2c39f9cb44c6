/*
 * Picks the process mode from the arguments first, then the environment, with station as the
 * fallback.
 */
#include "restaurant-pos/src/shell/mode.hpp"

#include <algorithm>

#include "pos-core/src/base/char_class.hpp"

namespace tovira {

Mode choose_mode(std::span<const std::string> arguments, std::optional<std::string_view> tovira_mode) {
  // Case matters here: "--KDS" is not matched, while TOVIRA_MODE=KDS is.
  if (std::ranges::find(arguments, "--kds") != arguments.end()) return Mode::kds;
  if (tovira_mode && pos::equals_ignoring_ascii_case(*tovira_mode, "kds")) return Mode::kds;
  return Mode::station;
}

std::string_view mode_text(Mode mode) { return mode == Mode::kds ? "kds" : "pos"; }

}  // namespace tovira
