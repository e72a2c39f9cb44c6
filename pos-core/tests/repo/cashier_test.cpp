#include "pos-core/src/repo/cashier.hpp"

#include <gtest/gtest.h>

#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/session_cashier.hpp"
#include "pos-core/tests/support/core_database.hpp"

namespace pos {
namespace {

using namespace std::chrono;

const Instant kNow = sys_days{2026y / 12 / 21} + 9h;
const std::string kPin = "pbkdf2_sha256$120000$WlpaWlpaWlpaWlpaWlpaWg==$p6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6c=";

class CashierTest : public ::testing::Test {
 protected:
  CashierTest() : db(testing::core_connection(kNow)) {}

  void add(std::string_view user, std::string_view full_name, std::int64_t enabled,
           std::optional<std::string_view> pin_hash, std::string_view roles_json = "[]") {
    ASSERT_TRUE(db.run([&](Connection& c) {
      c.execute(
          "INSERT INTO cashier (user, full_name, enabled, pin_hash, roles_json, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, 'now')",
          user, full_name, enabled, pin_hash, roles_json);
    }));
  }
  std::optional<Cashier> by_user(std::string_view user) {
    return db.run([&](Connection& c) { return cashier_by_user(c, user); }).value();
  }
  std::vector<std::string> enabled_users() {
    std::vector<std::string> users;
    const auto cashiers = db.run([](Connection& c) { return enabled_cashiers(c); }).value();
    for (const auto& cashier : cashiers) {
      users.push_back(cashier.user);
    }
    return users;
  }
  CashierPinState pin_state(std::optional<std::string_view> user) { return cashier_pin_state_job(db, user).value(); }
  SessionCashier session(bool pins_in_force, std::optional<std::string_view> user) {
    return db.run([&](Connection& c) { return resolve_session_cashier(c, pins_in_force, user); }).value();
  }
  void link_erp_user(std::string_view erp_user) {
    ASSERT_TRUE(db.run(
        [&](Connection& c) { return save_server_link(c, "https://erp.example", erp_user, "15", false, false, kNow); }));
  }

