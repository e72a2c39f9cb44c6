/*
 * Tests how edits to an outlet's tables, menu items and service providers are applied at the hub,
 * labelled, answered by the back office and dismissed. At the hub an edit must pass the checks on
 * the sender's type and the approver's role before it spends a hub approval, and then it reaches
 * the steps that write the record. One fixture swaps those steps for a recorder to see their order
 * and refusals, while the other two run OutletEditApplySteps against a database in a temporary
 * folder. Approvals and the fake clock count from the same base instant, so their ages can be
 * worked out from the numbers in a test.
 */
#include "restaurant-core/src/outlet_edit.hpp"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/app/registry.hpp"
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

// The base of 1,800,000,000 seconds after the epoch is 2027-01-15T08:00:00Z, so at(60), where the
// fixtures start their clock, is 08:01:00. Small arguments keep the order of issue and expiry
// readable in the tests.
pos::Instant at(int seconds) { return pos::Instant{} + std::chrono::seconds(1'800'000'000 + seconds); }

constexpr std::string_view kTillOnly = "Only a restaurant till changes tables, menu items and service providers";
// The name in brackets is the approver carried by the event, so this text fits edits approved by
// Mona and no others.
constexpr std::string_view kNoHubPin =
    "The outlet hub did not check this manager's PIN for this till: save the change again with the manager's PIN "
    "(Mona)";

// Notes the steps called; a step named in `refuse` refuses.
class NotedSteps final : public OutletEditSteps {
 public:
  // The four overrides ignore the connection, payload and time and write nothing, so a test that
  // uses them sees which steps ran but no change to master records.
  Result<void> upsert_outlet_provider(pos::Connection&, const pos::JsonValue&, pos::Instant) const override {
    return step("provider");
  }
  Result<void> upsert_outlet_table(pos::Connection&, const pos::JsonValue&, pos::Instant) const override {
    return step("table");
  }
  // The name noted carries both arguments, so a test can tell that the handler passed the event's
  // local id as the item code and the approver without the spaces around it: "price t1 by Mona".
  Result<void> apply_price_edit(pos::Connection&, const pos::Bootstrap&, const pos::JsonValue&,
                                std::string_view item_code, std::string_view approver, pos::JsonValue&,
                                const ChannelPriceSources&) const override {
    return step(fmt::format("price {} by {}", item_code, approver));
  }
  Result<void> upsert_outlet_item(pos::Connection&, const pos::Bootstrap&, const pos::JsonValue&, const pos::JsonValue&,
                                  pos::Instant, const ChannelPriceSources&) const override {
    return step("item");
  }

  // The overrides are const, as the interface demands, so the list must be mutable for them to add
  // to it.
  mutable std::vector<std::string> called;
  std::optional<std::string> refuse;

 private:
  // The name is noted before the refusal is decided, so a refused step still appears in `called`.
  // The match is by prefix because the price step's name has a variable tail: refusing "price"
  // catches "price t1 by Mona".
  Result<void> step(std::string name) const {
    called.push_back(name);
    if (refuse && name.starts_with(*refuse)) {
      return std::unexpected(RestaurantError(ErrorCode::validation, fmt::format("{} refused", *refuse)));
    }
    return {};
  }
};

class OutletEditAtHubTest : public ::testing::Test {
 protected:
  // The body runs after the member initialisers below, so the database is already open here. Mona
  // holds the manager role that the default settings ask for, while Sami is a known cashier
  // without it, which separates a missing role from an unknown user.
  OutletEditAtHubTest() {
    testing::register_device(db, "H-", "H", "hub");
    set_settings("{}");
    testing::add_cashier(db, "Mona", R"(["Waiter","Restaurant Manager"])");
    testing::add_cashier(db, "Sami", R"(["Waiter"])");
  }

  // Caches a whole profile around the given "restaurant" object, so a later call in a test
  // replaces the settings made by the constructor. The argument must be a JSON object, since it is
  // pasted in as text.
  void set_settings(std::string_view settings) {
    testing::cache_outlet_profile(
        db, testing::outlet_profile_json("Main Street POS", 3, fmt::format(R"("restaurant":{})", settings)));
  }

  // The defaults match the approver and the device id of edit(), so approve() followed by apply()
  // goes through. Changing either one gives an approval that the default event cannot spend.
  std::string approve(std::string_view approver = "Mona", std::string_view device = "dev-t2", int issued = 0) {
    return issue_hub_approval(db, device, approver, at(issued)).value();
  }

  // The approver is written with a space on both sides, so every test that expects plain "Mona"
  // also checks the trimming. An empty approver leaves the field out altogether rather than
  // sending an empty text, and a type of nullopt stands for a sender whose type was not confirmed.
  pos::HubEventContext edit(std::string_view approver = "Mona", std::optional<std::string> type = "restaurant_pos") {
    std::string payload = R"({"local_id":"t1","table_label":"Patio 1")";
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
    const OutletEditPushHandler kind(aggregate_type, steps, clock);
    const pos::OutboxPushHandler& handler = kind;
    return handler.describe_hub_event(db, event);
  }

  // The row must exist, because the query's result is dereferenced at once. The optional returned
  // is the column itself: nullopt means that the approval is there but has not been spent.
  std::optional<std::string> used_for(const std::string& token) {
    return std::get<0>(
        *db.query_row<std::optional<std::string>>("SELECT used_for FROM rest_hub_approval WHERE token = ?1", token));
  }

  // The sequence number is the row count plus one, so events rank in the order in which a test
  // queues them. The aggregate type is fixed to tables, which means a record is told apart by its
  // local id alone.
  void queue(std::string_view event_id, std::string_view local_id, std::string_view state) {
    db.execute(
        "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
        "payload_hash, sequence_no, label, state, created_at, updated_at) VALUES (?1, 'Tovira Table', ?2, 'upsert', "
        "'{}', 'h', (SELECT COUNT(*) + 1 FROM sync_outbox), 'l', ?3, 't', 't')",
        event_id, local_id, state);
  }

  const pos::testing::LogCapture log;
  // Members are destroyed in reverse order, so the folder has to be declared before the database:
  // the connection is then closed before the folder object goes.
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "hub.db", at(0));
  // The handler and the fixture share this object, so a test can set `refuse` before a call and
  // read `called` after it.
  std::shared_ptr<NotedSteps> steps = std::make_shared<NotedSteps>();
  std::shared_ptr<pos::testing::FakeClock> clock = std::make_shared<pos::testing::FakeClock>(at(60), std::nullopt);
};

// A valid approval for Mona waits throughout, so the first four cases can fail on the sender's
// type alone. The token must still be unspent at the end: a refusal on type or role may not cost
// the manager an approval, and no step may have run.
TEST_F(OutletEditAtHubTest, RefusesBeforeWritingAnythingUnlessAManagerOfATillMadeTheChange) {
  struct Case {
    const char* name;
    pos::HubEventContext event;
    std::string message;
  };
  // The settings are empty here, so the role named is the default one. The approver's name is put
  // in front of this text, which is why the case without an approver expects it to start with a
  // space.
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

// Configured roles replace the default instead of adding to it, so Mona's Restaurant Manager role
// no longer counts. She has no approval either, yet the message speaks of the role, which shows
// that the role is checked first. " Shift Lead " is trimmed before it is compared and shown.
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

// The refusal is a server error and not a validation error, because the fault lies with the hub's
// own state and not with the edit that was sent.
TEST_F(OutletEditAtHubTest, AHubWithoutItsOutletProfileRefusesEveryEdit) {
  db.execute("DELETE FROM profile_cache");
  const auto result = apply("Tovira Table", edit());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), pos::CoreError::server("The outlet hub is not set up"));
}

