// A terminal and its outlet hub in one process, over the hub's HTTPS
// listener on 127.0.0.1: a change made at the hub once, kept on the terminal
// while the hub is away and sent by the live link when it answers again.

#include "restaurant-core/tests/support/terminal_on_hub.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/hub/push/extension_channel.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/sync/outbox_push.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/gateway/hub_extension.hpp"
#include "restaurant-core/src/service/live/hub_fire.hpp"
#include "restaurant-core/src/service/live/live_link.hpp"
#include "restaurant-core/src/service/live/order_owners_list.hpp"
#include "restaurant-core/tests/support/withholding_relay.hpp"

namespace restaurant::testing {
namespace {

using namespace std::chrono;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

const pos::Instant kNow = sys_days{2026y / 12 / 28} + 10h;

constexpr std::string_view kCreate =
    R"({"local_id":"o1","order_type":"takeaway","items":[{"line_id":"b","item_code":"BURGER","qty":"1","rate":"5"}]})";
constexpr std::string_view kNotes = R"({"local_id":"o1","ops":[{"op":"header","notes":"window"}]})";

std::vector<std::string> outbox_states(LinkedTerminal& terminal) {
  std::vector<std::string> states;
  terminal.disk.on_database([&](pos::Connection& db) {
    for (const auto& [state] : db.query<std::string>("SELECT state FROM sync_outbox ORDER BY sequence_no")) {
      states.push_back(state);
    }
  });
  return states;
}

// One pass of the live link while the hub keeps announcing, so that its long
// poll is answered at once.
void pass_while_the_hub_talks(HubWithTerminals& outlet, LiveLink& link, const RestaurantService& service) {
  std::atomic<bool> done = false;
  std::thread pass([&] {
    link.pass(service);
    done = true;
  });
  const std::vector<std::string> topics = {"*"};
  const pos::JsonValue data = pos::testing::json(R"({"localIds":[]})");
  while (!done) {
    EXPECT_TRUE(pos::publish_hub_event(
        outlet.outlet.hub.app(),
        {.extension = kRestaurantExtensionName, .kind = "orders://changed", .topics = topics, .data = data}));
    std::this_thread::sleep_for(100ms);
  }
  pass.join();
}

TEST(TerminalOnHub, ChangesAreTheHubsOnceAndWhatWaitedFollowsWhenItIsBack) {
  HubWithTerminals outlet(kNow);
  const auto till = outlet.add_terminal("t-front", "Front till");
  LiveLink till_link;
  const pos::testing::LogCapture log;

  const auto created = till->submit("create", kCreate);
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(outlet.hub_count("SELECT count(*) FROM branch_event"), 1);
  EXPECT_EQ(outbox_states(*till), std::vector<std::string>{"done"});
  EXPECT_EQ(pos::write_json(order_owners(*till->service).value().to_json()), R"({"cutOff":false,"elsewhere":[]})");

  // The hub away: tried twice, then made here and queued.
  till->disk.app().set_erp_link(outlet.link_to("https://127.0.0.1:9", "t-front", *till));
  const auto noted = till->submit("update", kNotes);
  ASSERT_TRUE(noted) << noted.error().message;
  EXPECT_EQ(outbox_states(*till), (std::vector<std::string>{"done", "pending"}));
  EXPECT_THAT(log.lines(), Contains("info outlet hub not reached (The branch master is not reachable)"));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("info outlet hub down: working on this till")));
  EXPECT_THAT(pos::write_json(order_owners(*till->service).value().to_json()), HasSubstr(R"("cutOff":true)"));
  EXPECT_EQ(till_link.pass(*till->service), 5s);
  EXPECT_TRUE(till_link.hub_away());

  // Back: the queued change goes first, applied once.
  till->disk.app().set_erp_link(till->hub_link);
  pass_while_the_hub_talks(outlet, till_link, *till->service);
  EXPECT_THAT(log.lines(), Contains(HasSubstr("info outlet hub back: sending what waits documents=1")));
  EXPECT_EQ(outbox_states(*till), (std::vector<std::string>{"done", "done"}));
  EXPECT_EQ(outlet.hub_count("SELECT count(*) FROM branch_event"), 2);
  EXPECT_EQ(outlet.hub_count("SELECT count(*) FROM rest_order WHERE state_json LIKE '%window%'"), 1);
  // Each change the hub took, live or queued, is in its push journal.
  EXPECT_EQ(outlet.hub_count("SELECT count(*) FROM hub_push_event WHERE kind = 'orders://changed' AND "
                             "data = '{\"localIds\":[\"o1\"]}'"),
            2);
}

