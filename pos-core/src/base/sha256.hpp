#pragma once

// SHA-256 digests, for migration checksums and outbox payload hashes.

#include <string>
#include <string_view>

namespace pos {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace pos