TEST_F(OutletEditAtHubTest, SpendsTheOldestApprovalTheHubGaveThisTillForTheManagerOnce) {
  // An approval belongs to one device: this one names the right manager but another device, so the
  // edit from dev-t2 is turned down as if no approval existed.
  approve("Mona", "dev-other");
  const auto none = apply("Tovira Table", edit());
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), pos::CoreError::validation(std::string(kNoHubPin)));
  EXPECT_THAT(steps->called, IsEmpty());

  // The later approval is created first on purpose. Choosing by insertion order would spend
  // `second`, while choosing by time of issue spends `first`, issued at second 1 instead of 2.
  const std::string second = approve("Mona", "dev-t2", 2);
  const std::string first = approve("Mona", "dev-t2", 1);
  ASSERT_TRUE(apply("Tovira Table", edit()).has_value());
  // The mark left on a spent approval is made of the edit's type and local id, so it tells which
  // record the approval was used for.
  EXPECT_EQ(used_for(first), "outlet_edit:Tovira Table/t1");
  EXPECT_EQ(used_for(second), std::nullopt);
  // The same event sent again is not recognised as a repeat at this level; it needs and spends a
  // further approval.
  ASSERT_TRUE(apply("Tovira Table", edit()).has_value());
  EXPECT_EQ(used_for(second), "outlet_edit:Tovira Table/t1");

  const auto spent = apply("Tovira Table", edit());
  ASSERT_FALSE(spent.has_value());
  EXPECT_EQ(spent.error().message, kNoHubPin);

  // An approval is good until it expires at the kind's clock.
  const std::string late = approve("Mona", "dev-t2", 3);
  // The clock stands at 60 and the approval was issued at 3, so it is 57 seconds old. Advancing by
  // the lifetime less 57 makes its age exactly kHubApprovalSecs, which already counts as expired,
  // and an expired approval is left unspent.
  clock->advance(std::chrono::seconds(kHubApprovalSecs) - std::chrono::seconds(57));
  EXPECT_EQ(apply("Tovira Table", edit()).error().message, kNoHubPin);
  EXPECT_EQ(used_for(late), std::nullopt);
}

