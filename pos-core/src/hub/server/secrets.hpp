#pragma once

// The secrets and codes of the hub's paired devices and screens: made from the
// system's random source, kept only as salted or labelled SHA-256 digests and
// compared in constant time.

#include <string>
#include <string_view>

namespace pos {

// 32 random bytes as 64 lower-case hex digits.
std::string new_secret_hex();
// 16 random bytes as 32 lower-case hex digits.
std::string new_salt_hex();
// Lower-case hex SHA-256 of the salt followed by the secret.
std::string hash_secret(std::string_view salt, std::string_view secret);
// `hash_secret` of salt and secret equals `hash`, every byte compared.
bool verify_secret(std::string_view salt, std::string_view hash, std::string_view secret);

// Six decimal digits, uniform over 000000..999999.
std::string random_pairing_code();
// Lower-case hex SHA-256 of the application's label and the code: the one
// form every pairing code is kept in.
std::string pairing_code_hash(std::string_view code);

}  // namespace pos
