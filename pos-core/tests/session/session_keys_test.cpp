/*
 * Checks how a Session finds, makes, caches and replaces the key that PIN hashes are sealed under,
 * and how it resolves the separate typing key. Secrets are planted through store->entries, the
 * till is opened, and the outcome is read back from key ids, the store's read and write counters,
 * the cashier table and captured log lines. The store can fail as a whole (broken) or for one
 * entry (broken_entry). Planting comes before open(), while cashiers that must still be unsealed
 * when a test acts are added after it, because opening already runs a reseal.
 */
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/records/staff/pin_keys.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/session_till.hpp"

namespace pos {
namespace {

using testing::kPin1234Hash;
using testing::LogCapture;
using testing::SessionTill;

// Without these options a SessionTill has no PIN key at all, as KeysHardeningOff checks.
constexpr PinHardening kFixed{.mode = PinHardening::Mode::fixed, .fixed_iterations = 1000};
// 32 hex digits with upper-case letters, against 64 lower-case digits in kOtherKey, so the tests
// cover both lengths and both letter cases. Entries are expected to keep this exact text, capitals
// included.
constexpr std::string_view kServerKey = "00112233445566778899AABBCCDDEEFF";
constexpr std::string_view kOtherKey = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

// Dereferences the decoded key unchecked, so the text must be a valid key.
PinKey key_of(std::string_view text) { return PinKey(*decode_key_text(text)); }

// Matches a substring, so callers need not spell out the level in front of a message or the fields
// after it.
bool has_line(const LogCapture& log, std::string_view text) {
  const auto lines = log.lines();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
}

// Counts lines, not occurrences: a line holding the text twice adds one.
std::size_t count_lines(const LogCapture& log, std::string_view text) {
  const auto lines = log.lines();
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; }));
}

// No log line carries any of the texts, in either case.
void expect_not_logged(const LogCapture& log, std::vector<std::string> secrets) {
  for (const auto& line : log.lines()) {
    // Both sides are lowered, so a key given as AABB is also caught when logged as aabb.
    std::string lower = line;
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Taken by value, so lowering it leaves the list as given. A text must not be empty, since
    // find would then match in any line.
    for (auto secret : secrets) {
      std::transform(secret.begin(), secret.end(), secret.begin(), [](unsigned char c) { return std::tolower(c); });
      EXPECT_EQ(lower.find(secret), lower.npos) << line;
    }
  }
}

std::optional<std::string> entry(SessionTill& till, std::string_view name) {
  return till.store->entries.get_secret(name).value();
}