// A menu item takes two steps, price first and then item, and a refused price must stop the item
// from being written. Whatever step refuses, its message reaches the sender unchanged as a
// validation error.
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
    // The recorder is shared by all cases, so its list is emptied and its refusal set afresh, or
    // one case would leak into the next.
    steps->called.clear();
    steps->refuse = c.refuse;
    // Each case gets a fresh approval, because an edit that goes through spends the one it finds.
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

// The new change has to wait for an unfinished one to the same record. Of the events for t1 the
// newest is e-2, still in retry, so it becomes the dependency; e-3 is newer but belongs to t9.
TEST_F(OutletEditAtHubTest, QueuesTheChangeBehindTheAggregatesNewestOpenEventUnderItsLabel) {
  queue("e-1", "t1", "done");
  queue("e-2", "t1", "retry");
  queue("e-3", "t9", "pending");
  approve();
  EXPECT_EQ(apply("Tovira Table", edit()),
            (pos::EventDescription{.label = "Table Patio 1 · upsert · T2", .depends_on_event_id = "e-2"}));

  // Now the newest event for t1 is done, so the edit depends on nothing, although the older e-2 is
  // still in retry: the state of the newest event alone decides.
  queue("e-4", "t1", "done");
  approve();
  // Without a device name the label keeps its last separator and ends in an empty part.
  pos::HubEventContext without_terminal = edit();
  without_terminal.device_name.reset();
  EXPECT_EQ(apply("Tovira Table", without_terminal),
            (pos::EventDescription{.label = "Table Patio 1 · upsert · ", .depends_on_event_id = std::nullopt}));
  // Read back directly, t9 still has its pending event, so the empty dependency above comes from
  // t1's own events and not from an empty queue.
  const auto latest = pos::latest_outbox_event_state(db, "Tovira Table", "t9").value();
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(latest->event_id, "e-3");
  EXPECT_EQ(latest->state, pos::OutboxState::pending);
}

}  // namespace
}  // namespace restaurant