  Database db;
};

TEST_F(CashierTest, EnabledCashiersByNameWithoutCaseThenUser) {
  add("bob", "adam", 1, std::nullopt);
  add("zed", "Bea", 1, std::nullopt);
  add("al", "Adam", 1, std::nullopt);
  add("off", "Aaron", 0, kPin);
  add("two", "Abe", 2, std::nullopt);  // listed only when exactly 1
  EXPECT_EQ(enabled_users(), (std::vector<std::string>{"al", "bob", "zed"}));

  EXPECT_EQ(by_user("off"), (Cashier{"off", "Aaron", false, kPin, {}}));
  EXPECT_EQ(by_user("two")->enabled, true);
  EXPECT_EQ(by_user("BOB"), std::nullopt);
  EXPECT_EQ(enabled_cashier_pin_job(db, "off").value(), std::nullopt);
}

TEST_F(CashierTest, RolesReadAsAListOfTextsOrNone) {
  const struct {
    std::string_view json;
    std::vector<std::string> roles;
  } cases[] = {
      {R"(["Cashier","Manager"])", {"Cashier", "Manager"}},
      {"[]", {}},
      {"not json", {}},
      {R"(["Cashier",5])", {}},
      {R"({"role":"Cashier"})", {}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(db.run([](Connection& conn) { return clear_cashiers(conn); }));
    add("u", "U", 1, std::nullopt, c.json);
    EXPECT_EQ(by_user("u")->roles, c.roles) << c.json;
  }
}

TEST_F(CashierTest, PinOfAnEnabledCashierOnly) {
  add("amal", "Amal", 1, kPin);
  add("nopin", "No Pin", 1, std::nullopt);
  EXPECT_EQ(enabled_cashier_pin_job(db, "amal").value(), kPin);
  EXPECT_EQ(enabled_cashier_pin_job(db, "nopin").value(), std::nullopt);
  EXPECT_EQ(enabled_cashier_pin_job(db, "ghost").value(), std::nullopt);
}

TEST_F(CashierTest, PinStateFlags) {
  add("off", "Off", 0, kPin);
  EXPECT_EQ(pin_state(std::nullopt), (CashierPinState{false, false}));
  EXPECT_FALSE(db.run([](Connection& c) { return any_cashier_has_pin(c); }).value());

  add("broken", "Broken", 1, "pbkdf2_sha256$0$x$y");
  EXPECT_EQ(pin_state("broken"), (CashierPinState{false, false}));

  add("amal", "Amal", 1, kPin);
  EXPECT_EQ(pin_state("amal"), (CashierPinState{true, true}));
  EXPECT_EQ(pin_state("ghost"), (CashierPinState{true, false}));
  EXPECT_EQ(pin_state("off"), (CashierPinState{true, false}));
  EXPECT_EQ(pin_state(std::nullopt), (CashierPinState{true, false}));
}

TEST_F(CashierTest, ClearedTableReadsEmpty) {
  add("amal", "Amal", 1, kPin);
  ASSERT_TRUE(db.run([](Connection& c) { return clear_cashiers(c); }));
  EXPECT_EQ(by_user("amal"), std::nullopt);
  EXPECT_TRUE(enabled_users().empty());
  EXPECT_EQ(enabled_cashier_pin_job(db, "amal").value(), std::nullopt);
  EXPECT_EQ(pin_state("amal"), (CashierPinState{false, false}));
}

TEST_F(CashierTest, SessionWithPinsInForceStandsForAValidSignedInCashier) {
  add("amal", "Amal K", 1, kPin);
  add("gone", "Gone", 0, kPin);
  add("nopin", "No Pin", 1, std::nullopt);
  const SessionCashier locked{std::nullopt, true, true};
  EXPECT_EQ(session(true, "amal"), (SessionCashier{StaffEntry{"amal", "Amal K", true}, true, false}));
  EXPECT_EQ(session(true, std::nullopt), locked);
  EXPECT_EQ(session(true, "gone"), locked);
  EXPECT_EQ(session(true, "nopin"), locked);
  EXPECT_EQ(session(true, "ghost"), locked);
}

TEST_F(CashierTest, SessionWithoutPinsStandsForTheDeviceErpUser) {
  const SessionCashier nobody{std::nullopt, false, false};
  EXPECT_EQ(session(false, "amal"), nobody);  // no device profile row

  link_erp_user("  ");
  EXPECT_EQ(session(false, "amal"), nobody);

  link_erp_user("till@example");
  EXPECT_EQ(session(false, "amal"), (SessionCashier{StaffEntry{"till@example", "till@example", false}, false, false}));

  add("till@example", " ", 1, kPin);
  EXPECT_EQ(session(false, std::nullopt),
            (SessionCashier{StaffEntry{"till@example", "till@example", true}, false, false}));

  ASSERT_TRUE(db.run([](Connection& c) { c.execute("UPDATE cashier SET full_name = 'Front Till', enabled = 0"); }));
  EXPECT_EQ(session(false, std::nullopt),
            (SessionCashier{StaffEntry{"till@example", "Front Till", false}, false, false}));
}

TEST_F(CashierTest, ReadFailuresAreDatabaseErrors) {
  ASSERT_TRUE(db.run([](Connection& c) { c.execute_batch("DROP TABLE cashier"); }));
  const auto expected = CoreError::database("database error: no such table: cashier");
  EXPECT_EQ(cashier_pin_state_job(db, "amal").error(), expected);
  EXPECT_EQ(enabled_cashier_pin_job(db, "amal").error(), expected);
  EXPECT_EQ(db.run([](Connection& c) { return resolve_session_cashier(c, true, "amal"); }).error(), expected);
}

TEST(StaffEntry, TellsWhetherTheCashierHasAPin) {
  const Cashier with_pin{"amal", "Amal K", true, kPin, {}};
  EXPECT_EQ(staff_entry_from_cashier(with_pin), (StaffEntry{"amal", "Amal K", true}));
  const Cashier without{"bo", "", true, "garbage", {"Cashier"}};
  EXPECT_EQ(staff_entry_from_cashier(without), (StaffEntry{"bo", "", false}));
}

}  // namespace
}  // namespace pos
