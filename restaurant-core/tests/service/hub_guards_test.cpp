#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/branch/branch_device.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

// The clock stands still here, so a record written during a test is stamped
// 2026-12-27T09:30:00.000Z unless the test moves the clock.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 9h + 30min;

using Access = Result<std::optional<HubAccess>>;

// "earlier" is no timestamp on purpose: a record the service rewrites carries a time from the
// clock, so finding this exact text afterwards proves that nothing was written.
constexpr std::string_view kConfirmedTill =
    R"({"confirmed":true,"confirmedType":"restaurant_pos","checkedAt":"earlier"})";

// Carries the permission code, while the refusals over an order's owner below carry offline. The
// code alone thus tells which of the two checks stopped the change.
const RestaurantError kNotConfirmed{
    ErrorCode::permission,
    "A manager has not confirmed this device on the outlet hub: it cannot take orders or print kitchen tickets while "
    "the hub is not reachable. Try again when the hub is back"};

// The name goes in twice through {0}, once as the owner and once as the place to ask, so a single
// argument fills both.
RestaurantError named_owner(std::string_view name) {
  return {ErrorCode::offline, fmt::format("This order belongs to {0}. The outlet hub is not reachable: until it is "
                                          "back this device works only on the orders it opened. Ask at {0}, or open a "
                                          "new order here",
                                          name)};
}

// Expected both for an owner whose device has no known name and for an order with no usable device
// on it.
const RestaurantError kUnnamedOwner{
    ErrorCode::offline,
    "This order was opened on another device. The outlet hub is not reachable: until it is back this device works "
    "only on the orders it opened. Ask at that device, or open a new order here"};

// A terminal of an outlet hub, set up with an outlet; its hub-access record
// is what each test stores.
class HubGuardsTest : public ::testing::Test {
 protected:
  HubGuardsTest() {
    till.set_up_outlet("Front Till", "terminal");
    seams.hub->role = pos::DeviceRole::terminal;
  }

  // Deletes before it inserts, so a loop can call it once per case and find exactly the record of
  // that case. With nullopt the row is gone, which is not the same as a row holding broken text.
  void keep_record(std::optional<std::string_view> text) {
    till.on_database([&](pos::Connection& db) {
      db.execute("DELETE FROM rest_meta WHERE key = 'hub_access'");
      if (text) db.execute("INSERT INTO rest_meta (key, value) VALUES ('hub_access', ?1)", *text);
    });
  }

  // Reads the raw text past the service, so a test can compare the stored JSON character by
  // character, including key order and nulls.
  std::optional<std::string> record_text() {
    std::optional<std::string> text;
    till.on_database([&](pos::Connection& db) { text = rest_meta_get(db, "hub_access").value(); });
    return text;
  }

  // An open order on this till that records `device` as the one that opened it.
  void order_from(const std::string& local_id, std::optional<std::string> device) {
    // Saved directly and not through the service, so that the order can carry a foreign, blank or
    // absent device.
    OrderState order;
    order.local_id = local_id;
    order.status = "open";
    order.source = "pos";
    order.order_type = "dine_in";
    order.device = std::move(device);
    till.on_database([&](pos::Connection& db) {
      // Throwing ends the test at once. Carrying on without the order would turn an ownership case
      // into a "not found" refusal and hide the cause.
      if (!save_order_state(db, order, kNow)) throw std::runtime_error("order not saved");
    });
  }

  Result<void> guard(std::string_view operation, std::vector<std::string> ids) {
    return service.guard_offline_order_change(operation, ids);
  }

  // Must stay ahead of the two references below: members are initialised in the order of their
  // declaration, and both references are taken from till.
  testing::ServiceOnDisk till{kNow};
  RestaurantService& service = till.service();
  testing::ServiceStandIns& seams = till.stand_ins;
};