namespace restaurant {
namespace {

// The type picks the key that is read, so the provider case ignores its table_label. A missing
// key, a value that is not text or a payload that is not an object gives an empty name, seen as
// two spaces in a row; the local id is not used in its place.
TEST(OutletEditLabel, NamesTheRecordByItsTypesKey) {
  struct Case {
    std::string_view type;
    std::string_view payload;
    std::string_view label;
  };
  const std::vector<Case> cases = {
      {"Tovira Service Provider", R"({"provider_name":" Rider Co ","table_label":"x"})",
       "Service provider Rider Co · upsert"},
      {"Tovira Table", R"({"table_label":"Patio 4"})", "Table Patio 4 · upsert"},
      {"Tovira Table", R"({"local_id":"T-A7-1"})", "Table  · upsert"},
      {"Tovira Table", R"({"table_label":4})", "Table  · upsert"},
      {"Tovira Menu Item", R"({"item_name":"Burger"})", "Item Burger · upsert"},
      {"Tovira Menu Item", R"(["Burger"])", "Item  · upsert"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outlet_edit_label(c.type, *pos::parse_json(c.payload)), c.label) << c.payload;
  }
}

// These tests work on a till's database and call the handler's later stages directly: the answer,
// the change of sync state and the dismissal.
class OutletEditKindTest : public ::testing::Test {
 protected:
  OutletEditKindTest() { testing::register_device(db, "T1-", "T1"); }

  // Passes a back-office answer to a handler of the given type. The JSON must parse, as the result
  // is dereferenced unchecked by the helper, and the record's own erp_name stays "X" so that a
  // name found in a marker can only come from the result or the local id.
  pos::Result<void> answer(std::string_view type, std::string_view local_id, std::string_view result) {
    const OutletEditPushHandler kind(type, std::make_shared<OutletEditApplySteps>(), clock);
    pos::AnswerRecord record;
    record.erp_name = "X";
    record.result = *pos::parse_json(result);
    return kind.apply_answer(db, local_id, record, at(5));
  }

  // Two levels of optional keep two cases apart: the outer one is empty when the key has no row,
  // the inner one when the row exists but holds NULL.
  std::optional<std::optional<std::string>> meta(std::string_view key) {
    const auto row = db.query_row<std::optional<std::string>>("SELECT value FROM rest_meta WHERE key = ?1", key);
    if (!row) return std::nullopt;
    return std::get<0>(*row);
  }

  // Builds a list of consecutive notes: notes_json(49, 5) gives "n49" to "n53".
  static std::string notes_json(int first, int count) {
    std::string out = "[";
    for (int i = first; i < first + count; ++i) out += fmt::format(R"({}"n{}")", i == first ? "" : ",", i);
    return out + "]";
  }

  // Plays the dismissal of a refused change, with `waiting` as the changes queued behind it. The
  // set returned holds the event ids that may go on without it.
  pos::Result<std::set<std::string>> dismiss(std::string_view type, std::string_view local_id,
                                             std::vector<pos::DependentChange> waiting) {
    const OutletEditPushHandler kind(type, std::make_shared<OutletEditApplySteps>(), clock);
    pos::EventQueue context{.connection = db, .registry = registry, .queued = 0, .now = at(9)};
    pos::DismissedChange change;
    change.event_id = "ev-refused";
    change.aggregate_type = std::string(type);
    change.aggregate_local_id = std::string(local_id);
    change.dependants = std::move(waiting);
    return kind.on_dismiss(context, change);
  }

  static pos::DependentChange waiting(std::string id, std::string type, std::string local_id) {
    pos::DependentChange change;
    change.event_id = std::move(id);
    change.aggregate_type = std::move(type);
    change.aggregate_local_id = std::move(local_id);
    return change;
  }

