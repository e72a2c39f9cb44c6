/*
 * Makes version 4 and version 7 UUIDs from operating system randomness. Version 4 is random apart
 * from its fixed bits. Version 7 puts a millisecond time ahead of a 74-bit counter, and the
 * generator keeps the last pair under a mutex, so that each id it returns sorts after the one
 * before.
 */
#include "pos-core/src/base/uuid.hpp"

#include <array>
#include <cstddef>

#include "pos-core/src/base/os_random.hpp"

namespace pos {

namespace {

using u128 = uint128;

constexpr int kCounterBits = 74;
constexpr u128 kCounterLimit = u128{1} << kCounterBits;

// Overwrites the raw bytes of the value, so T must be a type for which any bit pattern is valid.
template <class T>
T random_value() {
  T value{};
  fill_os_random(std::as_writable_bytes(std::span{&value, 1}));
  return value;
}

std::string hyphenated(const std::array<std::uint8_t, 16>& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0f]);
  }
  return text;
}

// A fresh counter with its top bit clear, so that the ids of one millisecond
// have room to count on.
u128 fresh_counter() { return random_value<u128>() & ((kCounterLimit >> 1) - 1); }

std::string format_v7(std::uint64_t millis, u128 counter) {
  // 48 bits of milliseconds, version 7, 12 counter bits, variant 10, 62 counter bits.
  const auto rand_a = static_cast<std::uint64_t>(counter >> 62) & 0x0fff;
  const auto rand_b = static_cast<std::uint64_t>(counter) & ((std::uint64_t{1} << 62) - 1);
  const std::uint64_t high = (millis << 16) | (std::uint64_t{0x7} << 12) | rand_a;
  const std::uint64_t low = (std::uint64_t{0x2} << 62) | rand_b;
  std::array<std::uint8_t, 16> bytes{};
  for (int i = 0; i < 8; ++i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
    bytes[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
  }
  return hyphenated(bytes);
}

}  // namespace

std::array<std::uint8_t, 16> new_uuid_v4_bytes() {
  auto bytes = random_value<std::array<std::uint8_t, 16>>();
  // Sets the version, 4, in the high half of byte 6; the next line sets the variant bits 10 at the
  // top of byte 8.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  return bytes;
}

std::string new_uuid_v4() { return hyphenated(new_uuid_v4_bytes()); }

std::string UuidV7Generator::next(Instant now) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Times before 1970 count as 0, and the mask keeps the 48 bits the id has room for.
  const std::uint64_t now_millis = since_epoch > 0 ? static_cast<std::uint64_t>(since_epoch) & 0xffffffffffff : 0;

  std::lock_guard lock(mutex_);
  if (now_millis > last_millis_) {
    last_millis_ = now_millis;
    last_counter_ = fresh_counter();
  } else if (const auto step = u128{random_value<std::uint32_t>()} + 1; last_counter_ + step < kCounterLimit) {
    last_counter_ += step;
  } else {
    // The counter is used up, so the next millisecond is borrowed ahead of the clock to keep the
    // order.
    ++last_millis_;
    last_counter_ = fresh_counter();
  }
  return format_v7(last_millis_, last_counter_);
}

std::string new_uuid_v7(Instant now) {
  // One generator for the whole process, so ids from different threads share one order.
  static UuidV7Generator generator;
  return generator.next(now);
}

}  // namespace pos