TEST(TerminalOnHub, AnotherTerminalHearsATillsChangeFromTheHub) {
  HubWithTerminals outlet(kNow);
  const auto till = outlet.add_terminal("t-front", "Front till");
  const auto phone_events = std::make_shared<RecordingEvents>();
  const auto phone = outlet.add_terminal("t-phone", "Waiter 1", "waiter", phone_events);
  LiveLink phone_link;
  ASSERT_EQ(phone_link.pass(*phone->service), 0s);
  ASSERT_TRUE(phone_link.events_cursor());

  ASSERT_TRUE(till->submit("create", kCreate));
  EXPECT_EQ(outlet.hub_count("SELECT count(*) FROM hub_push_event WHERE kind = 'orders://changed' AND "
                             "topics = '[\"role:pos\",\"station:kitchen\"]' AND data = '{\"localIds\":[\"o1\"]}'"),
            1);

  // The phone's next poll is answered with it: the hub's copy kept there and told.
  EXPECT_EQ(phone_link.pass(*phone->service), 0s);
  EXPECT_THAT(phone_events->orders_changed_calls, Contains(std::vector<std::string>{"o1"}));
  std::int64_t kept = 0;
  phone->disk.on_database([&](pos::Connection& db) {
    kept = std::get<0>(db.query<std::int64_t>("SELECT count(*) FROM rest_order WHERE local_id = 'o1'").at(0));
  });
  EXPECT_EQ(kept, 1);
}

// The phone's link has started but not polled yet when the till opens an
// order: its first cursor comes after that order's announcement, and the
// first page re-reads the hub's orders all the same.
TEST(TerminalOnHub, APhoneHoldsAnOrderMadeBeforeItsFirstPoll) {
  HubWithTerminals outlet(kNow);
  const auto till = outlet.add_terminal("t-front", "Front till");
  const auto phone_events = std::make_shared<RecordingEvents>();
  const auto phone = outlet.add_terminal("t-phone", "Waiter 1", "waiter", phone_events);
  LiveLink phone_link;
  ASSERT_TRUE(till->submit("create", kCreate));

  EXPECT_EQ(phone_link.pass(*phone->service), 0s);
  ASSERT_TRUE(phone_link.events_cursor());
  EXPECT_THAT(phone_events->orders_changed_calls, Contains(std::vector<std::string>{"o1"}));
  std::string lines;
  phone->disk.on_database([&](pos::Connection& db) {
    for (const auto& [line] : db.query<std::string>(
             "SELECT json_extract(line.value, '$.line_id') || ':' || json_extract(line.value, '$.item_code') "
             "FROM rest_order, json_each(rest_order.state_json, '$.lines') AS line WHERE local_id = 'o1'")) {
      lines += line + " ";
    }
  });
  EXPECT_EQ(lines, "b:BURGER ");
}

