/*
 * Checks which staff member a session stands for, given whether PINs are in force and which user
 * is signed in. With PINs in force the answer comes from that user's cashier row; without them it
 * comes from the ERP user saved with the server link, and the signed-in user is ignored. Cashier
 * rows and the link are set up through the fixture before each question.
 */
#include "pos-core/src/repo/session_cashier.hpp"

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/repo/cashier.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/tests/support/cashier_fixture.hpp"

namespace pos {
namespace {

using testing::kPin;

class SessionCashierTest : public testing::CashierTable {
 protected:
  SessionCashier session(bool pins_in_force, std::optional<std::string_view> user) {
    return db.run([&](Connection& c) { return resolve_session_cashier(c, pins_in_force, user); }).value();
  }
  void link_erp_user(std::string_view erp_user) {
    ASSERT_TRUE(db.run(
        [&](Connection& c) { return save_server_link(c, "https://erp.example", erp_user, "15", false, false, kNow); }));
  }
};

TEST_F(SessionCashierTest, SessionWithPinsInForceStandsForAValidSignedInCashier) {
  add("amal", "Amal K", 1, kPin);
  add("gone", "Gone", 0, kPin);
  add("nopin", "No Pin", 1, std::nullopt);
  // One answer serves every refusal below: nobody signed in, a disabled cashier, a cashier without
  // a PIN and a name with no row.
  const SessionCashier locked{std::nullopt, true, true};
  EXPECT_EQ(session(true, "amal"), (SessionCashier{StaffEntry{"amal", "Amal K", true}, true, false}));
  EXPECT_EQ(session(true, std::nullopt), locked);
  EXPECT_EQ(session(true, "gone"), locked);
  EXPECT_EQ(session(true, "nopin"), locked);
  EXPECT_EQ(session(true, "ghost"), locked);
}

TEST_F(SessionCashierTest, SessionWithoutPinsStandsForTheDeviceErpUser) {
  const SessionCashier nobody{std::nullopt, false, false};
  EXPECT_EQ(session(false, "amal"), nobody);  // no device profile row

  // An ERP user made only of spaces counts as none, just like having no device row.
  link_erp_user("  ");
  EXPECT_EQ(session(false, "amal"), nobody);

  link_erp_user("till@example");
  // With no cashier row for the ERP user, the user's id doubles as the display name and no PIN is
  // reported.
  EXPECT_EQ(session(false, "amal"), (SessionCashier{StaffEntry{"till@example", "till@example", false}, false, false}));

  // A blank full name falls back to the id as well, but the row's PIN now counts.
  add("till@example", " ", 1, kPin);
  EXPECT_EQ(session(false, std::nullopt),
            (SessionCashier{StaffEntry{"till@example", "till@example", true}, false, false}));

  // A disabled row still supplies the name, yet its PIN no longer counts, although the update
  // leaves it in place.
  ASSERT_TRUE(db.run([](Connection& c) { c.execute("UPDATE cashier SET full_name = 'Front Till', enabled = 0"); }));
  EXPECT_EQ(session(false, std::nullopt),
            (SessionCashier{StaffEntry{"till@example", "Front Till", false}, false, false}));
}

TEST(StaffEntry, TellsWhetherTheCashierHasAPin) {
  const Cashier with_pin{"amal", "Amal K", true, kPin, {}};
  EXPECT_EQ(staff_entry_from_cashier(with_pin), (StaffEntry{"amal", "Amal K", true}));
  // Having some text in the PIN field is not enough: "garbage" is reported as no PIN.
  const Cashier without{"bo", "", true, "garbage", {"Cashier"}};
  EXPECT_EQ(staff_entry_from_cashier(without), (StaffEntry{"bo", "", false}));
}

}  // namespace
}  // namespace pos
