#pragma once

// GCC's 128-bit integers, named once so that pedantic builds accept them.

namespace pos {

__extension__ typedef unsigned __int128 uint128;
__extension__ typedef __int128 int128;

}  // namespace pos
