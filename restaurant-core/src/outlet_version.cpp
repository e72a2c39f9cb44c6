/*
 * Condenses the outlet's cached data into a short version text and deletes the till's own price
 * rows for accepted items. outlet_data_version feeds table counts, latest update times, picture
 * versions and the profile to one VersionInput, whose bytes siphash13 reduces to 64 bits. The
 * order of feeding is part of the result, so reordering the steps or the table list changes the
 * version even when the data has not changed.
 */
#include "restaurant-core/src/outlet_version.hpp"

#include <array>
#include <bit>
#include <optional>
#include <string_view>
#include <tuple>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

constexpr std::string_view kProvisionalPrefix = "provisional:";

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  // The additions rely on unsigned 64-bit wrap-around. Each statement uses words changed by
  // earlier ones, so their order cannot be altered without changing the hashes.
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(std::uint64_t word) {
    v3 ^= word;
    round();
    v0 ^= word;
  }
};

// Puts the first byte lowest whatever the machine's byte order: bytes 01 02 give 0x0201. `count`
// must not exceed 8, or the shift would pass the width of the word; a count of 0 gives 0.
std::uint64_t load_le(const unsigned char* bytes, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
  return word;
}

// The version's input: every value length-prefixed, so that no two different
// sequences of values give the same bytes.
class VersionInput {
 public:
  void number(std::int64_t value) { word(static_cast<std::uint64_t>(value)); }
  // The leading byte keeps an absent text apart from an empty one: absent is a single 0 byte, ""
  // is a 1 followed by a length of zero. "ab" takes 11 bytes: the marker, eight for the length and
  // two for the letters.
  void text(std::optional<std::string_view> value) {
    bytes_.push_back(value ? '\1' : '\0');
    if (!value) return;
    word(value->size());
    bytes_.append(*value);
  }
  std::uint64_t hash() const {
    return siphash13(std::span(reinterpret_cast<const unsigned char*>(bytes_.data()), bytes_.size()));
  }

 private:
  void word(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  }
  std::string bytes_;
};

// Table names come from this list only, never from input.
constexpr std::array<std::string_view, 7> kVersionTables = {"rest_master", "item",         "item_price", "item_group",
                                                            "uom",         "pricing_rule", "cashier"};

}  // namespace

std::uint64_t siphash13(std::span<const unsigned char> data, std::uint64_t k0, std::uint64_t k1) {
  SipState state{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                 k1 ^ 0x7465646279746573ULL};
  // With 11 bytes, `whole` is 8: one full word is compressed, and the remaining 3 bytes go into
  // the closing word.
  const std::size_t whole = data.size() - data.size() % 8;
  for (std::size_t at = 0; at < whole; at += 8) state.compress(load_le(data.data() + at, 8));
  // This word is compressed even when no bytes remain. At most 7 bytes are left, so they fill the
  // low 56 bits and never overlap the length in the top byte, which keeps the size modulo 256.
  state.compress((std::uint64_t{data.size()} << 56) | load_le(data.data() + whole, data.size() - whole));
  state.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) state.round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

Result<std::string> outlet_data_version(pos::Connection& db) {
  VersionInput input;
  for (const std::string_view table : kVersionTables) {
    // An aggregate without GROUP BY gives one row even for an empty table, so the row can be
    // dereferenced. max() is NULL there, hence the optional text.
    TRY_ASSIGN(const auto row, store_guarded([&] {
                 return db.query_row<std::int64_t, std::optional<std::string>>(
                     fmt::format("SELECT count(*), max(updated_at) FROM {}", table));
               }));
    input.number(std::get<0>(*row));
    input.text(std::get<1>(*row));
  }
  TRY_ASSIGN(const auto pictures, item_image_versions(db));
  for (const auto& [item_code, version] : pictures) {
    input.text(item_code);
    input.text(version);
  }
  TRY_ASSIGN(const auto profile, store_guarded([&] {
               return db.query_row<std::string>("SELECT bootstrap_json FROM profile_cache ORDER BY id DESC LIMIT 1");
             }));
  if (profile) {
    // The profile is parsed and written again so that one key can be left out of the hash. Text
    // that does not parse fails the call instead of giving a version.
    auto parsed = pos::parse_json(std::get<0>(*profile));
    if (!parsed) return std::unexpected(serialization_error(parsed.error().text()));
    // The server's clock changes with every fetch; nothing the screens show does.
    if (parsed->is_object()) parsed->remove("server_time");
    input.text(pos::write_json(*parsed));
  } else {
    input.text(std::nullopt);
  }
  return fmt::format("{:016x}", input.hash());
}

Result<void> clear_accepted_provisional_prices(pos::Connection& db) {
  return store_guarded([&] {
    // SQLite's substr counts from 1: the prefix has 12 characters, so the code starts at 13 and
    // "provisional:TEA" gives "TEA".
    const auto codes = db.query<std::string>(
        "SELECT substr(key, length(?1) + 1) FROM rest_meta WHERE substr(key, 1, length(?1)) = ?1 "
        "AND value = 'accepted'",
        kProvisionalPrefix);
    for (const auto& [code] : codes) {
      // A literal prefix: "_" and "%" in an item code are characters here,
      // not wildcards that would reach another item's prices.
      const std::string prefix = fmt::format("LOCAL-{}-", code);
      db.execute("DELETE FROM item_price WHERE item_code = ?1 AND substr(name, 1, length(?2)) = ?2", code, prefix);
      db.execute("DELETE FROM rest_master WHERE entity = 'channel_price' AND substr(name, 1, length(?1)) = ?1", prefix);
      // The mark goes last: if a price deletion above fails, this statement is not reached.
      db.execute("DELETE FROM rest_meta WHERE key = ?1", fmt::format("{}{}", kProvisionalPrefix, code));
    }
  });
}

}  // namespace restaurant
