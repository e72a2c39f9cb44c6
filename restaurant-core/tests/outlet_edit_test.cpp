#include "restaurant-core/src/outlet_edit.hpp"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/engine/hub_approvals.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

pos::Instant at(int seconds) { return pos::Instant{} + std::chrono::seconds(1'800'000'000 + seconds); }

constexpr std::string_view kTillOnly = "Only a restaurant till changes tables, menu items and service providers";
constexpr std::string_view kNoHubPin =
    "The outlet hub did not check this manager's PIN for this till: save the change again with the manager's PIN "
    "(Mona)";

// Notes the steps called; a step named in `refuse` answers a refusal.
class NotedSteps final : public OutletEditSteps {
 public:
  Result<std::optional<std::string>> apply_provider_edit(pos::Connection&, const pos::JsonValue&,
                                                         pos::Instant) const override {
    return step("provider");
  }
  Result<std::optional<std::string>> apply_table_edit(pos::Connection&, const pos::JsonValue&,
                                                      pos::Instant) const override {
    return step("table");
  }
  Result<std::optional<std::string>> apply_price_edit(pos::Connection&, const pos::Bootstrap&, const pos::JsonValue&,
                                                      std::optional<std::string_view> local_id,
                                                      std::string_view approver, const pos::JsonValue&) const override {
    return step(fmt::format("price {} by {}", local_id.value_or("-"), approver));
  }
  Result<std::optional<std::string>> upsert_outlet_item(pos::Connection&, const pos::Bootstrap&, const pos::JsonValue&,
                                                        const pos::JsonValue&, pos::Instant) const override {
    return step("item");
  }
  std::string outlet_edit_label(std::string_view type, const pos::JsonValue& payload) const override {
    return fmt::format("{} {}", type, json_text(payload.find("local_id")).value_or(""));
  }

  mutable std::vector<std::string> called;
  std::optional<std::string> refuse;

 private:
  Result<std::optional<std::string>> step(std::string name) const {
    called.push_back(name);
    if (refuse && name.starts_with(*refuse)) return fmt::format("{} refused", *refuse);
    return std::nullopt;
  }
};

class OutletEditAtHubTest : public ::testing::Test {
 protected:
  OutletEditAtHubTest() {
    testing::register_device(db, "H-", "H", "hub");
    set_settings("{}");
    testing::add_cashier(db, "Mona", R"(["Waiter","Restaurant Manager"])");
    testing::add_cashier(db, "Sami", R"(["Waiter"])");
  }

  void set_settings(std::string_view settings) {
    testing::cache_outlet_profile(
        db, testing::outlet_profile_json("Main Street POS", 3, fmt::format(R"("restaurant":{})", settings)));
  }

  std::string approve(std::string_view approver = "Mona", std::string_view device = "dev-t2", int issued = 0) {
    return issue_hub_approval(db, device, approver, at(issued)).value();
  }

  pos::HubEventContext edit(std::string_view approver = "Mona", std::optional<std::string> type = "restaurant_pos") {
    std::string payload = R"({"local_id":"t1","label":"Patio 1")";
    if (!approver.empty()) payload += fmt::format(R"(,"approved_by":" {} ")", approver);
    payload += "}";
    return {.event_id = "ev-1",
            .operation = "upsert",
            .local_id = "t1",
            .payload = *pos::parse_json(payload),
            .device_id = "dev-t2",
            .device_name = "T2",
            .device_short = "B",
            .confirmed_type = std::move(type)};
  }

  // As the hub's intake calls it: through the kind's interface, at the
  // kind's clock.
  pos::Result<pos::EventDescription> apply(std::string_view aggregate_type, const pos::HubEventContext& event) {
    const OutletEditKind kind(aggregate_type, steps, clock);
    const pos::OutboxPushHandler& handler = kind;
    return handler.describe_hub_event(db, event);
  }

  std::optional<std::string> used_for(const std::string& token) {
    return std::get<0>(
        *db.query_row<std::optional<std::string>>("SELECT used_for FROM rest_hub_approval WHERE token = ?1", token));
  }

  void queue(std::string_view event_id, std::string_view local_id, std::string_view state) {
    db.execute(
        "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
        "payload_hash, sequence_no, label, state, created_at, updated_at) VALUES (?1, 'Tovira Table', ?2, 'upsert', "
        "'{}', 'h', (SELECT COUNT(*) + 1 FROM sync_outbox), 'l', ?3, 't', 't')",
        event_id, local_id, state);
  }

  const pos::testing::LogCapture log;
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "hub.db", at(0));
  std::shared_ptr<NotedSteps> steps = std::make_shared<NotedSteps>();
  std::shared_ptr<pos::testing::FakeClock> clock = std::make_shared<pos::testing::FakeClock>(at(60), std::nullopt);
};

TEST_F(OutletEditAtHubTest, RefusesBeforeWritingAnythingUnlessAManagerOfATillMadeTheChange) {
  struct Case {
    const char* name;
    pos::HubEventContext event;
    std::string message;
  };
  const std::string default_role = "may not change the outlet's tables and menu (needs the Restaurant Manager role)";
  const std::vector<Case> cases = {
      {"waiter phone", edit("Mona", "waiter"), std::string(kTillOnly)},
      {"kitchen display", edit("Mona", "kds"), std::string(kTillOnly)},
      {"unconfirmed", edit("Mona", std::nullopt), std::string(kTillOnly)},
      {"case of the type", edit("Mona", "Restaurant_pos"), std::string(kTillOnly)},
      {"no approver", edit(""), " " + default_role},
      {"waiter role only", edit("Sami"), "Sami " + default_role},
      {"not a cashier", edit("Nobody"), "Nobody " + default_role},
  };
  const std::string token = approve();
  for (const Case& c : cases) {
    const auto result = apply("Tovira Menu Item", c.event);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), pos::CoreError::validation(c.message)) << c.name;
  }
  EXPECT_THAT(steps->called, IsEmpty());
  EXPECT_EQ(used_for(token), std::nullopt);
}

