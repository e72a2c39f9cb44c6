#include "restaurant-core/src/service/admin/outlet_admin.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/service/admin/settings_access.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

// The fake clock starts here, and the unlock times below are measured from it.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 9h;
// Results are compared whole, so code and text must both match what the service answers.
const RestaurantError kNeedsPin{ErrorCode::permission, "A manager's PIN is needed to change outlet settings"};
const RestaurantError kLocked{ErrorCode::locked, "The till is locked. Enter your PIN to continue."};

class OutletAdmin : public ::testing::Test {
 protected:
  OutletAdmin() {
    seams.approvals->add("mgr", "4321", "Mona Manager");
    till.set_up_outlet();
    till.on_database([](pos::Connection& db) {
      // The core made its device row when it opened: register it fully.
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
          "WHERE id = 1");
      // The inner json() makes the value an object; without it SQLite's json_set would store the
      // text as a string.
      db.execute(
          "UPDATE profile_cache SET bootstrap_json = json_set(bootstrap_json, '$.restaurant', "
          "json('{\"schema_version\":7}'))");
      // The lft and rgt numbers nest the groups: Soups at 2 to 3 lies inside the root's 1 to 4.
      db.execute(
          "INSERT INTO item_group (name, parent_item_group, lft, rgt, name_ar, updated_at) VALUES "
          "('All Item Groups', NULL, 1, 4, NULL, 'x'), ('Soups', 'All Item Groups', 2, 3, NULL, 'x')");
      db.execute(
          "INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES "
          "('mgr', 'Mona Manager', 1, '[]', 'x'), ('omar', 'Omar Cashier', 1, '[]', 'x')");
      for (const char* floor : {R"({"name":"F1","floor_name":"Ground"})"}) {
        // A floor that cannot be stored stops the test here, because table() below refers to F1.
        if (!upsert_master_record(db, "restaurant_floor", *pos::parse_json(floor), kNow)) {
          throw std::runtime_error("floor");
        }
      }
    });
    acting("omar");
  }

  void acting(std::optional<std::string> user) { seams.acting_user->answer = std::move(user); }

  std::int64_t queued() {
    std::int64_t count = 0;
    till.on_database([&](pos::Connection& db) {
      count = std::get<0>(*db.query_row<std::int64_t>("SELECT COUNT(*) FROM sync_outbox"));
    });
    return count;
  }

  // The two references below are bound from till, and members are initialized in the order they
  // are declared, so till has to stay first.
  testing::ServiceOnDisk till{kNow};
  RestaurantService& service = till.service();
  testing::ServiceStandIns& seams = till.stand_ins;
};

AdminTableInput table(std::string label, std::int64_t seats) {
  AdminTableInput in;
  in.table_label = std::move(label);
  in.floor = "F1";
  in.seats = seats;
  return in;
}

TEST_F(OutletAdmin, TheApproverIsTheUnlockingManagerOrASignedInOne) {
  EXPECT_EQ(admin_actor(service), std::unexpected(kNeedsPin));
  ASSERT_TRUE(admin_unlock(service, "mgr", "4321"));
  EXPECT_EQ(admin_actor(service), "mgr");
  till.clock().set(kNow + 899s);
  EXPECT_EQ(admin_actor(service), "mgr");
  // An unlock lasts 900 seconds with the end excluded: at 899 it still holds, at 900 it is gone.
  till.clock().set(kNow + 900s);
  EXPECT_EQ(admin_actor(service), std::unexpected(kNeedsPin));

  // A manager signed in needs no unlock.
  acting("mgr");
  EXPECT_EQ(admin_actor(service), "mgr");

  // The lock error is passed on as it is, not turned into a request for a PIN.
  seams.acting_user->answer = std::unexpected(kLocked);
  EXPECT_EQ(admin_actor(service), std::unexpected(kLocked));
}

TEST_F(OutletAdmin, LockingTheTillEndsBothUnlocks) {
  ASSERT_TRUE(admin_unlock(service, "mgr", "4321"));
  ASSERT_TRUE(settings_unlock(service, "mgr", "4321"));
  (void)service.lock();
  EXPECT_EQ(admin_actor(service), std::unexpected(kNeedsPin));
  EXPECT_FALSE(load_manager_access(service)->granted);
}

// The reads are guarded as well as the saves. The table has a valid seat count, so its refusal
// comes from the guard and not from the input checks.
TEST_F(OutletAdmin, EveryCommandRunsTheGuardFirst) {
  EXPECT_EQ(admin_data_value(service), std::unexpected(kNeedsPin));
  EXPECT_EQ(admin_providers_value(service), std::unexpected(kNeedsPin));
  EXPECT_EQ(admin_item_value(service, "SOUP"), std::unexpected(kNeedsPin));
  EXPECT_EQ(admin_save_table(service, table("Patio 1", 4)), std::unexpected(kNeedsPin));
  AdminProviderInput provider;
  provider.provider_name = "Rider Co";
  EXPECT_EQ(admin_save_provider(service, provider), std::unexpected(kNeedsPin));
  EXPECT_EQ(queued(), 0);
}