// Asks the guard twice per record: with create, which needs no order, and with add_items on an
// order that does not exist. A confirmed device gets past the first check and fails on the missing
// order; any other device never gets that far.
TEST_F(HubGuardsTest, ATerminalMustBeKnownConfirmedAsATillOrWaiterPhone) {
  struct Case {
    const char* name;
    std::optional<std::string_view> record;
    bool passes;
  };
  // A missing or null type passes as long as confirmed is true, but a type that is given has to
  // match exactly: "waiter" passes and "Waiter" does not. In the repeated-key case both values are
  // true, so it is the repetition that makes the record count as not confirmed.
  const Case cases[] = {
      {"never confirmed: no record", std::nullopt, false},
      {"confirmed without a type", R"({"confirmed":true,"confirmedType":null,"checkedAt":null})", true},
      {"confirmed, type left out", R"({"confirmed":true})", true},
      {"confirmed as a till", kConfirmedTill, true},
      {"confirmed as a waiter phone", R"({"confirmed":true,"confirmedType":"waiter"})", true},
      {"confirmed as a kitchen display", R"({"confirmed":true,"confirmedType":"kds"})", false},
      {"confirmed as an unknown type", R"({"confirmed":true,"confirmedType":"Waiter"})", false},
      {"not confirmed", R"({"confirmed":false,"confirmedType":"restaurant_pos"})", false},
      {"without confirmed", R"({"confirmedType":"restaurant_pos"})", false},
      {"a repeated key", R"({"confirmed":true,"confirmed":true})", false},
      {"not JSON", "confirmed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keep_record(c.record);
    // Made anew for each case, so that a refusal logged for one record cannot satisfy or spoil the
    // check of the next.
    const pos::testing::LogCapture logs;
    const Result<void> expected = c.passes ? Result<void>() : std::unexpected(kNotConfirmed);
    // Creating an order and any other change alike; a confirmed device's
    // change of an order it lacks goes on to the order's refusal.
    EXPECT_EQ(guard("create", {}), expected);
    EXPECT_EQ(guard("add_items", {"gone"}),
              c.passes ? std::unexpected(RestaurantError(ErrorCode::not_found, "Order gone not found")) : expected);
    const auto refusal_logged = Contains("warning hub down and this device is not known to be confirmed: refused");
    if (c.passes) {
      EXPECT_THAT(logs.lines(), Not(refusal_logged));
    } else {
      EXPECT_THAT(logs.lines(), refusal_logged);
    }
  }

  // The hub and a till on its own have no device checks.
  keep_record(std::nullopt);
  // The record was removed just before, the very state in which a terminal is refused in the first
  // case. Passing here therefore depends on the role alone.
  for (const pos::DeviceRole role : {pos::DeviceRole::hub, pos::DeviceRole::standalone}) {
    seams.hub->role = role;
    EXPECT_EQ(guard("create", {}), Result<void>());
  }
}

// Builds its own till instead of using the fixture, because the scripted hub status has to be
// handed over at construction.
TEST(HubGuardsOfARemovedTill, ARemovedTerminalIsRefusedBeforeItsConfirmationIsRead) {
  auto hub_status = std::make_shared<testing::ScriptedHubStatus>();
  testing::ServiceOnDisk till(kNow, hub_status);
  till.set_up_outlet("Front Till", "terminal");
  till.stand_ins.hub->role = pos::DeviceRole::terminal;
  // Stores a valid confirmation, so the refusal below can come only from the revoked flag. Were
  // the record read first, this device would pass.
  till.on_database([](pos::Connection& db) {
    db.execute("INSERT INTO rest_meta (key, value) VALUES ('hub_access', ?1)", kConfirmedTill);
  });
  const std::vector<std::string> none;
  const RestaurantError removed{ErrorCode::permission,
                                "This device was removed from the outlet hub: it cannot take orders or print kitchen "
                                "tickets. A manager lets it back in on the hub till"};
  // Going from true to false on the same till also shows that a removal is not remembered: once
  // the flag is cleared, the next call passes.
  for (const bool revoked : {true, false}) {
    // The link has to be filled in before the next line writes revoked through it.
    hub_status->status = {.role = pos::DeviceRole::terminal, .service = std::nullopt, .link = pos::HubLink{}};
    hub_status->status.link->revoked = revoked;
    const Result<void> expected = revoked ? Result<void>(std::unexpected(removed)) : Result<void>();
    EXPECT_EQ(till.service().guard_offline_order_change("create", none), expected) << revoked;
  }
}

// Stores five orders that differ only in the device that opened them, then asks for changes to one
// or two at a time. The first id that fails decides the refusal, and one foreign order is enough
// to stop a change that also names an own order.
TEST_F(HubGuardsTest, OnlyTheOrdersThisTillOpenedMayChangeWhileTheHubIsAway) {
  keep_record(kConfirmedTill);
  std::string own = till.device_id();
  // The lambda takes unsigned char because std::toupper is undefined for negative values, which a
  // plain char may hold.
  std::ranges::transform(own, own.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Upper case and padded with a space and a tab, this id still has to count as the till's own, so
  // owners are compared without regard to case or surrounding blanks.
  order_from("own", " " + own + "\t");
  order_from("waiter", "dev-waiter");
  order_from("stranger", "dev-stranger");
  order_from("no-device", std::nullopt);
  order_from("blank-device", "  ");
  till.on_database([](pos::Connection& db) {
    // Listed in upper case while the order says dev-waiter, so the name lookup must ignore case
    // too. The stranger's device is left out, which is what leads to the refusal without a name.
    const pos::BranchDevice devices[] = {{"DEV-WAITER", "Waiter Sami", false}};
    if (!pos::replace_branch_devices(db, devices, kNow)) throw std::runtime_error("branch devices not kept");
  });

  struct Case {
    const char* operation;
    std::vector<std::string> orders;
    Result<void> expected;
  };
  // With "waiter" and "stranger" both foreign, the answer names Waiter Sami because that id comes
  // first. With "own" and "not-here", the own order passes and the missing one then refuses the
  // whole bill.
  const Case cases[] = {
      {"bill", {"own"}, {}},
      {"bill", {"own", "waiter"}, std::unexpected(named_owner("Waiter Sami"))},
      {"bill", {"waiter", "stranger"}, std::unexpected(named_owner("Waiter Sami"))},
      {"add_items", {"stranger"}, std::unexpected(kUnnamedOwner)},
      {"void", {"no-device"}, std::unexpected(kUnnamedOwner)},
      {"void", {"blank-device"}, std::unexpected(kUnnamedOwner)},
      // An order this till does not have is refused, before the next id.
      {"transfer",
       {"not-here", "own"},
       std::unexpected(RestaurantError(ErrorCode::not_found, "Order not-here not found"))},
      {"bill", {"own", "not-here"}, std::unexpected(RestaurantError(ErrorCode::not_found, "Order not-here not found"))},
      // A new order is this till's own, whatever it names.
      {"create", {"waiter"}, {}},
  };
  for (const Case& c : cases) {
    // front() needs a list that is not empty, so every case must name at least one order.
    SCOPED_TRACE(::testing::Message() << c.operation << " " << c.orders.front());
    EXPECT_EQ(guard(c.operation, c.orders), c.expected);
  }

  // Started after the loop, whose bill cases refuse the same order. The line found below must
  // therefore come from check_bill_allowed_offline. It holds the device id dev-waiter, while the
  // cashier's message holds the name.
  const pos::testing::LogCapture logs;
  EXPECT_EQ(service.check_bill_allowed_offline("waiter"), std::unexpected(named_owner("Waiter Sami")));
  EXPECT_EQ(service.check_bill_allowed_offline("own"), Result<void>());
  EXPECT_THAT(logs.lines(),
              Contains("info another device's order refused: hub down order=waiter op=bill owner=dev-waiter"));
}

// Damages first the order and then the till's setup. Each failure has to reach the caller as its
// own error, because an order passed over as unreadable would let a change to a foreign order
// through.
TEST_F(HubGuardsTest, AnOrderThatFailsToLoadIsReturnedNotSkipped) {
  keep_record(kConfirmedTill);
  order_from("stranger", "dev-stranger");
  // A lone brace is cut-off JSON: the row is still there but its state cannot be parsed, so the
  // answer has to be internal and not not_found.
  till.on_database(
      [](pos::Connection& db) { db.execute("UPDATE rest_order SET state_json = '{' WHERE local_id = 'stranger'"); });
  const auto unreadable = guard("bill", {"stranger"});
  // Has to be an ASSERT, since the next lines call error(), which is valid only on a failed
  // result.
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().code, ErrorCode::internal);
  EXPECT_TRUE(unreadable.error().message.starts_with("serialization error: ")) << unreadable.error().message;

  // Without the cached profile the till counts as not set up. The order is still damaged, yet the
  // error changes from internal to not_configured, so the setup is checked before the order is
  // read.
  till.on_database([](pos::Connection& db) { db.execute("DELETE FROM profile_cache"); });
  const RestaurantError not_set_up{ErrorCode::not_configured, "Set up this till with an outlet first"};
  EXPECT_EQ(guard("bill", {"stranger"}), std::unexpected(not_set_up));
  EXPECT_EQ(service.check_bill_allowed_offline("stranger"), std::unexpected(not_set_up));
  // Creating reads no order.
  EXPECT_EQ(guard("create", {"stranger"}), Result<void>());
}

TEST_F(HubGuardsTest, StoredRecordIsReadBackStampedWithNow) {
  EXPECT_EQ(service.hub_access(), Access(std::nullopt));
  service.store_hub_access(true, "waiter");
  // Compares the raw text as well, because a round trip through hub_access alone would not notice
  // a change in the stored format.
  EXPECT_EQ(record_text(), R"({"confirmed":true,"confirmedType":"waiter","checkedAt":"2026-12-27T09:30:00.000Z"})");
  EXPECT_EQ(service.hub_access(), Access(HubAccess{true, "waiter", "2026-12-27T09:30:00.000Z"}));

  // One minute later the stamp must read 09:31, which shows that the time is taken at each store.
  // The second store also has to clear the earlier "waiter" type, not keep it.
  till.clock().set(kNow + 1min);
  service.store_hub_access(false, std::nullopt);
  EXPECT_EQ(service.hub_access(), Access(HubAccess{false, std::nullopt, "2026-12-27T09:31:00.000Z"}));

  // Text that cannot be parsed reads as no record at all, and not as an error.
  keep_record("{");
  EXPECT_EQ(service.hub_access(), Access(std::nullopt));
}

// Separates two failures: a write that fails leaves the old confirmation in force and is logged,
// while a read that fails is returned to the caller.
TEST_F(HubGuardsTest, AFailedStoreIsLoggedAndKeepsThePreviousRecord) {
  keep_record(kConfirmedTill);
  // Both triggers are set, so the store fails whether it updates the row or inserts one. They have
  // to come after keep_record, whose own insert they would block.
  till.on_database([](pos::Connection& db) {
    db.execute_batch(
        "CREATE TRIGGER no_meta_update BEFORE UPDATE ON rest_meta BEGIN SELECT RAISE(ABORT, 'kept read-only'); END;"
        "CREATE TRIGGER no_meta_insert BEFORE INSERT ON rest_meta BEGIN SELECT RAISE(ABORT, 'kept read-only'); END;");
  });
  const pos::testing::LogCapture logs;
  service.store_hub_access(false, std::nullopt);
  EXPECT_EQ(record_text(), kConfirmedTill);
  EXPECT_THAT(logs.lines(), Contains("warning hub confirmation not kept: database error: kept read-only"));

  // With the table gone the result is an error and not nullopt, so "could not be read" stays
  // distinct from "never confirmed".
  till.on_database([](pos::Connection& db) { db.execute("DROP TABLE rest_meta"); });
  EXPECT_EQ(service.hub_access(),
            std::unexpected(RestaurantError(ErrorCode::internal, "database error: no such table: rest_meta")));
}

// The phrase is looked for anywhere in the hub's message, but letter for letter: capitals or a
// doubled space are enough to miss it. A message without it must leave both the record and the log
// untouched.
TEST_F(HubGuardsTest, OnlyTheHubsOwnPhraseMarksTheDeviceNotConfirmed) {
  struct Case {
    const char* hub_error;
    bool marks;
  };
  const Case cases[] = {
      {"The outlet hub has not confirmed this device yet", true},
      {"has not confirmed this device", true},
      {"Refused: a manager has not confirmed this device. Ask at the hub till", true},
      {"Device not confirmed", false},
      {"The outlet hub HAS NOT CONFIRMED THIS DEVICE", false},
      {"has not confirmed this  device", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hub_error);
    // Needed in every pass, because a case that marks the device overwrites the record the next
    // case starts from.
    keep_record(kConfirmedTill);
    const pos::testing::LogCapture logs;
    service.note_hub_not_confirmed(c.hub_error);
    if (c.marks) {
      EXPECT_EQ(record_text(), R"({"confirmed":false,"confirmedType":null,"checkedAt":"2026-12-27T09:30:00.000Z"})");
      EXPECT_THAT(logs.lines(), Contains("info the outlet hub says no manager confirmed this device"));
    } else {
      EXPECT_EQ(record_text(), kConfirmedTill);
      EXPECT_THAT(logs.lines(), IsEmpty());
    }
  }
}

// The queue report: which orders still have events waiting in this till's
// outbox, and what the hub answers about this device.
class QueueReportTest : public HubGuardsTest {
 protected:
  // Puts one pending event straight into the outbox. A bill names its order only inside the
  // payload: "ord-C" gives {"extensions":{"tovira_restaurant":{"order_local_id":"ord-C"}}}. The
  // sequence number, not the order of the calls, stands for age.
  void queue(const std::string& event_id, const std::string& type, const std::string& local_id, int sequence,
             const std::string& order_of_bill = {}) {
    const std::string payload =
        order_of_bill.empty() ? "{}"
                              : R"({"extensions":{"tovira_restaurant":{"order_local_id":")" + order_of_bill + "\"}}}";
    till.on_database([&](pos::Connection& db) {
      db.execute(
          "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
          "payload_hash, sequence_no, label, state, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, 'update', ?4, 'h', ?5, 'l', 'pending', 't', 't')",
          event_id, type, local_id, payload, sequence);
    });
  }

  // The hub answers every report with `answer`.
  void hub_answers(pos::Result<pos::JsonValue> answer) {
    // Captures the answer by value, since the handler is called long after this parameter is gone.
    seams.hub->extension_handler = [answer](std::string_view, std::string_view, const pos::JsonValue&) {
      return answer;
    };
  }

  // Flattens each recorded call into one line of extension, request and arguments, so a test
  // checks target and content in one comparison.
  std::vector<std::string> sent_reports() {
    std::vector<std::string> sent;
    for (const auto& call : seams.hub->calls) {
      sent.push_back(call.extension + " " + call.request + " " + pos::write_json(call.arguments));
    }
    return sent;
  }
};

