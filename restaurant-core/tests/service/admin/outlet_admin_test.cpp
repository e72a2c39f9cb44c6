#include "restaurant-core/src/service/admin/outlet_admin.hpp"

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/service/admin/settings_access.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

const pos::Instant kNow = sys_days{2026y / 12 / 27} + 9h;
const RestaurantError kNeedsPin{ErrorCode::permission, "A manager's PIN is needed to change outlet settings"};
const RestaurantError kLocked{ErrorCode::locked, "The till is locked. Enter your PIN to continue."};

class OutletAdmin : public ::testing::Test {
 protected:
  OutletAdmin() {
    seams.approvals->add("mgr", "4321", "Mona Manager");
    till.set_up_outlet();
    till.on_database([](pos::Connection& db) {
      db.execute(
          "INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES "
          "('mgr', 'Mona Manager', 1, '[]', 'x'), ('omar', 'Omar Cashier', 1, '[]', 'x')");
      for (const char* floor : {R"({"name":"F1","floor_name":"Ground"})"}) {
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
  till.clock().set(kNow + 900s);
  EXPECT_EQ(admin_actor(service), std::unexpected(kNeedsPin));

  // A manager signed in needs no unlock.
  acting("mgr");
  EXPECT_EQ(admin_actor(service), "mgr");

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

}  // namespace
}  // namespace restaurant
