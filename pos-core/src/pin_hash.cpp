/*
 * Judges a stored PIN hash by its form alone; no hash is computed. The text is trimmed, split at
 * '$' and held field by field against two layouts, which differ in their field count, so no text
 * can match both. The staff list uses the same verdict.
 */
#include "pos-core/src/pin_hash.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pos-core/src/text.hpp"

namespace pos {

namespace {

constexpr std::uint32_t kMaxIterations = 2'000'000;

// Empty fields are kept, so "a$$b" gives three and a final '$' adds one, which upsets the field
// count. The views point into the caller's text.
std::vector<std::string_view> split_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto at = text.find('$');
    fields.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return fields;
    text.remove_prefix(at + 1);
  }
}

// Digits with an optional leading '+', from 1 to the cap.
bool iterations_ok(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty()) return false;
  std::uint64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps the value small enough never to overflow, however long the
    // field. Leading zeros pass: "0007" counts as 7.
    if (value > kMaxIterations) return false;
  }
  return value >= 1;
}

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The decoded size of padded, canonical standard Base64; none for anything
// else, stray bits in the last digit included.
std::optional<std::size_t> base64_size(std::string_view field) {
  if (field.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && field.size() > padding && field[field.size() - 1 - padding] == '=') ++padding;
  const auto digits = field.substr(0, field.size() - padding);
  for (char c : digits) {
    if (base64_digit(c) < 0) return std::nullopt;
  }
  if (padding > 0) {
    const int last = base64_digit(digits.back());
    // With two '=' the last digit carries 2 data bits and 4 stray ones, with one '=' 4 and 2.
    // "QQ==" ends in 16, whose low four bits are clear; "QR==" ends in 17 and is refused.
    const int stray_bits = padding == 2 ? 0x0f : 0x03;
    if ((last & stray_bits) != 0) return std::nullopt;
  }
  // 44 characters with one '=' give 44 / 4 * 3 - 1 = 32 bytes. An empty field gives 0, which the
  // callers' minimum of 1 or more refuses.
  return field.size() / 4 * 3 - padding;
}

bool base64_within(std::string_view field, std::size_t min, std::size_t max) {
  const auto size = base64_size(field);
  return size && *size >= min && *size <= max;
}

bool is_plain_form(const std::vector<std::string_view>& f) {
  return f.size() == 4 && f[0] == "pbkdf2_sha256" && iterations_ok(f[1]) && base64_within(f[2], 1, 64) &&
         base64_within(f[3], 16, 64);
}

bool is_key_id(std::string_view field) {
  if (field.size() != 8) return false;
  for (char c : field) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool is_sealed_form(const std::vector<std::string_view>& f) {
  return f.size() == 5 && f[0] == "tovira_pin1" && is_key_id(f[1]) && iterations_ok(f[2]) &&
         base64_within(f[3], 1, 64) && base64_within(f[4], 32, 32);
}

}  // namespace

bool pin_hash_is_usable(std::optional<std::string_view> stored) {
  if (!stored) return false;
  const auto fields = split_fields(trim(*stored));
  return is_plain_form(fields) || is_sealed_form(fields);
}

StaffEntry staff_entry_from_cashier(const Cashier& cashier) {
  // A malformed hash counts as no PIN, and the hash itself stays out of the entry.
  return {cashier.user, cashier.full_name, pin_hash_is_usable(cashier.pin_hash)};
}

}  // namespace pos