// Tells a key the till made (32 bytes as lower-case hex) from a planted text: kServerKey fails on
// both length and case, and an absent entry fails too.
bool is_lower_hex_64(const std::optional<std::string>& text) {
  return text && text->size() == 64 && std::all_of(text->begin(), text->end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The till is built but not opened, so a test can plant entries or break the store first.
// GoogleTest makes a new fixture per test, so nothing carries over.
struct KeysTest : ::testing::Test {
  SessionTill till{{.hardening = kFixed}};
};

TEST_F(KeysTest, DeviceKeyIsMadeOnceAndCached) {
  LogCapture log;
  till.open();
  const auto first = till.session->pin_key(*till.app);
  ASSERT_TRUE(first);
  const auto stored = entry(till, "pin_hash_key");
  ASSERT_TRUE(is_lower_hex_64(stored));
  EXPECT_EQ(first->id(), key_of(*stored).id());

  // Counters are taken after the first lookup; if neither moves during the second, that one was
  // answered from memory.
  const int reads = till.store->reads;
  const int writes = till.store->writes;
  const auto again = till.session->pin_key(*till.app);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id(), first->id());
  EXPECT_EQ(till.store->reads, reads);
  EXPECT_EQ(till.store->writes, writes);

  // A restart finds the key it made.
  till.open();
  EXPECT_EQ(till.session->pin_key(*till.app)->id(), first->id());
  EXPECT_EQ(entry(till, "pin_hash_key"), stored);
  expect_not_logged(log, {*stored});
}

// pin_seal_key holds the server's key and pin_hash_key the device's own. The server's wins if it
// decodes, otherwise the device's is used with a warning. A device key that does not decode is
// neither used nor replaced, unlike a bad typing key, which is made anew.
TEST_F(KeysTest, ChoosesBetweenTheServersKeyAndTheDevicesOwn) {
  const std::string device_key(kOtherKey);
  const struct {
    const char* what;
    std::optional<std::string> seal_entry;
    std::optional<std::string> hash_entry;
    std::optional<std::string> used;  // the key text in use, none for no key
    // Null means that no log line may mention "PIN key" at all.
    const char* warning;
  } cases[] = {
      {"the server's key wins", std::string(kServerKey), device_key, std::string(kServerKey), nullptr},
      {"30 digits are no key", std::string(kServerKey.substr(0, 30)), device_key, device_key,
       "the PIN key the server gave is not one: using the device's own"},
      {"a letter beyond f is no key", "00112233445566778899aabbccddeefg", device_key, device_key,
       "the PIN key the server gave is not one: using the device's own"},
      {"a bad device key leaves hashes unsealed", std::nullopt, "not a key at all, not a key at all", std::nullopt,
       "the PIN key in the secret store is not one: PIN hashes stay unsealed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new till per case, instead of the fixture's, keeps one row's entries out of the next.
    SessionTill t({.hardening = kFixed});
    if (c.seal_entry) {
      ASSERT_TRUE(t.store->entries.set_secret("pin_seal_key", *c.seal_entry));
    }
    if (c.hash_entry) {
      ASSERT_TRUE(t.store->entries.set_secret("pin_hash_key", *c.hash_entry));
    }
    // Capturing starts before open() so that a warning logged during the opening counts too.
    LogCapture log;
    t.open();
    const auto key = t.session->pin_key(*t.app);
    ASSERT_EQ(key.has_value(), c.used.has_value());
    if (c.used) {
      EXPECT_EQ(key->id(), key_of(*c.used).id());
    }
    // An empty optional never equals a value, so the row without a key expects false here, like
    // the rows that use the device's key.
    EXPECT_EQ(t.session->seals_under_server_key(*t.app), c.used == kServerKey);
    if (c.warning) {
      EXPECT_TRUE(has_line(log, c.warning));
    } else {
      EXPECT_FALSE(has_line(log, "PIN key"));
    }
    EXPECT_EQ(entry(t, "pin_hash_key"), c.hash_entry);
    expect_not_logged(log, {std::string(kServerKey), device_key});
  }
}

TEST_F(KeysTest, BrokenStoreGivesNoKeyAndIsAskedAgain) {
  till.store->broken = true;
  LogCapture log;
  till.open();
  // Opening has to succeed without a store; the failure shows up as an absent key and a warning.
  EXPECT_FALSE(till.session->pin_key(*till.app));
  EXPECT_TRUE(has_line(log, "secret store unavailable for the PIN key: credential store locked"));

  // No key is not remembered: once the store works, the key is made.
  till.store->broken = false;
  const auto key = till.session->pin_key(*till.app);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->id(), key_of(*entry(till, "pin_hash_key")).id());
}

TEST(KeysHardeningOff, HasNoKeyAndLeavesHashesAlone) {
  SessionTill till;
  till.add_cashier("amal", "Amal", true, kPin1234Hash);
  till.open();
  EXPECT_FALSE(till.session->pin_key(*till.app));
  // With hardening off, adoption reports success without judging the text; with it on, such text
  // is an error, as in RefusesTextThatIsNoKey.
  EXPECT_TRUE(till.session->adopt_server_pin_key(*till.app, "not a key"));
  EXPECT_TRUE(till.session->adopt_server_pin_key(*till.app, kServerKey));
  till.session->reseal_pin_hashes(*till.app);
  // Counts from construction, so it covers the opening, both adoptions and the reseal.
  EXPECT_EQ(till.store->writes, 0);
  EXPECT_EQ(std::get<0>(*till.look().query_row<std::string>("SELECT pin_hash FROM cashier")), kPin1234Hash);
}

TEST_F(KeysTest, RefusesTextThatIsNoKey) {
  till.open();
  const int writes = till.store->writes;
  // Among the refused texts are ones of 30 and 31 digits, 32 digits split by a space, and one of
  // full length that starts with x. Space around a key is trimmed on adoption, but space inside it
  // is not.
  for (const std::string_view text : {"", "   ", "00112233445566778899aabbccddee", "0011223344556677 8899aabbccddeeff",
                                      "x0112233445566778899aabbccddeeff", "00112233445566778899aabbccddeef"}) {
    SCOPED_TRACE(text);
    const auto adopted = till.session->adopt_server_pin_key(*till.app, text);
    ASSERT_FALSE(adopted);
    EXPECT_EQ(adopted.error(), CoreError::database("the server's PIN key is not a key"));
  }
  EXPECT_EQ(till.store->writes, writes);
}

TEST_F(KeysTest, ANewKeyReplacesTheCachedOneAndSealsStoredHashes) {
  LogCapture log;
  till.open();
  // Puts the device's key in the cache first, so the later id check shows that adoption replaced
  // it without a reopening.
  const auto device = till.session->pin_key(*till.app);
  ASSERT_TRUE(device);
  EXPECT_FALSE(till.session->seals_under_server_key(*till.app));
  // Pulled after the opening's reseal, under no key yet.
  till.add_cashier("amal", "Amal", true, kPin1234Hash);

  // The surrounding space and newline are dropped before storing, while the letter case stays.
  ASSERT_TRUE(till.session->adopt_server_pin_key(*till.app, fmt::format(" {}\n", kServerKey)));
  EXPECT_EQ(entry(till, "pin_seal_key"), std::string(kServerKey));
  const PinKey server = key_of(kServerKey);
  EXPECT_EQ(till.session->pin_key(*till.app)->id(), server.id());
  EXPECT_TRUE(till.session->seals_under_server_key(*till.app));
  // Adoption itself sealed the hash, as no reseal is called here. pin_source keeps a digest of the
  // hash as it was before sealing.
  const auto [hash, source] =
      *till.look().query_row<std::string, std::optional<std::string>>("SELECT pin_hash, pin_source FROM cashier");
  EXPECT_EQ(hash, *pin_seal_digest(kPin1234Hash, server));
  EXPECT_EQ(source, pin_source_digest(server, kPin1234Hash));

  // The same key again writes and seals nothing.
  till.add_cashier("omar", "Omar", true, kPin1234Hash);
  const int writes = till.store->writes;
  ASSERT_TRUE(till.session->adopt_server_pin_key(*till.app, kServerKey));
  EXPECT_EQ(till.store->writes, writes);
  EXPECT_EQ(std::get<0>(*till.look().query_row<std::string>("SELECT pin_hash FROM cashier WHERE user = 'omar'")),
            kPin1234Hash);
  expect_not_logged(log, {std::string(kServerKey), *entry(till, "pin_hash_key")});
}

TEST(KeysAdoption, AFailedWriteKeepsTheKeyInUseAndSealsNothing) {
  for (const bool whole_store : {true, false}) {
    SCOPED_TRACE(whole_store ? "the store broken" : "the server key's entry broken");
    SessionTill till({.hardening = kFixed});
    till.open();
    const auto before = till.session->pin_key(*till.app);
    ASSERT_TRUE(before);
    // Pulled after the opening's reseal.
    till.add_cashier("amal", "Amal", true, kPin1234Hash);

    if (whole_store) {
      till.store->broken = true;
    } else {
      till.store->broken_entry = "pin_seal_key";
    }
    const int writes = till.store->writes;
    const auto adopted = till.session->adopt_server_pin_key(*till.app, kServerKey);
    ASSERT_FALSE(adopted);
    EXPECT_EQ(adopted.error(), CoreError::database("credential store locked"));
    // The counter includes failed attempts, so this means one write was tried and not repeated.
    EXPECT_EQ(till.store->writes, writes + 1);
    // The key has to be stored before anything is sealed under it; otherwise a restart could not
    // find the key for the sealed hashes.
    EXPECT_EQ(std::get<0>(*till.look().query_row<std::string>("SELECT pin_hash FROM cashier")), kPin1234Hash);

    till.store->broken = false;
    till.store->broken_entry.reset();
    EXPECT_EQ(till.session->pin_key(*till.app)->id(), before->id());
  }
}

// A failed read of the server's entry is not taken as "no server key" for good. The device's key
// stands in, and the next lookup after the store recovers switches over without an adoption or a
// reopening.
TEST_F(KeysTest, AnUnreadServerKeyGivesTheDevicesKeyUntilTheStoreAnswers) {
  ASSERT_TRUE(till.store->entries.set_secret("pin_seal_key", std::string(kServerKey)));
  till.store->broken_entry = "pin_seal_key";
  till.open();
  const auto device = till.session->pin_key(*till.app);
  ASSERT_TRUE(device);
  EXPECT_FALSE(till.session->seals_under_server_key(*till.app));
  EXPECT_EQ(device->id(), key_of(*entry(till, "pin_hash_key")).id());

  till.store->broken_entry.reset();
  const auto server = till.session->pin_key(*till.app);
  ASSERT_TRUE(server);
  EXPECT_EQ(server->id(), key_of(kServerKey).id());
}

TEST_F(KeysTest, AFailedRelayedResealStillSealsTheStoredHashes) {
  till.open();
  till.add_cashier("amal", "Amal", true, kPin1234Hash);
  // The relay log holds its own copy of the cashier's record, with the hash inside the JSON.
  // Doubled braces in the format string come out as single ones.
  till.look().execute(
      "INSERT INTO hub_relay_log (entity, name, record_json, tombstone, created_at) VALUES ('cashier', 'amal', ?1, 0, "
      "'now')",
      fmt::format(R"({{"name":"amal","pin_hash":"{}","roles":[]}})", kPin1234Hash));
  till.look().execute_batch(
      "CREATE TRIGGER refuse_relay BEFORE UPDATE ON hub_relay_log BEGIN SELECT RAISE(ABORT, 'relay refused'); END");

  LogCapture log;
  till.session->reseal_pin_hashes(*till.app);
  EXPECT_TRUE(has_line(log, "could not seal the relayed PIN hashes: database error: relay refused"));
  // The cashier table is sealed although the relayed copy could not be, so one failure must not
  // roll back the other's work.
  EXPECT_EQ(std::get<0>(*till.look().query_row<std::string>("SELECT pin_hash FROM cashier")),
            *pin_seal_digest(kPin1234Hash, *till.session->pin_key(*till.app)));
}

// A hash sealed under a foreign key cannot be resealed here, so the cashier cursor is deleted to
// have those records pulled again. Two such hashes give one message with count=2, and the item
// cursor stays.
TEST_F(KeysTest, HashesUnderAnotherKeyAskForTheCashiersOnce) {
  till.open();
  const PinKey foreign = key_of(kOtherKey);
  till.add_cashier("amal", "Amal", true, *pin_seal_digest(kPin1234Hash, foreign));
  till.add_cashier("omar", "Omar", true, *pin_seal_digest(kPin1234Hash, foreign));
  till.look().execute_batch("INSERT INTO sync_cursor (doctype, cursor) VALUES ('cashier', 'c9'), ('item', 'i4')");

  LogCapture log;
  till.session->reseal_pin_hashes(*till.app);
  EXPECT_EQ(count_lines(log, "PIN hashes sealed under another key: pulling the cashiers again"), 1u);
  EXPECT_TRUE(has_line(log, "count=2"));
  const auto cursors = till.look().query<std::string>("SELECT doctype FROM sync_cursor ORDER BY doctype");
  ASSERT_EQ(cursors.size(), 1u);
  EXPECT_EQ(std::get<0>(cursors[0]), "item");
}

TEST_F(KeysTest, TypingKeyIsResolvedOnceFromItsEntry) {
  ASSERT_TRUE(till.store->entries.set_secret("restaurant.pin_typing_key", std::string(kServerKey)));
  till.open();
  const auto first = till.session->typing_key(*till.app);
  ASSERT_TRUE(first);
  const auto expected = *decode_key_text(kServerKey);
  EXPECT_TRUE(std::equal(first->begin(), first->end(), expected.begin(), expected.end()));
  const int reads = till.store->reads;
  // Comparing addresses, not bytes, shows that the second call hands out the same buffer.
  EXPECT_EQ(till.session->typing_key(*till.app)->data(), first->data());
  EXPECT_EQ(till.store->reads, reads);
  EXPECT_EQ(entry(till, "restaurant.pin_typing_key"), std::string(kServerKey));
}

TEST_F(KeysTest, TypingKeyIsMadeWhenMissingOrBad) {
  // "abc" does not decode, so the till makes a new key and overwrites the entry with it.
  ASSERT_TRUE(till.store->entries.set_secret("restaurant.pin_typing_key", "abc"));
  till.open();
  const auto key = till.session->typing_key(*till.app);
  ASSERT_TRUE(key);
  const auto stored = entry(till, "restaurant.pin_typing_key");
  ASSERT_TRUE(is_lower_hex_64(stored));
  const auto expected = *decode_key_text(*stored);
  EXPECT_TRUE(std::equal(key->begin(), key->end(), expected.begin(), expected.end()));
}

TEST_F(KeysTest, WithoutAStoreTheTypingKeyStaysAbsentForTheProcess) {
  till.store->broken = true;
  till.open();
  // Capturing starts after open(), so the warning must come from the first typing_key call.
  LogCapture log;
  EXPECT_FALSE(till.session->typing_key(*till.app));
  EXPECT_TRUE(has_line(log, "no secret store for the PIN typing key: PBKDF2 instead"));
  till.store->broken = false;
  const int reads = till.store->reads;
  // Unlike a missing PIN key, a missing typing key is remembered: the store works again, yet it is
  // not read.
  EXPECT_FALSE(till.session->typing_key(*till.app));
  EXPECT_EQ(till.store->reads, reads);
}

}  // namespace
}  // namespace pos
