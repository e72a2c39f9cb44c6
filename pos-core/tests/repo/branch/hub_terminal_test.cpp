/*
 * Drives the hub's terminal registry, pairing codes and start settings against a real database
 * opened in a temporary directory. Rows are mostly planted by raw SQL, the function under test is
 * called with an explicit time, and the row is read back as one joined string, so a column changed
 * by mistake shows up as well as the intended one. No test waits on a clock: the expected texts
 * show that at(10, 0) is 2026-03-07T10:00:00.000Z, and expiry and age are worked out from such
 * times.
 */
#include "pos-core/src/repo/branch/hub_terminal.hpp"

#include <chrono>
#include <string>
#include <tuple>
#include <variant>

#include <gtest/gtest.h>

#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos {
namespace {

using namespace std::chrono_literals;
using testing::at;

// The registry on a database file, as the hub keeps it.
class HubRegistry : public ::testing::Test {
 protected:
  // Plants a row directly, so a test can choose states such as two live rows for one device. The
  // confirmation, address and pending columns get recognisable values to show whether a call
  // clears or keeps them. paired_at also fills updated_at and confirmed_at, while revoked_at and
  // last_seen_at stay unset even for a revoked row.
  void pair(const char* terminal, const char* name, const char* device, int revoked, const char* paired_at) {
    db.execute(
        "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, revoked, paired_at, "
        "updated_at, confirmed_type, confirmed_by, confirmed_at, last_address, pending) "
        "VALUES (?1, ?2, 's', 'h', ?3, ?4, ?5, ?5, 'waiter', 'boss', ?5, '10.0.0.9', 3)",
        terminal, name, device, revoked, paired_at);
  }

  // quote() turns NULL into the word NULL and puts text in single quotes. Without it a single NULL
  // column would make the whole joined string NULL. The row must exist, because the result is
  // dereferenced unchecked.
  std::string terminal(const char* id) {
    return std::get<0>(*db.query_row<std::string>(
        "SELECT revoked || '|' || quote(revoked_at) || '|' || secret_salt || '|' || quote(confirmed_type) || '|' || "
        "quote(confirmed_by) || '|' || quote(last_seen_at) || '|' || quote(last_address) || '|' || quote(pending) "
        "|| '|' || name || '|' || updated_at FROM hub_terminal WHERE terminal_id = ?1",
        id));
  }

  // Gives attempts, used_at, used_by and for_terminal in that order, or "gone" when the row has
  // been deleted, so a purge can be told from an untouched code.
  std::string code(const char* hash) {
    const auto row = db.query_row<std::string>(
        "SELECT attempts || '|' || quote(used_at) || '|' || quote(used_by) || '|' || quote(for_terminal) "
        "FROM hub_pairing_code WHERE code_hash = ?1",
        hash);
    return row ? std::get<0>(*row) : "gone";
  }

