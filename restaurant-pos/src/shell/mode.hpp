#pragma once

// Whether this process is a till or a kitchen display; chosen once at start.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovira {

enum class Mode : std::uint8_t { station, kds };

// kds when an argument (the program path included) is exactly "--kds", or
// when TOVIRA_MODE's value (none: unset) is "kds" in any ASCII letter case,
// untrimmed; otherwise station.
Mode choose_mode(std::span<const std::string> arguments, std::optional<std::string_view> tovira_mode);

// "kds" or "pos", as the interface reads it.
std::string_view mode_text(Mode mode);

}  // namespace tovira