// The hub's database held by another writer: the hub answers that it is
// busy. The till makes the change here after that one answer and queues it,
// the hub still counted as there, and the hub takes it once under its id
// when the till's sync sends it after the writer is done.
TEST(TerminalOnHub, AChangeTheBusyHubCannotTakeIsMadeHereAndSentWhenItServesAgain) {
  HubWithTerminals outlet(kNow);
  const auto till = outlet.add_terminal("t-front", "Front till");
  ASSERT_TRUE(till->submit("create", kCreate));
  std::string file;
  outlet.outlet.hub.on_database([&](pos::Connection& db) {
    file = std::get<0>(db.query<std::string>("SELECT file FROM pragma_database_list WHERE name = 'main'").at(0));
  });
  pos::Connection writer = pos::Connection::open(file, SQLITE_OPEN_READWRITE);
  writer.execute_batch("BEGIN IMMEDIATE");
  const pos::testing::LogCapture log;

  const auto created = till->submit(
      "create",
      R"({"local_id":"o2","order_type":"takeaway","items":[{"line_id":"c","item_code":"BURGER","qty":"2","rate":"5"}]})");
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(outbox_states(*till), (std::vector<std::string>{"done", "pending"}));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("hub request failed: The branch master's database is busy")));
  EXPECT_EQ(std::ranges::count(log.lines(),
                               "info outlet hub busy (server error (503): The branch master's database "
                               "is busy; try again in a moment)"),
            1);
  EXPECT_THAT(log.lines(), Not(Contains(HasSubstr("outlet hub not reached"))));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("info outlet hub down: working on this till")));
  EXPECT_TRUE(till->disk.app().sync_status().is_server_online());
  EXPECT_EQ(outlet.hub_count("SELECT count(*) FROM rest_order WHERE local_id = 'o2'"), 0);
  // The live link's poll meets the busy hub too: a refusal, not the hub away.
  LiveLink till_link;
  EXPECT_EQ(till_link.pass(*till->service), 5s);
  EXPECT_FALSE(till_link.hub_away());
  EXPECT_TRUE(till->disk.app().sync_status().is_server_online());

  writer.execute_batch("ROLLBACK");
  EXPECT_FALSE(pos::push_outbox(till->disk.app(), *till->hub_link, till->disk.device_id()));
  EXPECT_EQ(outbox_states(*till), (std::vector<std::string>{"done", "done"}));
  EXPECT_EQ(outlet.hub_count("SELECT count(*) FROM branch_event WHERE local_id = 'o2'"), 1);
  EXPECT_EQ(outlet.hub_count("SELECT count(*) FROM rest_order WHERE local_id = 'o2'"), 1);
}

// The hub fires, but neither reply reaches the till: the fire stays queued
// under the id the hub took, and the hub holds it once when it is delivered.
TEST(TerminalOnHub, AFireWhoseRepliesAreLostIsFiredOnceAtTheHub) {
  HubWithTerminals outlet(kNow);
  const auto till = outlet.add_terminal("t-front", "Front till");
  ASSERT_TRUE(till->submit("create", kCreate));
  WithholdingRelay relay(outlet.certificate, outlet.listener->port());
  till->disk.app().set_erp_link(outlet.link_to(relay.url(), "t-front", *till));
  relay.withhold(1000, "order_fire");
  const pos::testing::LogCapture log;

  const auto fired = fire_order_anywhere(*till->service, std::nullopt, pos::testing::json(R"({"local_id":"o1"})"));
  ASSERT_TRUE(fired) << fired.error().message;
  EXPECT_GE(relay.withheld(), 2);
  EXPECT_THAT(log.lines(), Contains(HasSubstr("info outlet hub down: firing on this till")));
  EXPECT_EQ(fired->kots.size(), 1U);
  const auto fire_rows = [&] {
    std::vector<std::string> rows;
    till->disk.on_database([&](pos::Connection& db) {
      for (const auto& [id, state] :
           db.query<std::string, std::string>("SELECT event_id, state FROM sync_outbox WHERE operation = 'fire'")) {
        rows.push_back(id + " " + state);
      }
    });
    return rows;
  };
  const std::vector<std::string> queued = fire_rows();
  ASSERT_EQ(queued.size(), 1U);
  EXPECT_THAT(queued.front(), ::testing::EndsWith(" pending"));
  const std::string event_id = queued.front().substr(0, queued.front().find(' '));
  EXPECT_EQ(outlet.hub_count(fmt::format("SELECT count(*) FROM branch_event WHERE event_id = '{}'", event_id)), 1);

  // Back: delivered under that id, recorded once, the order's ticket once.
  LiveLink till_link;
  till->disk.app().set_erp_link(outlet.link_to("https://127.0.0.1:9", "t-front", *till));
  ASSERT_EQ(till_link.pass(*till->service), 5s);
  till->disk.app().set_erp_link(till->hub_link);
  pass_while_the_hub_talks(outlet, till_link, *till->service);
  EXPECT_EQ(fire_rows(), std::vector<std::string>{event_id + " done"});
  EXPECT_EQ(outlet.hub_count("SELECT count(*) FROM branch_event"), 2);
  EXPECT_EQ(outlet.hub_count("SELECT json_array_length(state_json, '$.kots') FROM rest_order WHERE local_id = 'o1'"),
            1);
}

}  // namespace
}  // namespace restaurant::testing
