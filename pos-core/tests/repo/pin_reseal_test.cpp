/*
 * Checks how stored cashier PIN hashes are brought under the device's key, in the cashier table
 * and in the records waiting in hub_relay_log. Each test fills a fresh database with one row per
 * kind of hash, runs the reseal, and compares what is stored afterwards and the number returned.
 * Both functions take the key as a pointer, where null stands for a device without one, and both
 * must find nothing more to do when run again with the same key.
 */
#include "pos-core/src/repo/pin_reseal.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/staff/pin_keys.hpp"
#include "pos-core/tests/support/core_database.hpp"

namespace pos {
namespace {

using namespace std::chrono;

const Instant kNow = sys_days{2026y / 12 / 21} + 12h;

// A plain server hash with a 32-byte digest, and one with a 64-byte digest,
// which cannot be sealed.
constexpr std::string_view kPlain =
    "pbkdf2_sha256$1000$dG92aXJhLXRlc3Qtc2FsdA==$WEVLKNidsrG8M7YmgE2qUyKCtGg8IjxHgf8sI5wgFhA=";
constexpr std::string_view kPlainLong =
    "pbkdf2_sha256$1000$dG92aXJhLXRlc3Qtc2FsdA==$"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==";

// The text must be a valid key, since the decoded result is used unchecked.
PinKey key_of(std::string_view text) { return PinKey(*decode_key_text(text)); }

class PinResealTest : public ::testing::Test {
 protected:
  PinResealTest() : db(testing::core_connection(kNow)) {}

  // The user name also fills full_name, and std::nullopt stores NULL for a cashier without a PIN.
  void add_cashier(std::string_view user, std::optional<std::string_view> pin_hash) {
    db.execute(
        "INSERT INTO cashier (user, full_name, enabled, pin_hash, roles_json, updated_at) "
        "VALUES (?1, ?1, 1, ?2, '[]', 'now')",
        user, pin_hash);
  }
  // The row must exist; the inner optionals tell a NULL column from a value.
  std::tuple<std::optional<std::string>, std::optional<std::string>> pin_of(std::string_view user) {
    return *db.query_row<std::optional<std::string>, std::optional<std::string>>(
        "SELECT pin_hash, pin_source FROM cashier WHERE user = ?1", user);
  }
  void add_relayed(std::string_view entity, std::string_view name, std::optional<std::string_view> json,
                   bool tombstone = false) {
    db.execute(
        "INSERT INTO hub_relay_log (entity, name, record_json, tombstone, created_at) VALUES (?1, ?2, ?3, ?4, 'now')",
        entity, name, json, tombstone ? 1 : 0);
  }
  // Looks a row up by name alone, so names in a test must differ even between entities.
  std::optional<std::string> relayed(std::string_view name) {
    return std::get<0>(
        *db.query_row<std::optional<std::string>>("SELECT record_json FROM hub_relay_log WHERE name = ?1", name));
  }

  const PinKey key = key_of("00112233445566778899aabbccddeeff");
  const PinKey other = key_of("ffeeddccbbaa99887766554433221100");
  Connection db;
};

TEST_F(PinResealTest, SealsPlainHashesAndCountsThoseUnderAnotherKey) {
  const std::string under_key = *pin_seal_digest(kPlain, key);
  const std::string under_other = *pin_seal_digest(kPlain, other);
  // Stored with blanks and a newline around it. The sealed result must equal under_key, so the
  // hash is trimmed before it is sealed.
  add_cashier("plain", fmt::format("  {}\n", kPlain));
  add_cashier("long", kPlainLong);
  add_cashier("junk", "pbkdf2_sha256$0$x$y");
  add_cashier("none", std::nullopt);
  add_cashier("ours", under_key);
  add_cashier("theirs", under_other);

  // Without a key nothing is written, and every sealed hash is beyond reach.
  EXPECT_EQ(reseal_stored_pin_hashes(db, nullptr).value(), (StoredPinReseal{.sealed = 0, .under_other_key = 2}));
  EXPECT_EQ(std::get<0>(pin_of("plain")), fmt::format("  {}\n", kPlain));

  // Only "plain" can be sealed and only "theirs" is out of reach; "ours" counts as neither. The
  // long, malformed and missing hashes aren't counted and stay as they are.
  EXPECT_EQ(reseal_stored_pin_hashes(db, &key).value(), (StoredPinReseal{.sealed = 1, .under_other_key = 1}));
  const auto [hash, source] = pin_of("plain");
  EXPECT_EQ(hash, under_key);
  // Sealing also records a keyed digest of the trimmed plain hash in pin_source; a hash that can't
  // be sealed gets none.
  EXPECT_EQ(source, pin_source_digest(key, kPlain));
  EXPECT_EQ(std::get<0>(pin_of("long")), std::string(kPlainLong));
  EXPECT_EQ(std::get<1>(pin_of("long")), std::nullopt);
  EXPECT_EQ(std::get<0>(pin_of("junk")), "pbkdf2_sha256$0$x$y");
  EXPECT_EQ(std::get<0>(pin_of("ours")), under_key);
  EXPECT_EQ(std::get<0>(pin_of("theirs")), under_other);

  // A second run finds nothing left to seal.
  EXPECT_EQ(reseal_stored_pin_hashes(db, &key).value(), (StoredPinReseal{.sealed = 0, .under_other_key = 1}));
}

TEST_F(PinResealTest, PutsRelayedCashiersInTheTillsForm) {
  const std::string plain_record = fmt::format(R"({{"name":"amal","pin_hash":"{}","roles":[]}})", kPlain);
  const std::string sealed_record =
      fmt::format(R"({{"name":"omar","pin_hash":"{}"}})", *pin_seal_digest(kPlain, other));
  // One of six rows qualifies: a live cashier record with a plain hash. "gone" and "tea" carry the
  // very same record, so the tombstone and the entity are what keep them unchanged.
  add_relayed("cashier", "amal", plain_record);
  add_relayed("cashier", "omar", sealed_record);
  add_relayed("cashier", "gone", plain_record, true);
  add_relayed("cashier", "broken", "{not json");
  add_relayed("cashier", "empty", std::nullopt);
  add_relayed("item", "tea", plain_record);

  EXPECT_EQ(reseal_relayed_cashiers(db, &key).value(), 1u);
  const auto amal = parse_json(*relayed("amal"));
  ASSERT_TRUE(amal);
  // Compared after parsing, so the test doesn't depend on how the rewritten record is laid out.
  EXPECT_EQ(amal->find("pin_hash")->as_string(), *pin_seal_digest(kPlain, key));
  EXPECT_EQ(amal->find("name")->as_string(), "amal");
  EXPECT_EQ(relayed("omar"), sealed_record);
  EXPECT_EQ(relayed("gone"), plain_record);
  EXPECT_EQ(relayed("broken"), "{not json");
  EXPECT_EQ(relayed("empty"), std::nullopt);
  EXPECT_EQ(relayed("tea"), plain_record);
  EXPECT_EQ(reseal_relayed_cashiers(db, &key).value(), 0u);

  // Without a key a plain hash is not relayed at all.
  db.execute("UPDATE hub_relay_log SET record_json = ?1 WHERE name = 'amal'", plain_record);
  EXPECT_EQ(reseal_relayed_cashiers(db, nullptr).value(), 1u);
  // The field stays in the record as null, and the row counts as changed.
  EXPECT_TRUE(parse_json(*relayed("amal"))->find("pin_hash")->is_null());
}

}  // namespace
}  // namespace pos