  const pos::testing::LogCapture log;
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "till.db", at(0));
  std::shared_ptr<pos::testing::FakeClock> clock = std::make_shared<pos::testing::FakeClock>(at(60), std::nullopt);
  pos::Registry registry;
};

// Menu items are marked by local id, and an answer turns "pending" into "accepted" but creates no
// marker where there was none, as FRIES shows.
TEST_F(OutletEditKindTest, TheAnswerSettlesOnlyTheMarkersThatHoldAValue) {
  ASSERT_TRUE(rest_meta_set(db, "provisional:BURGER", "pending").has_value());
  ASSERT_TRUE(answer("Tovira Menu Item", "BURGER", R"({"name":"ITM-1"})").has_value());
  EXPECT_EQ(meta("provisional:BURGER"), std::optional<std::string>("accepted"));
  ASSERT_TRUE(answer("Tovira Menu Item", "FRIES", R"({"name":"ITM-2"})").has_value());
  EXPECT_EQ(meta("provisional:FRIES"), std::nullopt);

  ASSERT_TRUE(rest_meta_set(db, "provider_pending:Rider Co", "1").has_value());
  // A provider's marker is keyed by the provider's name and not by its local id, so the handler
  // needs a text at data.name to find it. An empty data object, a number and a name outside data
  // each leave the marker as it was.
  for (const std::string_view result : {R"({"data":{}})", R"({"data":{"name":7}})", R"({"name":"Rider Co"})"}) {
    ASSERT_TRUE(answer("Tovira Service Provider", "P-4ae0ec2d6cdde7e7", result).has_value());
    EXPECT_EQ(meta("provider_pending:Rider Co"), std::optional<std::string>("1")) << result;
  }
  ASSERT_TRUE(answer("Tovira Service Provider", "P-4ae0ec2d6cdde7e7", R"({"data":{"name":"Rider Co"}})"));
  // Settling a provider clears the value to NULL but keeps the row, hence the filled outer
  // optional around an empty one.
  EXPECT_EQ(meta("provider_pending:Rider Co"), std::optional<std::optional<std::string>>(std::optional<std::string>()));
}

// The stored 48 notes and the 5 new ones make 53, so the oldest three are dropped and the list
// runs from n4 to n53. New notes go to the end.
TEST_F(OutletEditKindTest, KeepsTheLastFiftyTextNotesOfTheBackOffice) {
  ASSERT_TRUE(rest_meta_set(db, std::string(kOutletEditNotesKey), notes_json(1, 48)).has_value());
  ASSERT_TRUE(answer("Tovira Table", "T-1", fmt::format(R"({{"data":{{"notes":{}}}}})", notes_json(49, 5))));
  const auto kept = pos::parse_json(**meta(kOutletEditNotesKey));
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->items().size(), 50U);
  EXPECT_EQ(kept->items().front().as_string(), "n4");
  EXPECT_EQ(kept->items().back().as_string(), "n53");

  // A stored value that is not a list is replaced instead of failing the answer, and from the new
  // notes the number and the null are skipped.
  ASSERT_TRUE(rest_meta_set(db, std::string(kOutletEditNotesKey), R"({"n":1})").has_value());
  ASSERT_TRUE(answer("Tovira Menu Item", "X", R"({"data":{"notes":[1,"Priced by the office",null]}})"));
  EXPECT_EQ(meta(kOutletEditNotesKey), std::optional<std::string>(R"(["Priced by the office"])"));
  EXPECT_THAT(log.lines(), ::testing::Contains(::testing::HasSubstr("ERPNext: Priced by the office")));

  // An answer without notes leaves the list alone.
  ASSERT_TRUE(answer("Tovira Menu Item", "X", R"({"data":{"notes":"none"}})"));
  EXPECT_EQ(meta(kOutletEditNotesKey), std::optional<std::string>(R"(["Priced by the office"])"));
}

// An error state may still be retried, so "timed out" must not show up among the refusals; the
// blocked state does. When no message comes with it, the word "refused" fills the gap.
TEST_F(OutletEditKindTest, OnlyARefusalForGoodIsLoggedAndNothingChanges) {
  const OutletEditPushHandler kind("Tovira Table", std::make_shared<OutletEditApplySteps>(), clock);
  EXPECT_TRUE(kind.set_sync_state(db, "T-1", pos::SyncState::error, "timed out", at(1)).has_value());
  EXPECT_TRUE(kind.set_sync_state(db, "T-1", pos::SyncState::blocked, "Floor gone", at(1)).has_value());
  EXPECT_TRUE(kind.set_sync_state(db, "T-2", pos::SyncState::blocked, std::nullopt, at(1)).has_value());
  std::vector<std::string> refused;
  for (const std::string& line : log.lines()) {
    if (line.find("outlet change refused") != std::string::npos) refused.push_back(line);
  }
  ASSERT_EQ(refused.size(), 2U);
  EXPECT_THAT(refused[0], ::testing::HasSubstr("outlet change refused: Floor gone"));
  EXPECT_THAT(refused[1], ::testing::HasSubstr("outlet change refused: refused"));
}

