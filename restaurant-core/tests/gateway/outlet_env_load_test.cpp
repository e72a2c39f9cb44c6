/*
 * Runs load_outlet_env against a freshly opened restaurant database in a temporary directory, with
 * a clock the test sets. The tests write the rows the loader reads (cached profile, device,
 * masters, cashiers, item groups), load once, and compare the resulting environment or error. They
 * go from a till that is not set up, through defaults and loosely typed settings, to master
 * records that are skipped or fail the load. The last test repeats loads on one connection, so
 * that an environment kept between calls can be told from one that follows the database.
 */
#include "restaurant-core/src/gateway/outlet_env_load.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/outbox.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using Providers = std::optional<std::map<std::string, bool>>;
using Roles = std::vector<std::string>;

// 05:40 on the 27th in Tokyo, the outlet's zone.
const pos::Instant kNow = sys_days{2026y / 12 / 26} + 20h + 40min + 15s + 250ms;

// Inside namespace restaurant a plain testing:: finds the project's own helpers, so GoogleTest
// names need the leading :: as in ::testing::Test.
class OutletEnvLoad : public ::testing::Test {
 protected:
  void cache_profile(const std::string& json) { testing::cache_outlet_profile(db_, json); }
  // Passing std::nullopt registers a device that has no offline prefix, which the loader treats
  // like a missing device.
  void register_device(std::optional<std::string> offline_prefix = "T1-") {
    testing::register_device(db_, std::move(offline_prefix));
  }
  void master(const char* entity, const char* name, const char* record_json) {
    testing::put_master(db_, entity, name, record_json);
  }

  // Without an argument the environment has no acting user.
  Result<OutletEnv> load(std::optional<std::string> acting_user = std::nullopt) {
    return load_outlet_env(db_, std::move(acting_user), clock_);
  }

  // The order of these members matters: db_ opens a file inside dir_, so dir_ must be built first,
  // and as members are destroyed in reverse the connection closes before the directory object goes
  // away.
  pos::testing::TempDir dir_;
  pos::Connection db_ = testing::open_restaurant_database(dir_ / "tovira-restaurant.db", kNow);
  testing::FixedClock clock_{kNow};
};

// Three different gaps must all give the same error with the same message, so callers can send the
// user to setup without telling the cases apart.
TEST_F(OutletEnvLoad, ATillWithoutProfileOrRegisteredDeviceIsNotSetUp) {
  const struct {
    const char* name;
    bool profile;
    bool device;
    std::optional<std::string> offline_prefix;
  } cases[] = {
      {"no cached profile", false, true, "T1-"},
      {"no device row", true, false, std::nullopt},
      {"device without offline prefix", true, true, std::nullopt},
  };
  for (const auto& c : cases) {
    // Both tables are emptied for each row, or the profile cached for the third case would depend
    // on what the second one left behind.
    db_.execute("DELETE FROM profile_cache");
    db_.execute("DELETE FROM device_profile");
    if (c.profile) cache_profile(testing::outlet_profile_json());
    if (c.device) register_device(c.offline_prefix);
    const auto env = load();
    ASSERT_FALSE(env) << c.name;
    EXPECT_EQ(env.error(), RestaurantError(ErrorCode::not_configured, "Set up this till with an outlet first"))
        << c.name;
  }
}

// The text "[]" is valid JSON but no profile object. A profile that is present but unreadable must
// stay an internal error and not turn into not_configured, which would ask for a setup that has
// already been done.
TEST_F(OutletEnvLoad, AnUnreadableCachedProfileKeepsTheCoreErrorKind) {
  cache_profile("[]");
  register_device();
  const auto env = load();
  ASSERT_FALSE(env);
  EXPECT_EQ(env.error().code, ErrorCode::internal);
  // Just the prefix is compared, as the rest of the message is the parser's own wording.
  EXPECT_TRUE(env.error().message.starts_with("cached POS Profile is unreadable: ")) << env.error().message;
}

TEST_F(OutletEnvLoad, TakesTheDeviceTheClockAndTheActingUser) {
  cache_profile(testing::outlet_profile_json());
  register_device();
  const auto env = load("waiter@outlet");
  ASSERT_TRUE(env) << env.error().message;
  EXPECT_EQ(env->device_id, "dev-1");
  // The short name is stored apart from the offline prefix "T1-" and is not cut from it: a later
  // test registers prefix "T1-" with short name "T9" and reads back "T9".
  EXPECT_EQ(env->device_short, "T1");
  EXPECT_EQ(env->pos_profile, "Main Street POS");
  EXPECT_EQ(env->profile.profile.company, "Tovira Foods");
  // A profile that brings no settings gives a default-constructed JSON value here, not an error.
  EXPECT_EQ(env->settings, pos::JsonValue());
  EXPECT_EQ(env->now, kNow);
  // The date is the outlet's, not the UTC one: 20:40 on the 26th in UTC plus nine hours is 05:40
  // on the 27th.
  EXPECT_EQ(env->today, "2026-12-27");
  EXPECT_EQ(env->acting_user, "waiter@outlet");
}