AdminItemInput soup(std::string_view default_price = "10") {
  AdminItemInput in;
  in.item_name = "Lentil soup";
  in.item_group = "Soups";
  in.uom = "Bowl";
  in.prices.default_price = std::string(default_price);
  return in;
}

// Folds both outcomes into one string so that a test can compare either; the error code is not
// part of it.
std::string answer_text(const Result<pos::JsonValue>& answer) {
  return answer ? pos::write_json(*answer) : answer.error().message;
}

TEST_F(OutletAdmin, SavesUnderAnUnlockQueueOneEditEach) {
  ASSERT_TRUE(admin_unlock(service, "mgr", "4321"));
  // 0 and 100 lie just outside the allowed 1 to 99, and the accepted table below sits on the upper
  // limit.
  EXPECT_EQ(answer_text(admin_save_table(service, table("Patio 0", 0))), "Seats must be 1 to 99");
  EXPECT_EQ(answer_text(admin_save_table(service, table("Patio 100", 100))), "Seats must be 1 to 99");
  EXPECT_EQ(queued(), 0);
  // The name is "T-", the till's offline prefix "T1-" and a number. The number is 1, so the two
  // refused tables used none up.
  EXPECT_EQ(answer_text(admin_save_table(service, table("Patio 1", 99))), R"({"name":"T-T1-1"})");
  EXPECT_EQ(queued(), 1);

  EXPECT_EQ(answer_text(admin_save_item(service, soup("10.0005"))), "Default price: a price has at most 3 decimals");
  // Items count on their own: the table above already took 1, and this item still gets 1.
  EXPECT_EQ(answer_text(admin_save_item(service, soup())), R"({"itemCode":"M-T1-1"})");
  EXPECT_EQ(queued(), 2);

  AdminProviderInput provider;
  provider.provider_name = "Rider Co";
  const auto saved = admin_save_provider(service, provider);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(pos::write_json(*saved), R"({"name":"Rider Co"})");
  EXPECT_EQ(queued(), 3);
  // One wakeup for each accepted save; the three refused ones caused none.
  EXPECT_EQ(seams.events->sync_wakeups, 3);
  EXPECT_THAT(answer_text(admin_providers_value(service)), ::testing::HasSubstr("Rider Co"));
  EXPECT_THAT(answer_text(admin_data_value(service)), ::testing::HasSubstr(R"("itemGroups":[{"name":"Soups")"));

  // Deltas against the default price, at the outlet's three decimals.
  const std::vector<SizeInput> sizes{
      {"Small", std::nullopt, "8", false}, {"Medium", "وسط", "10", true}, {"Large", std::nullopt, "13", false}};
  // 8 - 10 gives -2.000, 10 - 10 gives 0.000 and 13 - 10 gives 3.000.
  EXPECT_EQ(answer_text(size_options_value(service, sizes, "10")),
            R"([{"name":"Small","nameAr":null,"priceDelta":"-2.000","isDefault":false},)"
            R"({"name":"Medium","nameAr":"وسط","priceDelta":"0.000","isDefault":true},)"
            R"({"name":"Large","nameAr":null,"priceDelta":"3.000","isDefault":false}])");
}

TEST_F(OutletAdmin, ATerminalsSaveIsApprovedByItsHubFirst) {
  seams.hub->role = pos::DeviceRole::terminal;
  // A manager signed in without an unlock has no PIN for the hub.
  acting("mgr");
  // The outlet guard would accept mgr here, but the hub has to be given a PIN and only an unlock
  // keeps one.
  EXPECT_EQ(admin_save_item(service, soup()), std::unexpected(kNeedsPin));
  acting("omar");
  // The unlock itself succeeds while the hub is away; it is the save that needs the hub.
  ASSERT_TRUE(admin_unlock(service, "mgr", "4321"));

  // The hub is away: nothing is saved.
  EXPECT_EQ(admin_save_table(service, table("Patio 1", 4)),
            std::unexpected(RestaurantError(ErrorCode::offline, kHubChecksPinAway)));
  EXPECT_EQ(queued(), 0);

  seams.hub->handler = [](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return HubReply::answered(*pos::parse_json(R"({"token":"tok-1","user":"mgr","fullName":"Mona Manager"})"));
  };
  // Drops the calls made so far, so that the count below covers this one save.
  seams.hub->calls.clear();
  EXPECT_EQ(answer_text(admin_save_item(service, soup())), R"({"itemCode":"M-T1-1"})");
  ASSERT_EQ(seams.hub->calls.size(), 1u);
  EXPECT_EQ(seams.hub->calls[0].request, "approve");
  // The hub gets the PIN typed at the unlock, with the unlocking manager and not the signed-in
  // omar.
  EXPECT_EQ(pos::write_json(seams.hub->calls[0].arguments), R"({"user":"mgr","pin":"4321"})");
  // The hub only approves; the edit still goes into this till's own queue.
  EXPECT_EQ(queued(), 1);
}

}  // namespace
}  // namespace restaurant
