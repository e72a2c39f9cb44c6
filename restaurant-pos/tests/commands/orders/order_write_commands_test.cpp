#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"
#include "restaurant-core/src/records/setup/known_sites.hpp"
#include "restaurant-core/tests/support/pricing_fixture.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using ::testing::IsEmpty;
using ::testing::StartsWith;

// Takeaway is the one order type with a price list of its own, so a dine-in order is priced from
// the default list: 12.500 against 4.500 for the same BURGER.
constexpr std::string_view kRestaurant =
    R"({"enabled":true,"pricing":{"default_price_list":"Standard","order_type_price_lists":{"takeaway":"Takeaway"}}})";

// A till in restaurant mode whose BURGER costs 12.5 (4.5 to take away).
class OrderWriteCommands : public ::testing::Test {
 protected:
  // The role is a parameter so that the terminal fixture can reuse this whole setup and differ in
  // the registered device alone.
  explicit OrderWriteCommands(std::string_view role = "standalone") {
    shell.disk.on_database([&](pos::Connection& db) {
      restaurant::testing::cache_outlet_profile(db, restaurant::testing::priced_profile_json(kRestaurant));
      restaurant::testing::register_device(db, "T1-", "T1", role);
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
          "WHERE id = 1");
      restaurant::testing::put_item(db, "BURGER");
      // This price is in minor units, 12500 for 12.5 at three places, while the channel price
      // below is given as decimal text.
      restaurant::testing::put_item_price(db, "IP-BURGER", "BURGER", std::nullopt, 12500);
      restaurant::testing::put_channel_price(db, "CP-B-TA", "Takeaway", "BURGER", "4.5");
      restaurant::testing::put_master(db, "restaurant_table", "T1", R"({"name":"T1","seats":4})");
      // The second table lets the transfer test open two orders side by side.
      restaurant::testing::put_master(db, "restaurant_table", "T2", R"({"name":"T2","seats":4})");
    });
  }

  // The answer parsed; the call must have succeeded.
  pos::JsonValue order(std::string command, std::string_view payload) {
    const testing::Outcome outcome =
        shell.call_json(std::move(command), std::string(R"({"payload":)") + std::string(payload) + "}");
    // EXPECT records a refusal but does not stop, so the text is still parsed; the answer printed
    // here is the thing to read when a later check fails.
    EXPECT_FALSE(outcome.failed) << outcome.json;
    return pos::testing::json(outcome.json);
  }

  // Operation and payload of each order event, in order.
  std::vector<std::tuple<std::string, std::string>> outbox() {
    // Declared outside the callback and filled through the captured reference, because the query
    // runs inside on_database. Sorting by sequence_no is what lets a test take back() as the
    // newest event.
    std::vector<std::tuple<std::string, std::string>> rows;
    shell.disk.on_database([&](pos::Connection& db) {
      rows = db.query<std::string, std::string>(
          "SELECT operation, payload_json FROM sync_outbox WHERE aggregate_type = 'Tovira Order' ORDER BY sequence_no");
    });
    return rows;
  }

  testing::ShellOnDisk shell;
};

// Lines count from 0, so the second line added to an order is 1.
std::string rate_of(const pos::JsonValue& order, std::size_t line) {
  return order.find("lines")->items().at(line).find("rate")->as_string();
}

TEST_F(OrderWriteCommands, ItemsAddedByCreateOrUpdateArePricedAndTheOrderAnsweredInItsStoredForm) {
  const testing::Outcome created =
      shell.call_json("order_create", R"({"payload":{"local_id":"o1","order_type":"dine_in","table":"T1",)"
                                      R"("items":[{"line_id":"b1","item_code":"BURGER","qty":"1"}]}})");
  // Called without the `order` helper, because the check on key order below needs the unparsed
  // text.
  ASSERT_FALSE(created.failed) << created.json;
  EXPECT_THAT(created.json, StartsWith(R"({"name":"o1","local_id":"o1","status":"open","source":)"));
  EXPECT_EQ(rate_of(pos::testing::json(created.json), 0), "12.500");

  // The header turns the order into a take-away before the item is added.
  const pos::JsonValue updated =
      order("order_update", R"({"local_id":"o1","ops":[{"op":"header","order_type":"takeaway"},)"
                            R"({"op":"add","line":{"line_id":"b2","item_code":"BURGER","qty":"1"}}]})");
  EXPECT_EQ(updated.find("order_type")->as_string(), "takeaway");
  EXPECT_EQ(rate_of(updated, 1), "4.500");
  // Two successful writes, the create and the update, and one wake-up for each.
  EXPECT_EQ(shell.disk.stand_ins.events->sync_wakeups, 2);
}

// The engine reports the order merged into first: the one the guests go on with.
TEST_F(OrderWriteCommands, AMergingTransferAnswersTheFirstOrderItChanged) {
  order("order_create", R"({"local_id":"o1","table":"T1","items":[{"line_id":"b1","item_code":"BURGER","qty":"1"}]})");
  // o2 starts without items, so a line found in it after the merge must have come from o1.
  order("order_create", R"({"local_id":"o2","table":"T2"})");
  const pos::JsonValue merged = order("order_transfer", R"({"local_id":"o1","merge_into":"o2"})");
  EXPECT_EQ(merged.find("local_id")->as_string(), "o2");
  // ASSERT, because the next line indexes the first element and must not run on an empty list.
  ASSERT_EQ(merged.find("lines")->items().size(), 1u);
  EXPECT_EQ(merged.find("lines")->items()[0].find("item_code")->as_string(), "BURGER");
}

