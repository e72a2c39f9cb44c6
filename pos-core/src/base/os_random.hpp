#pragma once

// The operating system's randomness, for ids and keys.

#include <cstddef>
#include <span>

namespace pos {

// Fills `out` from the operating system's random source. Without one the
// process cannot make ids or keys safely, so it stops.
void fill_os_random(std::span<std::byte> out);

}  // namespace pos