  testing::TempDir dir;
  Connection db = testing::open_core_database(dir);
};

TEST(HubPairingCodeRules, ConsumedOnlyWhileValid) {
  struct Case {
    const char* name;
    // Counted from 10:00, which is also the time of creation, of the wrong attempts and of
    // consumption.
    std::chrono::seconds expires_in;
    int wrong_codes;
    bool consumed;
  };
  // Both limits are tested on each side: a code expiring exactly at now is already invalid, and
  // the fifth wrong attempt spends a code that the fourth leaves usable.
  const Case cases[] = {
      {"ten minutes ahead", 600s, 0, true},
      {"expiring at now", 0s, 0, false},
      {"expired", -1s, 0, false},
      {"four wrong codes", 600s, 4, true},
      {"five wrong codes spend it", 600s, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own database because the same hash is inserted every time, and a hash
    // already stored is refused.
    const testing::TempDir dir;
    Connection db = testing::open_core_database(dir);
    ASSERT_TRUE(insert_pairing_code(db, "hash", std::nullopt, at(10, 0) + c.expires_in, at(10, 0)));
    for (int i = 0; i < c.wrong_codes; ++i) ASSERT_TRUE(count_pairing_attempt(db, at(10, 0)));
    EXPECT_EQ(consume_pairing_code(db, "hash", "t1", at(10, 0)).value(), c.consumed);
    // Used once at most.
    EXPECT_FALSE(consume_pairing_code(db, "hash", "t2", at(10, 0)).value());
  }
}

// count_pairing_attempt is given no code, so one wrong entry counts against each unexpired code,
// whether or not it is bound to a terminal.
TEST_F(HubRegistry, AWrongCodeSpendsALiveRepairCodeTooAndPurgesOldCodes) {
  ASSERT_TRUE(insert_pairing_code(db, "pair", std::nullopt, at(10, 10), at(10, 0)));
  ASSERT_TRUE(insert_pairing_code(db, "repair", "t1", at(10, 10), at(10, 0)));
  // Expired at 11:00 the day before, 23 hours before the attempts at 10:00, so the row is kept but
  // not counted. The next one expired at 09:00 that day, 25 hours before, and is deleted.
  ASSERT_TRUE(insert_pairing_code(db, "old-23h", std::nullopt, at(10, 0) - 23h, at(9, 0) - 24h));
  ASSERT_TRUE(insert_pairing_code(db, "old-25h", std::nullopt, at(10, 0) - 25h, at(9, 0) - 26h));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(count_pairing_attempt(db, at(10, 0)));
  EXPECT_EQ(code("pair"), "5|NULL|NULL|NULL");
  EXPECT_EQ(code("repair"), "5|NULL|NULL|'t1'");
  // The code still has nine minutes to run and names the right terminal; the five attempts alone
  // make it unusable.
  EXPECT_FALSE(consume_pairing_code(db, "repair", "t1", at(10, 1)).value());
  // Expired codes are not counted; only those a day or more gone are deleted.
  EXPECT_EQ(code("old-23h"), "0|NULL|NULL|NULL");
  EXPECT_EQ(code("old-25h"), "gone");
  // A spent code keeps its row, so its hash stays taken and a second insert fails as a database
  // error.
  EXPECT_EQ(insert_pairing_code(db, "pair", std::nullopt, at(11, 0), at(10, 0)).error().kind, CoreErrorKind::database);
}

// The results differ by call: revoking says whether a live row was changed, so a repeat or an
// unknown id gives false, while renaming an unknown id simply succeeds.
TEST_F(HubRegistry, RevokeRenameAndTouch) {
  pair("t1", "Till 1", "dev-1", 0, "2026-03-07T08:00:00.000Z");
  EXPECT_TRUE(revoke_hub_terminal(db, "t1", at(9, 0)).value());
  EXPECT_FALSE(revoke_hub_terminal(db, "t1", at(9, 30)).value());
  EXPECT_FALSE(revoke_hub_terminal(db, "nobody", at(9, 30)).value());
  ASSERT_TRUE(rename_hub_terminal(db, "t1", "  Bar  ", at(9, 40)));
  ASSERT_TRUE(rename_hub_terminal(db, "nobody", "Bar", at(9, 40)));
  // An absent address or pending count leaves the stored value alone. Only last_seen_at moves to
  // 09:50; updated_at stays at the rename's 09:40, and revoked_at at the first revocation's 09:00.
  ASSERT_TRUE(touch_hub_terminal(db, "t1", std::nullopt, std::nullopt, at(9, 50)));
  EXPECT_EQ(terminal("t1"),
            "1|'2026-03-07T09:00:00.000Z'|s|'waiter'|'boss'|'2026-03-07T09:50:00.000Z'|'10.0.0.9'|3|  Bar  "
            "|2026-03-07T09:40:00.000Z");
  // Zero is a real pending count, unlike an absent one, and overwrites the 3.
  ASSERT_TRUE(touch_hub_terminal(db, "t1", "10.0.0.7", 0, at(9, 55)));
  EXPECT_EQ(terminal("t1"),
            "1|'2026-03-07T09:00:00.000Z'|s|'waiter'|'boss'|'2026-03-07T09:55:00.000Z'|'10.0.0.7'|0|  Bar  "
            "|2026-03-07T09:40:00.000Z");
}

// Letting an old row back in revokes the device's other live row, so one device never ends with
// two live pairings. The second pass spells the device id in capitals to show that letter case
// does not separate devices.
TEST_F(HubRegistry, ReadmissionLeavesTheDeviceOneLiveUnconfirmedRow) {
  for (const char* other_device : {"dev-1", "DEV-1"}) {
    SCOPED_TRACE(other_device);
    db.execute("DELETE FROM hub_terminal");
    pair("old", "Till 1", "dev-1", 1, "2026-03-01T08:00:00.000Z");
    pair("new", "Till 1 again", other_device, 0, "2026-03-02T08:00:00.000Z");
    pair("elsewhere", "Bar", "dev-2", 0, "2026-03-02T08:00:00.000Z");
    ASSERT_TRUE(readmit_hub_terminal(db, "old", "salt2", "hash2", at(10, 0)));
    // Readmission replaces the secret, clears the revocation and the confirmation, and sets
    // last_seen_at and updated_at to now. Address, pending count and name survive.
    EXPECT_EQ(terminal("old"),
              "0|NULL|salt2|NULL|NULL|'2026-03-07T10:00:00.000Z'|'10.0.0.9'|3|Till 1|2026-03-07T10:00:00.000Z");
    // The first 29 characters are the flag and its bar (2), the quoted time (26) and the closing
    // bar (1).
    EXPECT_EQ(terminal("new").substr(0, 29), "1|'2026-03-07T10:00:00.000Z'|");
    EXPECT_EQ(terminal("elsewhere").substr(0, 6), "0|NULL");
    EXPECT_EQ(find_hub_terminal_by_device(db, "Dev-1").value()->terminal_id, "old");
  }
}

TEST_F(HubRegistry, RecentlySeenWithinTwoMinutes) {
  pair("gone", "Old", "dev-1", 1, "2026-03-01T08:00:00.000Z");
  // Seen one second before 10:00, yet the row is revoked, so it must not count as a recent
  // sighting.
  db.execute("UPDATE hub_terminal SET last_seen_at = '2026-03-07T09:59:59.000Z'");
  EXPECT_FALSE(terminal_recently_seen(db, "dev-1", at(10, 0)).value());
  pair("live", "Till", "dev-1", 0, "2026-03-02T08:00:00.000Z");
  EXPECT_FALSE(terminal_recently_seen(db, "dev-1", at(10, 0)).value());  // never seen
  struct Case {
    int seconds_ago;
    bool seen;
  };
  // The limit is inclusive: 120 seconds still counts, 121 does not. Each pass stores an earlier
  // time than the one before, so the last result also needs touch to overwrite a newer
  // last_seen_at.
  for (const Case c : {Case{119, true}, Case{120, true}, Case{121, false}}) {
    SCOPED_TRACE(c.seconds_ago);
    ASSERT_TRUE(
        touch_hub_terminal(db, "live", std::nullopt, std::nullopt, at(10, 0) - std::chrono::seconds(c.seconds_ago)));
    EXPECT_EQ(terminal_recently_seen(db, "DEV-1", at(10, 0)).value(), c.seen);
  }
}

// "older" is refused although both dev-2 rows are revoked, because "newer" was paired a day later.
// The two spell the device id differently and still count as one device.
TEST_F(HubRegistry, RepairOnlyOfTheDevicesNewestRemovedRow) {
  pair("live", "Kitchen", "dev-1", 0, "2026-03-01T08:00:00.000Z");
  pair("older", "Bar", "dev-2", 1, "2026-03-01T08:00:00.000Z");
  pair("newer", "Bar again", "DEV-2", 1, "2026-03-02T08:00:00.000Z");
  const auto refusal = [&](const char* id) {
    const RepairCheck check = check_terminal_repairable(db, id).value();
    return std::holds_alternative<RepairRefusal>(check) ? std::get<RepairRefusal>(check).text : "allowed";
  };
  EXPECT_EQ(refusal("nobody"), "Terminal not found");
  EXPECT_EQ(refusal("live"), "Kitchen is still paired with the branch master; nothing to let back in");
  EXPECT_EQ(refusal("older"), "Bar was paired again since it was removed");
  EXPECT_EQ(refusal("newer"), "allowed");
  EXPECT_EQ(std::get<HubTerminal>(check_terminal_repairable(db, "newer").value()).name, "Bar again");
}

// t1 was paired an hour after t2 but is revoked, so the live t2 gives the name. With no live row,
// as for dev-2, the latest paired_at decides.
TEST_F(HubRegistry, NamePrefersTheLivePairingThenTheLatest) {
  pair("t1", "First", "DEV-1", 1, "2026-01-01T10:00:00.000Z");
  pair("t2", "Second", "dev-1", 0, "2026-01-01T09:00:00.000Z");
  pair("t3", "Gone", "dev-2", 1, "2026-01-01T09:00:00.000Z");
  pair("t4", "Gone later", "dev-2", 1, "2026-01-02T09:00:00.000Z");
  EXPECT_EQ(hub_terminal_name(db, "Dev-1").value(), "Second");
  EXPECT_EQ(hub_terminal_name(db, "dev-2").value(), "Gone later");
  EXPECT_FALSE(hub_terminal_name(db, "dev-3").value().has_value());
  EXPECT_EQ(find_latest_hub_terminal_by_device(db, "DEV-2").value()->terminal_id, "t4");
  EXPECT_FALSE(find_hub_terminal_by_device(db, "dev-2").value().has_value());
  const HubTerminal second = get_hub_terminal(db, "t2").value().value();
  // Members not listed here are compared at their defaults.
  EXPECT_EQ(second, (HubTerminal{.terminal_id = "t2",
                                 .name = "Second",
                                 .secret_salt = "s",
                                 .secret_hash = "h",
                                 .device_id = "dev-1",
                                 .pending = 3,
                                 .confirmed_type = "waiter"}));
}

TEST_F(HubRegistry, StartSettingsReadTheRoleAndTheSavedPort) {
  // An empty database yields default settings, not an error.
  EXPECT_EQ(load_hub_start_settings(db).value(), HubStartSettings{});
  ASSERT_TRUE(ensure_device_profile(db, at(8, 0)));
  db.execute("UPDATE device_profile SET role = 'hub'");
  db.execute(
      "INSERT INTO hub_config (id, port, cert_pem, key_pem, fingerprint, created_at, updated_at) "
      "VALUES (1, 70000, 'CERT', '', 'AB12', 'x', 'x')");
  EXPECT_EQ(load_hub_start_settings(db).value(),
            (HubStartSettings{.role = DeviceRole::hub,
                              .config = HubConfig{.port = 65535, .cert_pem = "CERT", .fingerprint = "AB12"}}));
  // Out-of-range ports are clamped on reading, not refused: 70000 became 65535 above, and -4
  // becomes 0.
  db.execute("UPDATE hub_config SET port = -4");
  EXPECT_EQ(load_hub_config(db).value()->port, 0);
}

}  // namespace
}  // namespace pos