// Each row is a profile fragment with every setting expected from it, so a row shows both what the
// fragment changes and which defaults it must leave alone.
TEST_F(OutletEnvLoad, SettingsWithTheirDefaults) {
  const struct {
    const char* name;
    std::int64_t precision;
    std::string more;
    // The prefix is trimmed, so " K- " becomes "K-". A blank or missing one falls back to the
    // device's offline prefix, "T1-".
    std::string kot_prefix;
    // Precisions are held to 0 through 6, and quantity and rate fall back to the money precision
    // when unset. Money 9 becomes 6, quantity 12 becomes 6 and rate 4 stays. In the negative row
    // money -1 becomes 0, the text "1" is read as quantity 1, and the unset rate takes money's 0.
    std::uint32_t money, qty, rate;
    // No map at all differs from a map with entries: std::nullopt is expected unless "pricing" is
    // an object, and even an empty object is enough to have the providers listed.
    Providers providers;
    // The padded row shows how loose flags read: 0 turns the manager PIN off and 2 turns
    // multi-order tables on. The text "no" leaves confirmation on, while 1.0 gives false for
    // auto-send, which is true when unset.
    bool void_pin, qr_confirm, qr_auto_send, multi_order;
    // A configured list replaces the default role instead of adding to it. Its texts are trimmed
    // and other values dropped, so [" Owner ",1] leaves just "Owner".
    Roles roles;
  } cases[] = {
      {"no restaurant extension", 3, "", "T1-", 3, 3, 3, std::nullopt, true, true, true, false, {"Restaurant Manager"}},
      {"restaurant is not an object",
       2,
       R"("restaurant":true)",
       "T1-",
       2,
       2,
       2,
       std::nullopt,
       true,
       true,
       true,
       false,
       {"Restaurant Manager"}},
      {"blank prefix",
       3,
       R"("restaurant":{"kot_number_prefix":"   "})",
       "T1-",
       3,
       3,
       3,
       std::nullopt,
       true,
       true,
       true,
       false,
       {"Restaurant Manager"}},
      {"padded prefix, flags and roles",
       3,
       R"("restaurant":{"kot_number_prefix":" K- ","void_requires_manager_pin":0,"qr_requires_confirmation":"no",)"
       R"("qr_paid_auto_send":1.0,"multi_order_tables":2,"void_approver_roles":[" Owner ",1]})",
       "K-",
       3,
       3,
       3,
       std::nullopt,
       false,
       true,
       false,
       true,
       {"Owner"}},
      {"precisions",
       9,
       R"("settings":{"qty_precision":12,"rate_precision":4})",
       "T1-",
       6,
       6,
       4,
       std::nullopt,
       true,
       true,
       true,
       false,
       {"Restaurant Manager"}},
      {"negative precision",
       -1,
       R"("settings":{"qty_precision":"1"})",
       "T1-",
       0,
       1,
       0,
       std::nullopt,
       true,
       true,
       true,
       false,
       {"Restaurant Manager"}},
      {"pricing",
       3,
       R"("restaurant":{"pricing":{}})",
       "T1-",
       3,
       3,
       3,
       std::map<std::string, bool>{{"CarrierA", false}, {"CarrierB", true}},
       true,
       true,
       true,
       false,
       {"Restaurant Manager"}},
      {"pricing that is no object",
       3,
       R"("restaurant":{"pricing":"on"})",
       "T1-",
       3,
       3,
       3,
       std::nullopt,
       true,
       true,
       true,
       false,
       {"Restaurant Manager"}},
  };
  // The device and the providers stay in place for all rows, so a row without a provider map
  // proves that the profile decided it and not an empty master table.
  register_device();
  master("service_provider", "CarrierA", R"({"name":"CarrierA","enabled":false})");
  // A provider without an "enabled" member counts as enabled.
  master("service_provider", "CarrierB", R"({"name":"CarrierB"})");
  // This record has no "name" member and must not appear in the map, although its row is stored
  // under a name.
  master("service_provider", "Unnamed", R"({"provider_name":"Unnamed"})");
  for (const auto& c : cases) {
    // The profile cached last is the one loaded, so each row replaces the one before it without a
    // delete.
    cache_profile(testing::outlet_profile_json("Main Street POS", c.precision, c.more));
    const auto env = load();
    ASSERT_TRUE(env) << c.name << ": " << env.error().message;
    EXPECT_EQ(env->kot_prefix, c.kot_prefix) << c.name;
    // The three precisions are compared as one vector so that a failure prints them side by side.
    EXPECT_EQ(std::vector<std::uint32_t>({env->money_precision, env->qty_precision, env->rate_precision}),
              std::vector<std::uint32_t>({c.money, c.qty, c.rate}))
        << c.name;
    EXPECT_EQ(env->provider_enabled, c.providers) << c.name;
    EXPECT_EQ(std::vector<bool>({env->void_requires_manager_pin, env->qr_requires_confirmation, env->qr_paid_auto_send,
                                 env->multi_order_tables}),
              std::vector<bool>({c.void_pin, c.qr_confirm, c.qr_auto_send, c.multi_order}))
        << c.name;
    EXPECT_EQ(env->void_approver_roles, c.roles) << c.name;
  }
}