TEST_F(OutletEditKindTest, ADismissalTakesTheRecordOutOfUseAndReleasesOtherRecordsEdits) {
  // A table the cache no longer has: nothing is written.
  const auto missing = dismiss("Tovira Table", "T-T1-9", {});
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>("SELECT COUNT(*) FROM rest_master")), 0);

  // Taking a table out of use has to change both places that say so, the `active` field inside the
  // JSON and the `disabled` column beside it, or readers of one would disagree with readers of the
  // other.
  testing::put_master(db, "restaurant_table", "T-T1-1", R"({"name":"T-T1-1","table_label":"Patio","active":1})");
  ASSERT_TRUE(dismiss("Tovira Table", "T-T1-1", {}).has_value());
  const auto table = read_master_record(db, "restaurant_table", "T-T1-1").value();
  EXPECT_EQ(table->find("active")->as_int64(), 0);
  EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>(
                "SELECT disabled FROM rest_master WHERE entity = 'restaurant_table' AND name = 'T-T1-1'")),
            1);

  db.execute(
      "INSERT INTO item (item_code, item_name, stock_uom, is_stock_item, disabled, updated_at) "
      "VALUES ('BURGER', 'Burger', 'Nos', 0, 0, 'x')");
  // A record is identified by type and local id together. ev-3 edits the dismissed item itself and
  // is not released, while ev-2 differs in id and ev-4 in type, so both may go on.
  const auto released =
      dismiss("Tovira Menu Item", "BURGER",
              {waiting("ev-2", "Tovira Menu Item", "FRIES"), waiting("ev-3", "Tovira Menu Item", "BURGER"),
               waiting("ev-4", "Tovira Table", "BURGER")});
  ASSERT_TRUE(released.has_value());
  EXPECT_EQ(*released, (std::set<std::string>{"ev-2", "ev-4"}));
  EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>("SELECT disabled FROM item WHERE item_code = 'BURGER'")), 1);

  // Providers have no dismissal: the call fails with a validation error that tells the user to fix
  // and retry.
  const auto provider = dismiss("Tovira Service Provider", "Rider-2", {});
  ASSERT_FALSE(provider.has_value());
  EXPECT_EQ(provider.error(),
            pos::CoreError::validation(
                "A refused Tovira Service Provider cannot be dismissed; fix it in tovira erp and retry it"));
}

}  // namespace
}  // namespace restaurant

namespace restaurant {
namespace {

// The hub applying a till's table edit to its own master cache.
class HubAppliesTableEdit : public ::testing::Test {
 protected:
  // Stores what the edits below refer to: the approver with the manager's role, and floor F1,
  // which the table payload names.
  HubAppliesTableEdit() {
    testing::register_device(db, "H-", "H", "hub");
    testing::cache_outlet_profile(db, testing::outlet_profile_json("Main Street POS", 2, R"("restaurant":{})"));
    testing::add_cashier(db, "Mona", R"(["Restaurant Manager"])");
    testing::put_master(db, "restaurant_floor", "F1", R"({"name":"F1"})");
  }

  // The local id is fixed to SOUP, so the payloads passed in carry the same one. The approval
  // spent is looked up for dev-t2, the device named here.
  pos::Result<pos::EventDescription> apply_item(std::string_view payload) {
    const OutletEditPushHandler kind("Tovira Menu Item", std::make_shared<OutletEditApplySteps>(), clock);
    const pos::HubEventContext event{.event_id = "ev-2",
                                     .operation = "upsert",
                                     .local_id = "SOUP",
                                     .payload = *pos::parse_json(payload),
                                     .device_id = "dev-t2",
                                     .device_name = "Till 2",
                                     .device_short = "B",
                                     .confirmed_type = "restaurant_pos"};
    return kind.describe_hub_event(db, event);
  }