TEST_F(OutletEditAtHubTest, TheApprovingRolesComeFromTheOutletsSettings) {
  set_settings(R"({"void_approver_roles":["Owner"," Shift Lead "]})");
  const auto refused = apply("Tovira Table", edit("Mona"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message,
            "Mona may not change the outlet's tables and menu (needs the Owner or Shift Lead "
            "role)");

  testing::add_cashier(db, "Rana", R"(["Shift Lead"])");
  approve("Rana");
  EXPECT_TRUE(apply("Tovira Table", edit("Rana")).has_value());
}

TEST_F(OutletEditAtHubTest, AHubWithoutItsOutletProfileRefusesEveryEdit) {
  db.execute("DELETE FROM profile_cache");
  const auto result = apply("Tovira Table", edit());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), pos::CoreError::server("The outlet hub is not set up"));
}

TEST_F(OutletEditAtHubTest, SpendsTheOldestApprovalTheHubGaveThisTillForTheManagerOnce) {
  approve("Mona", "dev-other");
  const auto none = apply("Tovira Table", edit());
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), pos::CoreError::validation(std::string(kNoHubPin)));
  EXPECT_THAT(steps->called, IsEmpty());

  const std::string second = approve("Mona", "dev-t2", 2);
  const std::string first = approve("Mona", "dev-t2", 1);
  ASSERT_TRUE(apply("Tovira Table", edit()).has_value());
  EXPECT_EQ(used_for(first), "outlet_edit:Tovira Table/t1");
  EXPECT_EQ(used_for(second), std::nullopt);
  ASSERT_TRUE(apply("Tovira Table", edit()).has_value());
  EXPECT_EQ(used_for(second), "outlet_edit:Tovira Table/t1");

  const auto spent = apply("Tovira Table", edit());
  ASSERT_FALSE(spent.has_value());
  EXPECT_EQ(spent.error().message, kNoHubPin);

  // An approval is good until it expires at the kind's clock.
  const std::string late = approve("Mona", "dev-t2", 3);
  clock->advance(std::chrono::seconds(kHubApprovalSecs) - std::chrono::seconds(57));
  EXPECT_EQ(apply("Tovira Table", edit()).error().message, kNoHubPin);
  EXPECT_EQ(used_for(late), std::nullopt);
}

TEST_F(OutletEditAtHubTest, AppliesTheEditByItsTypeAndPassesARefusalOnAsValidation) {
  struct Case {
    const char* type;
    std::optional<std::string> refuse;
    std::vector<std::string> called;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {"Tovira Service Provider", std::nullopt, {"provider"}, std::nullopt},
      {"Tovira Table", std::nullopt, {"table"}, std::nullopt},
      {"Tovira Menu Item", std::nullopt, {"price t1 by Mona", "item"}, std::nullopt},
      {"Tovira Table", "table", {"table"}, "table refused"},
      {"Tovira Menu Item", "price", {"price t1 by Mona"}, "price refused"},
      {"Tovira Menu Item", "item", {"price t1 by Mona", "item"}, "item refused"},
  };
  for (const Case& c : cases) {
    steps->called.clear();
    steps->refuse = c.refuse;
    approve();
    const auto result = apply(c.type, edit());
    EXPECT_EQ(steps->called, c.called) << c.type;
    if (c.refusal) {
      ASSERT_FALSE(result.has_value()) << c.type;
      EXPECT_EQ(result.error(), pos::CoreError::validation(*c.refusal));
    } else {
      EXPECT_TRUE(result.has_value()) << c.type;
    }
  }
}

TEST_F(OutletEditAtHubTest, QueuesTheChangeBehindTheAggregatesNewestOpenEventUnderItsLabel) {
  queue("e-1", "t1", "done");
  queue("e-2", "t1", "retry");
  queue("e-3", "t9", "pending");
  approve();
  EXPECT_EQ(apply("Tovira Table", edit()),
            (pos::EventDescription{.label = "Tovira Table t1 · T2", .depends_on_event_id = "e-2"}));

  queue("e-4", "t1", "done");
  approve();
  pos::HubEventContext without_terminal = edit();
  without_terminal.device_name.reset();
  EXPECT_EQ(apply("Tovira Table", without_terminal),
            (pos::EventDescription{.label = "Tovira Table t1 · ", .depends_on_event_id = std::nullopt}));
  const auto latest = pos::latest_outbox_event_state(db, "Tovira Table", "t9").value();
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(latest->event_id, "e-3");
  EXPECT_EQ(latest->state, pos::OutboxState::pending);
}

}  // namespace
}  // namespace restaurant