// Stored records that are valid JSON but do not fit their type are left out one by one, or lose
// just the unreadable part, and the load still succeeds.
TEST_F(OutletEnvLoad, MasterListsSkipWhatDoesNotRead) {
  cache_profile(testing::outlet_profile_json());
  register_device();
  master("kitchen_station", "Bar", R"({"name":"Bar","print_kot":1})");
  // The text "yes" is no value for kds, so this station is missing from the parsed list while its
  // raw record is kept.
  master("kitchen_station", "Broken", R"({"name":"Broken","kds":"yes"})");
  // A record may also be an array, read by position: "Grill" is the name and 1 becomes is_default.
  master("kitchen_station", "Grill", R"(["Grill",1])");
  master("restaurant_table", "T1", R"({"name":"T1","seats":"4","table_label":" Window "})");
  // Seats of 4.5 are no whole number. The table stays known by name but gets no seat count, unlike
  // T1, whose text "4" is read as 4.
  master("restaurant_table", "T2", R"({"name":"T2","seats":4.5})");
  master("delivery_driver", "Sami", R"({"name":"Sami","phone":"0790000000"})");
  master("delivery_driver", "Nameless", R"({"phone":"0790000001"})");
  db_.execute(
      "INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES "
      "('amal@outlet', 'Amal', 1, '[\"Restaurant Manager\"]', 'x'), ('omar@outlet', 'Omar', 0, '[]', 'x')");
  db_.execute(
      "INSERT INTO item_group (name, parent_item_group, lft, rgt, name_ar, updated_at) VALUES "
      "('All Item Groups', NULL, 1, 4, NULL, 'x'), ('Drinks', 'All Item Groups', 2, 3, 'مشروبات', 'x')");

  const auto env = load();
  ASSERT_TRUE(env) << env.error().message;
  std::vector<std::string> stored;
  for (const auto& record : env->station_records) stored.push_back(pos::write_json(record));
  // The raw records keep all three stations, including the one that does not parse, in their
  // stored shape.
  EXPECT_EQ(stored, (std::vector<std::string>{R"({"name":"Bar","print_kot":1})", R"({"name":"Broken","kds":"yes"})",
                                              R"(["Grill",1])"}));
  StationRoute bar;
  bar.name = "Bar";
  bar.print_kot = 1;
  StationRoute grill;
  grill.name = "Grill";
  grill.is_default = 1;
  EXPECT_EQ(env->stations, (std::vector<StationRoute>{bar, grill}));
  EXPECT_EQ(env->tables->names, (std::set<std::string>{"T1", "T2"}));
  EXPECT_EQ(env->tables->seats, (std::map<std::string, std::int64_t>{{"T1", 4}}));
  EXPECT_EQ(env->tables->labels, (std::map<std::string, std::string>{{"T1", "Window"}}));
  ASSERT_EQ(env->drivers.size(), 1u);
  EXPECT_EQ(pos::write_json(env->drivers.at("Sami")), R"({"name":"Sami","phone":"0790000000"})");
  // Despite its name the map goes from user to roles. Omar is disabled and therefore absent.
  EXPECT_EQ(env->cashier_names,
            (std::map<std::string, std::vector<std::string>>{{"amal@outlet", {"Restaurant Manager"}}}));
  // The root group has no parent and no Arabic name, and both NULL columns must come back as
  // std::nullopt, not as empty texts.
  EXPECT_EQ(env->item_groups, (std::vector<ItemGroup>{{"All Item Groups", std::nullopt, 1, 4, std::nullopt},
                                                      {"Drinks", "All Item Groups", 2, 3, "مشروبات"}}));
}