  // The payload stays the same on every call, so differing results come from the sender's type or
  // from the approvals at hand.
  pos::Result<pos::EventDescription> apply(std::string_view type = "restaurant_pos") {
    const OutletEditPushHandler kind("Tovira Table", std::make_shared<OutletEditApplySteps>(), clock);
    const pos::HubEventContext event{
        .event_id = "ev-1",
        .operation = "upsert",
        .local_id = "T-B-1",
        .payload = *pos::parse_json(R"({"local_id":"T-B-1","table_label":"Patio 4","table_number":null,)"
                                    R"("floor":"F1","section":null,"seats":4,"active":1,"approved_by":"Mona",)"
                                    R"("at":"2027-01-15T08:00:00Z"})"),
        .device_id = "dev-t2",
        .device_name = "Till 2",
        .device_short = "B",
        .confirmed_type = std::string(type)};
    return kind.describe_hub_event(db, event);
  }

  std::int64_t tables() {
    return std::get<0>(
        *db.query_row<std::int64_t>("SELECT COUNT(*) FROM rest_master WHERE entity = 'restaurant_table'"));
  }

  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "hub.db", at(0));
  std::shared_ptr<pos::testing::FakeClock> clock = std::make_shared<pos::testing::FakeClock>(at(60), std::nullopt);
};

// The wrong type is reported even though no approval exists, so the type is checked before the
// approval. Neither refusal may leave a table behind.
TEST_F(HubAppliesTableEdit, OnlyOnceForEachApprovalTheHubGaveThatTill) {
  EXPECT_EQ(apply("waiter").error(), pos::CoreError::validation(std::string(kTillOnly)));
  const auto refused = apply();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, kNoHubPin);
  EXPECT_EQ(tables(), 0);

  // Issued at second 1 and used at second 60, the approval is 59 seconds old and still good. It
  // covers one edit, so the same call repeated at the end is refused again.
  issue_hub_approval(db, "dev-t2", "Mona", at(1)).value();
  const auto applied = apply();
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(applied->label, "Table Patio 4 · upsert · Till 2");
  const auto record = read_master_record(db, "restaurant_table", "T-B-1").value();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->find("table_label")->as_string(), "Patio 4");
  EXPECT_EQ(apply().error().message, kNoHubPin);
}

// Mona may change the outlet's menu but is no System Manager, so a price for a provider marked as
// shared is refused. The item count of zero shows that the price check stops the edit before the
// item is written.
TEST_F(HubAppliesTableEdit, AMenuItemIsAppliedWithTheSharedPriceRuleOfItsApprover) {
  testing::put_master(db, "service_provider", "RIDER",
                      R"({"name":"RIDER","provider_name":"Rider Co","price_list":"Rider Prices","shared":1})");
  issue_hub_approval(db, "dev-t2", "Mona", at(1)).value();
  const auto refused =
      apply_item(R"({"local_id":"SOUP","item_name":"Soup","uom":"Nos","approved_by":"Mona","prices":{"default":"4",)"
                 R"("providers":{"RIDER":"3"}}})");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            pos::CoreError::validation("Rider Co is shared by the company: only a System Manager changes its prices"));
  EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>("SELECT COUNT(*) FROM item")), 0);

  // Outside the intake's transaction the refused edit's approval stays spent.
  issue_hub_approval(db, "dev-t2", "Mona", at(2)).value();
  // With the shared provider's price left out, the same item goes through. It leaves the "pending"
  // marker that an answer from the back office later turns into "accepted".
  const auto applied =
      apply_item(R"({"local_id":"SOUP","item_name":"Soup","uom":"Nos","approved_by":"Mona","prices":{"default":"4"}})");
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(applied->label, "Item Soup · upsert · Till 2");
  EXPECT_EQ(rest_meta_get(db, "provisional:SOUP").value(), "pending");
}

}  // namespace
}  // namespace restaurant