// The hub is ready to answer, so an empty call list means that nothing was sent. The record stays
// absent too, although an answer of {} would have stored one.
TEST_F(QueueReportTest, OnlyATerminalReports) {
  hub_answers(pos::testing::json("{}"));
  for (const pos::DeviceRole role : {pos::DeviceRole::standalone, pos::DeviceRole::hub}) {
    seams.hub->role = role;
    EXPECT_EQ(service.send_queue_report(), Result<void>());
  }
  EXPECT_THAT(seams.hub->calls, IsEmpty());
  EXPECT_EQ(record_text(), std::nullopt);
}

TEST_F(QueueReportTest, ListsTheOrdersOfWaitingChangesAndBillsOldestFirst) {
  hub_answers(pos::testing::json("{}"));
  EXPECT_EQ(service.send_queue_report(), Result<void>());
  // Nothing waiting is reported too, and the answer still updates the record.
  EXPECT_THAT(sent_reports(), ::testing::ElementsAre(R"(tovira_restaurant device_report {"unsent":[]})"));
  EXPECT_EQ(service.hub_access(), Access(HubAccess{false, std::nullopt, "2026-12-27T09:30:00.000Z"}));

  // By sequence the relevant events are ord-B at 3, the bill of ord-C at 4 and ord-A at 5 and 6.
  // The report is therefore ord-B, ord-C, ord-A, with ord-A once despite its two events. The
  // table, menu item, customer and the sale of no order add nothing.
  queue("a1", "Tovira Order", "ord-A", 5);
  queue("t1", "Tovira Table", "T1", 2);
  queue("b1", "Tovira Order", "ord-B", 3);
  queue("a2", "Tovira Order", "ord-A", 6);
  queue("i1", "Sales Invoice", "inv-1", 4, "ord-C");  // ord-C has only its bill waiting
  queue("m1", "Tovira Menu Item", "item-1", 7);
  queue("k1", "Customer", "cust-1", 1);
  queue("s1", "Sales Invoice", "inv-2", 8);  // a sale of no order
  // Drops the empty report sent above, so that the list below holds just the second one.
  seams.hub->calls.clear();
  // The unknown "extra" field has to be ignored and must not fail the report.
  hub_answers(pos::testing::json(R"({"confirmedType":"waiter","extra":1})"));
  EXPECT_EQ(service.send_queue_report(), Result<void>());
  EXPECT_THAT(sent_reports(),
              ::testing::ElementsAre(R"(tovira_restaurant device_report {"unsent":["ord-B","ord-C","ord-A"]})"));
  EXPECT_EQ(service.hub_access(), Access(HubAccess{true, "waiter", "2026-12-27T09:30:00.000Z"}));
}