// The counterpart to skipping: text that is not JSON at all fails the whole load, where a
// well-formed record of the wrong shape is passed over.
TEST_F(OutletEnvLoad, AFailedMasterLoadEndsTheCall) {
  cache_profile(testing::outlet_profile_json());
  register_device();
  master("restaurant_table", "T1", "{");
  const auto env = load();
  ASSERT_FALSE(env);
  EXPECT_EQ(env.error().code, ErrorCode::internal);
  EXPECT_TRUE(env.error().message.starts_with("serialization error: ")) << env.error().message;
}

// With the outbox rules in place the environment read last is handed out again:
// every change to a table it is read from, committed or not, must be seen by
// the next load, and a rolled-back change must be forgotten.
TEST_F(OutletEnvLoad, AKeptEnvironmentFollowsEveryChangeOfItsSources) {
  cache_profile(testing::outlet_profile_json());
  register_device();
  ASSERT_TRUE(outbox::ensure(db_));
  // Condenses an environment into one line: money precision, device short name, number of
  // stations, number of item groups, then the cashiers in map order. It returns a value, so it
  // cannot use ASSERT_TRUE. It records the failure with EXPECT_TRUE and returns an empty text,
  // which matches no expected line.
  const auto digest = [&] {
    const auto env = load("waiter");
    EXPECT_TRUE(env) << env.error().message;
    if (!env) return std::string();
    std::string text = fmt::format("{} {} {} {}", env->money_precision, env->device_short, env->stations.size(),
                                   env->item_groups.size());
    for (const auto& [user, roles] : env->cashier_names) text += " " + user;
    return text;
  };
  EXPECT_EQ(digest(), "3 T1 0 0");
  // The second call has no change in between, so it must repeat the first answer.
  EXPECT_EQ(digest(), "3 T1 0 0");

  // The rows build on each other and must keep their order: the precision 2 from the first row and
  // the "T9" from the second are still expected in the last one.
  const struct {
    const char* name;
    std::function<void()> change;
    const char* seen;
  } cases[] = {
      {"a new outlet profile", [&] { cache_profile(testing::outlet_profile_json("Main Street POS", 2)); }, "2 T1 0 0"},
      {"a new device profile", [&] { testing::register_device(db_, "T1-", "T9"); }, "2 T9 0 0"},
      {"a cashier pulled", [&] { testing::add_cashier(db_, "mona"); }, "2 T9 0 0 mona"},
      {"a station pulled", [&] { master("kitchen_station", "grill", R"({"name":"grill","items":["BURGER"]})"); },
       "2 T9 1 0 mona"},
      {"an item group pulled",
       [&] { db_.execute("INSERT INTO item_group (name, lft, rgt, updated_at) VALUES ('Food', 1, 2, 'x')"); },
       "2 T9 1 1 mona"},
      {"the cashiers cleared", [&] { db_.execute("DELETE FROM cashier"); }, "2 T9 1 1"},
      {"the station dropped", [&] { db_.execute("DELETE FROM rest_master"); }, "2 T9 0 1"},
  };
  for (const auto& c : cases) {
    c.change();
    EXPECT_EQ(digest(), c.seen) << c.name;
  }

  {
    // The transaction is never committed, so leaving the block rolls the cashier back. The digest
    // inside the block must already show him, since the load runs on the same connection.
    pos::Transaction transaction(db_, pos::TransactionKind::immediate);
    testing::add_cashier(db_, "omar");
    EXPECT_EQ(digest(), "2 T9 0 1 omar");
  }
  EXPECT_EQ(digest(), "2 T9 0 1") << "the rolled-back cashier";

  // Another till's database never gets this one's environment.
  const pos::testing::TempDir other_dir;
  // The second database has precision 3 while the first is at 2 by now, so handing out the wrong
  // environment would show in the number.
  pos::Connection other = testing::open_restaurant_database(other_dir / "tovira-restaurant.db", kNow);
  testing::cache_outlet_profile(other, testing::outlet_profile_json("Main Street POS", 3));
  testing::register_device(other);
  ASSERT_TRUE(outbox::ensure(other));
  const auto theirs = load_outlet_env(other, std::nullopt, clock_);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(theirs->money_precision, 3u);
  // Loading the other database must not have disturbed what the first connection gets.
  EXPECT_EQ(digest(), "2 T9 0 1");

  // The job's user and time are its own on a kept environment too.
  clock_.set(kNow + 24h);
  // The earlier loads named "waiter" as the acting user. This one names nobody and must not
  // inherit him.
  const auto later = load();
  ASSERT_TRUE(later);
  EXPECT_EQ(later->acting_user, std::nullopt);
  EXPECT_EQ(later->now, kNow + 24h);
  // The date has to be worked out again from the moved clock, not kept with the rest.
  EXPECT_EQ(later->today, "2026-12-28");
}

}  // namespace
}  // namespace restaurant