// The four parts are order, kots, printed and alreadyPrinted. With no station on the line, the two
// lists are empty and the flag is false, yet the fire is still recorded as an event.
TEST_F(OrderWriteCommands, AFireOnThisTillAnswersTheFiredOrderInItsFourParts) {
  order("order_create", R"({"local_id":"o1","table":"T1","items":[{"line_id":"b1","item_code":"BURGER","qty":"1"}]})");
  const testing::Outcome fired = shell.call_json("order_fire", R"({"payload":{"local_id":"o1"}})");
  ASSERT_FALSE(fired.failed) << fired.json;
  EXPECT_THAT(fired.json, StartsWith(R"({"order":{"name":"o1","local_id":"o1",)"));
  const pos::JsonValue result = pos::testing::json(fired.json);
  // The line has no kitchen station: it is ready at once and no ticket is made.
  EXPECT_EQ(result.find("order")->find("lines")->items().at(0).find("status")->as_string(), "ready");
  EXPECT_THAT(result.find("kots")->items(), IsEmpty());
  EXPECT_THAT(result.find("printed")->items(), IsEmpty());
  EXPECT_FALSE(result.find("alreadyPrinted")->as_bool());
  // The create was recorded before it, so the last event is the one to look at.
  EXPECT_EQ(std::get<0>(outbox().back()), "fire");
}

TEST_F(OrderWriteCommands, ALockedTillChangesNothing) {
  // Created while the till is still unlocked: it gives the later commands a real order to refuse
  // and accounts for the one event counted at the end.
  order("order_create", R"({"local_id":"o1","table":"T1"})");
  // From here on, asking who is acting yields an error instead of a user, and the commands pass
  // its code and message on.
  shell.disk.stand_ins.acting_user->answer = std::unexpected(
      restaurant::RestaurantError(restaurant::ErrorCode::locked, "The till is locked. Enter your PIN to continue."));
  // One payload serves all four commands. They are expected to answer the lock itself, not a
  // complaint about fields that a given command would miss.
  for (const char* command : {"order_create", "order_update", "order_transfer", "order_close"}) {
    EXPECT_EQ(
        shell.call_json(command, R"({"payload":{"local_id":"o1","at":"2026-03-14T12:00:00Z"}})"),
        (testing::Outcome{true, R"({"code":"locked","message":"The till is locked. Enter your PIN to continue."})"}))
        << command;
  }
  // The single event is the create made before the lock; the four refused commands added none.
  EXPECT_EQ(outbox().size(), 1u);
  // Read through the service rather than a command, which shows that the refused order_close left
  // the stored order alone.
  EXPECT_EQ(shell.disk.service().load_order("o1")->status, "open");
}

// The same till registered as a terminal, with a connected hub that refuses whatever it is asked.
class OrderWriteCommandsOnATerminal : public OrderWriteCommands {
 protected:
  OrderWriteCommandsOnATerminal() : OrderWriteCommands("terminal") {
    auto& hub = *shell.disk.stand_ins.hub;
    hub.role = pos::DeviceRole::terminal;
    hub.connected = true;
    hub.handler = [](std::string_view, const pos::JsonValue&) -> restaurant::Result<restaurant::HubReply> {
      return std::unexpected(
          restaurant::RestaurantError(restaurant::ErrorCode::validation,
                                      "Refused by https://erp.example/app/tovira-order/o1: the order is closed"));
    };
    hub.extension_handler = [](std::string_view, std::string_view,
                               const pos::JsonValue&) -> pos::Result<pos::JsonValue> {
      return std::unexpected(
          pos::CoreError::validation("Refused by https://erp.example/app/tovira-order/o1: the order is closed"));
    };
    // Gives the site the name that the refusal is expected to show. The result of site_key is
    // dereferenced at once, so the address has to be one it can read.
    shell.disk.service().known_sites().set(*restaurant::site_key("https://erp.example"), "Main Street ERP");
  }
};

TEST_F(OrderWriteCommandsOnATerminal, TheHubsRefusalReachesThePagesWithTheSiteByName) {
  // The whole link is replaced by the site's name, path and order id included, while the words
  // around it stay as the hub sent them.
  EXPECT_EQ(
      shell.call_json("order_create", R"({"payload":{"local_id":"o1","table":"T1"}})"),
      (testing::Outcome{true, R"({"code":"validation","message":"Refused by Main Street ERP: the order is closed"})"}));
  // A create that the hub refuses leaves no event behind on the terminal.
  EXPECT_THAT(outbox(), IsEmpty());
}

TEST_F(OrderWriteCommandsOnATerminal, AFireTakesTheHubsRoadAndFiresNothingItCannotRead) {
  // A fresh copy is asked for first; this till still holds no such order.
  EXPECT_EQ(shell.call_json("order_fire", R"({"payload":{"local_id":"o1"}})"),
            (testing::Outcome{true, R"({"code":"not_found","message":"Order o1 not found"})"}));
  // One request with one id: the hub was asked once, for o1 alone.
  EXPECT_EQ(shell.disk.stand_ins.hub->refreshed, std::vector<std::vector<std::string>>{{"o1"}});
  EXPECT_THAT(outbox(), IsEmpty());
}

}  // namespace
}  // namespace tovira