TEST_F(QueueReportTest, ConfirmedIsTheHubNamingAType) {
  struct Case {
    const char* answer;
    HubAccess kept;
  };
  const std::string at = "2026-12-27T09:30:00.000Z";
  // The type is kept as the hub spelled it, even one this till does not know. Whether it is good
  // enough to take orders is left to the guard, which refuses a type such as kds. A null and a
  // missing type both mean not confirmed.
  const Case cases[] = {
      {R"({"confirmedType":"restaurant_pos"})", {true, "restaurant_pos", at}},
      {R"({"confirmedType":"something new"})", {true, "something new", at}},
      {R"({"confirmedType":null})", {false, std::nullopt, at}},
      {"{}", {false, std::nullopt, at}},
  };
  for (const Case& c : cases) {
    keep_record(kConfirmedTill);
    hub_answers(pos::testing::json(c.answer));
    EXPECT_EQ(service.send_queue_report(), Result<void>()) << c.answer;
    EXPECT_EQ(service.hub_access(), Access(c.kept)) << c.answer;
  }
}

// Sets what the caller sees against what stays stored. A hub out of reach is no error and changes
// nothing; the "not confirmed" phrase counts as success too but rewrites the record, even when the
// error is of the offline kind. Other refusals and unreadable answers are returned and leave the
// record alone.
TEST_F(QueueReportTest, WhatTheHubsFailuresLeave) {
  const std::string not_confirmed =
      R"({"confirmed":false,"confirmedType":null,"checkedAt":"2026-12-27T09:30:00.000Z"})";
  struct Case {
    const char* name;
    pos::Result<pos::JsonValue> answer;
    Result<void> result;
    std::string record;
  };
  // The columns follow from the answers: in {"confirmedType":5} the 5 is the 18th character, and
  // in the repeated-key answer the second value ends at the 47th.
  const Case cases[] = {
      {"hub out of reach",
       std::unexpected(pos::CoreError::offline("The branch master is not reachable")),
       {},
       std::string(kConfirmedTill)},
      {"hub refuses an unconfirmed device",
       std::unexpected(pos::CoreError::permission("The outlet hub has not confirmed this device")),
       {},
       not_confirmed},
      {"offline kind with the phrase",
       std::unexpected(pos::CoreError::offline("hub has not confirmed this device")),
       {},
       not_confirmed},
      {"hub refuses otherwise", std::unexpected(pos::CoreError::server("hub busy")),
       std::unexpected(RestaurantError(ErrorCode::server, "hub busy")), std::string(kConfirmedTill)},
      {"answer of the wrong type", pos::testing::json(R"({"confirmedType":5})"),
       std::unexpected(
           RestaurantError(ErrorCode::internal,
                           "serialization error: invalid type: integer `5`, expected a string at line 1 column 18")),
       std::string(kConfirmedTill)},
      {"answer with a repeated key", pos::testing::json(R"({"confirmedType":"kds","confirmedType":"waiter"})"),
       std::unexpected(RestaurantError(ErrorCode::internal,
                                       "serialization error: duplicate field `confirmedType` at line 1 column 47")),
       std::string(kConfirmedTill)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keep_record(kConfirmedTill);
    hub_answers(c.answer);
    const Result<void> result = service.send_queue_report();
    // error() is asked for only when there is one, because calling it on a success is not allowed.
    EXPECT_EQ(result, c.result) << (result ? "" : result.error().message);
    EXPECT_EQ(record_text(), c.record);
  }
}

// The report needs rest_chain before it can list anything. If that read fails, no call may go out,
// since a hub told of an empty or partial list would take it for the truth.
TEST_F(QueueReportTest, AChainThatCannotBeReadSendsNothing) {
  hub_answers(pos::testing::json("{}"));
  till.on_database([](pos::Connection& db) { db.execute("DROP TABLE rest_chain"); });
  EXPECT_EQ(service.send_queue_report(),
            std::unexpected(RestaurantError(ErrorCode::internal, "database error: no such table: rest_chain")));
  EXPECT_THAT(seams.hub->calls, IsEmpty());
}

}  // namespace
}  // namespace restaurant
