// A terminal's live link, its calls to the outlet hub and its order owners,
// over the scripted hub channel.

#include "restaurant-core/src/service/live/live_link.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/app/services/sign_in.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/hub/server/error.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/gateway/hub_extension.hpp"
#include "restaurant-core/src/service/live/hub_calls.hpp"
#include "restaurant-core/src/service/live/order_owners_list.hpp"
#include "restaurant-core/src/service/live/outlet_hub_link.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const pos::Instant kNow = sys_days{2026y / 12 / 28} + 10h;

// Builds the order through OrderRecord, so the JSON has the shape that the production reader
// expects. Table T1 is fixed, and the owners test relies on it. Without a device the order names
// no owner.
pos::JsonValue order_json(const std::string& local_id, std::optional<std::string> device = std::nullopt) {
  OrderRecord order;
  order.local_id = local_id;
  order.name = local_id;
  order.status = "open";
  order.source = "pos";
  order.order_type = "dine_in";
  order.table = "T1";
  order.device = std::move(device);
  return order.to_value().value();
}

// The ids go in as raw JSON, not as strings, so a test can pass a list with wrong members such as
// ["o1",5,null,"o3"]. The doubled braces are fmt's way to write a single one.
pos::JsonValue changed_event(std::string_view ids_json) {
  return json(fmt::format(R"({{"kind":"orders://changed","data":{{"localIds":{}}}}})", ids_json));
}

// The stream stays s1 even when a test's cursor begins with s2, s3 or later. What asks the link
// for a re-read is the reset flag, not the look of the cursor.
pos::JsonValue page(std::string_view cursor, std::vector<pos::JsonValue> events, bool reset = false) {
  pos::JsonValue list = pos::JsonValue::array();
  for (pos::JsonValue& event : events) list.push_back(std::move(event));
  pos::JsonValue out = pos::JsonValue::object();
  out.set("stream", "s1");
  out.set("cursor", std::string(cursor));
  out.set("reset", reset);
  out.set("events", std::move(list));
  return out;
}

// A terminal set up with an outlet whose hub answers its reports, lists the
// orders asked for and answers "get_holds" as the test says.
struct Terminal {
  Terminal() {
    disk.set_up_outlet("Front Till", "terminal");
    disk.on_database([](pos::Connection& db) {
      testing::cache_outlet_profile(
          db, testing::outlet_profile_json("Main Street POS", 2, R"("restaurant":{"enabled":true})"));
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
          "WHERE id = 1");
    });
    hub.role = pos::DeviceRole::terminal;
    hub.connected = true;
    // The lambda captures this, so a Terminal has to stay where it was built. Requests are
    // recorded before an answer is chosen, which means that failed ones count in requests_of too.
    hub.extension_handler = [this](std::string_view, std::string_view request,
                                   const pos::JsonValue& arguments) -> pos::Result<pos::JsonValue> {
      requests.push_back(fmt::format("{} {}", request, pos::write_json(arguments)));
      if (request == "device_report") return json(R"({"confirmedType":"restaurant_pos"})");
      if (request == "get_holds") return holds_answer;
      if (request == "list_orders") {
        // An exhausted script gives an empty list, which is a successful answer: a test that
        // scripts nothing sees its first re-read of the orders work and bring none.
        if (list_answers.empty()) return pos::JsonValue::array();
        auto answer = std::move(list_answers.front());
        list_answers.erase(list_answers.begin());
        return answer;
      }
      pos::JsonValue orders = pos::JsonValue::array();
      // What reaches this point is handled as a request for orders by id, so its arguments must
      // hold local_ids. With unknown_ids set the answer is an empty list, as from a hub that knows
      // none of them.
      for (const pos::JsonValue& id : arguments.find("local_ids")->items()) {
        if (!unknown_ids) orders.push_back(order_json(id.as_string()));
      }
      return orders;
    };
    // Requests through the seam's own entry take the same channel.
    hub.handler = [this](std::string_view request, const pos::JsonValue& arguments) {
      // The extension handler is looked up at the time of the call, so a test that replaces it
      // later changes both ways into the hub at once.
      return outlet_hub_reply(hub.extension_handler("tovira_restaurant", request, arguments));
    };
  }

  std::vector<std::string> requests_of(std::string_view name) const {
    std::vector<std::string> out;
    for (const std::string& request : requests) {
      // The space after the name keeps a request whose name merely begins with the same letters
      // from being counted.
      if (request.starts_with(std::string(name) + " ")) out.push_back(request);
    }
    return out;
  }

  // Writes the row directly, as a hold by another device that this till already knows about. Its
  // part is "all", unlike the "p1" that the hub's answer uses, so a replaced hold and an added one
  // give different counts.
  void hold(std::string_view order) {
    disk.on_database([&](pos::Connection& db) {
      db.execute(
          "INSERT INTO rest_bill_hold (order_local_id, part_id, device_id, device_name, created_at) "
          "VALUES (?1, 'all', 'dev-2', 'Bar', '2026-12-28T09:00:00.000Z')",
          order);
    });
  }
  std::int64_t holds() {
    std::int64_t n = 0;
    disk.on_database([&](pos::Connection& db) {
      n = std::get<0>(db.query<std::int64_t>("SELECT count(*) FROM rest_bill_hold").at(0));
    });
    return n;
  }

  testing::ServiceOnDisk disk{kNow};
  // A reference into disk, so disk has to be declared first. The tests script the hub through it
  // and read back what the service sent.
  testing::ScriptedOutletHub& hub = *disk.stand_ins.hub;
  std::vector<std::string> requests;
  pos::JsonValue holds_answer = pos::JsonValue::object();
  // The answers to "list_orders", in turn; an empty list once they run out.
  std::vector<pos::Result<pos::JsonValue>> list_answers;
  bool unknown_ids = false;
  LiveLink link;
};

TEST(LiveLink, FollowsThePagesOfTheHubsEvents) {
  Terminal till;
  // The first page mixes good and bad events. The ids o1, o2, o1, o3, o1 fold into o1, o2, o3, the
  // members 5 and null are skipped, events with unusable data add nothing, and o9 is ignored
  // because its event is of another kind.
  std::vector<pos::JsonValue> pages = {
      page("s1.4", {changed_event(R"(["o1","o2"])"), changed_event(R"(["o1",5,null,"o3"])"), changed_event(R"(["o1"])"),
                    json(R"({"kind":"orders://changed","data":[1]})"), json(R"({"kind":"orders://changed"})"),
                    json(R"({"kind":"qr://changed","data":{}})"), json(R"({"kind":"qr://changed","data":{}})"),
                    json(R"({"kind":"other","data":{"localIds":["o9"]}})")}),
      page("s1.9", {}),
      page("s1.9", {}),
  };
  std::size_t next = 0;
  // The at() call throws beyond the third page, so a poll that the test does not expect cannot
  // pass unnoticed.
  till.hub.events_handler = [&](const pos::JsonValue&) -> pos::Result<pos::JsonValue> { return pages.at(next++); };

  // A pass returns how long to wait before the next one. Zero means to go on at once, since the
  // long poll itself does the waiting at the hub.
  EXPECT_EQ(till.link.pass(till.disk.service()), seconds{0});
  EXPECT_EQ(till.link.pass(till.disk.service()), seconds{0});
  ASSERT_EQ(till.hub.polls.size(), 2u);
  // The first poll takes a cursor at once; its page re-reads the hub's orders.
  EXPECT_EQ(pos::write_json(till.hub.polls[0]), R"({"ext":"tovira_restaurant","wait":0})");
  // Now that the link has a cursor and the orders were read, the poll may wait 15 seconds at the
  // hub, and it asks for what came after s1.4, the cursor of the page before.
  EXPECT_EQ(pos::write_json(till.hub.polls[1]), R"({"ext":"tovira_restaurant","wait":15,"after":"s1.4"})");
  EXPECT_THAT(till.requests_of("list_orders"), ElementsAre(R"(list_orders {"scope":"active"})"));
  // Each order once, in one request of each kind, and one notification.
  EXPECT_THAT(till.requests_of("get_orders"), ElementsAre(R"(get_orders {"local_ids":["o1","o2","o3"]})"));
  EXPECT_THAT(till.requests_of("get_holds"), ElementsAre(R"(get_holds {"local_ids":["o1","o2","o3"]})"));
  EXPECT_THAT(till.disk.stand_ins.events->orders_changed_calls, ElementsAre(ElementsAre("o1", "o2", "o3")));
  // One report for each of the two passes, whether or not the page brought events.
  EXPECT_EQ(till.requests_of("device_report").size(), 2u);
  ASSERT_TRUE(till.disk.service().load_order("o2"));

  // A device that stops being a terminal forgets where it was.
  till.hub.role = pos::DeviceRole::standalone;
  // As a standalone device the link makes no poll, drops its cursor and asks to be called again in
  // 15 seconds, so a later change of role is noticed without a restart.
  EXPECT_EQ(till.link.pass(till.disk.service()), seconds{15});
  EXPECT_FALSE(till.link.events_cursor());
  EXPECT_EQ(till.hub.polls.size(), 2u);
  // A terminal again: its first page once more.
  till.hub.role = pos::DeviceRole::terminal;
  EXPECT_EQ(till.link.pass(till.disk.service()), seconds{0});
  ASSERT_EQ(till.hub.polls.size(), 3u);
  // With the cursor forgotten there is no "after" member, and the hub's active orders are read a
  // second time, since changes made in between may be in no later page.
  EXPECT_EQ(pos::write_json(till.hub.polls[2]), R"({"ext":"tovira_restaurant","wait":0})");
  EXPECT_EQ(till.requests_of("list_orders").size(), 2u);
}

TEST(LiveLink, AResetReReadsTheActiveOrdersWithoutANotificationOfItsOwn) {
  Terminal till;
  // The first page causes one re-read because the link had no cursor yet, and the second because
  // its reset flag is set. Neither carries events, so a notification could come from nothing but a
  // re-read.
  std::vector<pos::JsonValue> pages = {page("s2.0", {}), page("s2.1", {}, true)};
  std::size_t next = 0;
  till.hub.events_handler = [&](const pos::JsonValue&) -> pos::Result<pos::JsonValue> { return pages.at(next++); };
  till.link.pass(till.disk.service());
  ASSERT_EQ(till.requests_of("list_orders").size(), 1u);
  // The link holds a cursor: only the reset has it read again.
  till.link.pass(till.disk.service());
  EXPECT_THAT(till.requests_of("list_orders"),
              ElementsAre(R"(list_orders {"scope":"active"})", R"(list_orders {"scope":"active"})"));
  EXPECT_THAT(till.disk.stand_ins.events->orders_changed_calls, IsEmpty());
}

// An order changed at the hub before the link's first cursor is in no later
// page: until the re-read of the hub's orders has worked, each poll is
// answered at once and asks for them again.
TEST(LiveLink, AFailedReReadOfTheHubsOrdersIsAskedForAgainUntilItWorks) {
  pos::JsonValue listed = pos::JsonValue::array();
  listed.push_back(order_json("o7"));
  const struct {
    const char* name;
    // The three failures differ in kind: the hub cannot be reached, it answers with an error, or
    // it answers successfully with an object where a list is expected. The link has to treat them
    // alike.
    pos::Result<pos::JsonValue> failed;
  } cases[] = {
      {"hub away", std::unexpected(pos::CoreError::offline("The branch master is not reachable"))},
      {"refused", std::unexpected(pos::CoreError::server("Internal Server Error"))},
      {"unreadable", json(R"({"orders":[]})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal till;
    till.list_answers = {c.failed, c.failed, listed};
    till.hub.events_handler = [&](const pos::JsonValue&) -> pos::Result<pos::JsonValue> { return page("s6.1", {}); };
    // The poll succeeds in each pass, and it is the reading of the orders that fails twice. Passes
    // one and two therefore return 5 seconds, the third reads o7 and returns 0, and the fourth
    // goes back to the long poll.
    EXPECT_EQ(till.link.pass(till.disk.service()), seconds{5});
    EXPECT_EQ(till.link.pass(till.disk.service()), seconds{5});
    EXPECT_FALSE(till.disk.service().load_order("o7"));
    EXPECT_EQ(till.link.pass(till.disk.service()), seconds{0});
    EXPECT_TRUE(till.disk.service().load_order("o7"));
    till.link.pass(till.disk.service());
    // Three requests in four passes: once the third has worked, the fourth pass does not ask
    // again.
    EXPECT_EQ(till.requests_of("list_orders").size(), 3u);
    std::vector<std::string> polls;
    for (const pos::JsonValue& poll : till.hub.polls) polls.push_back(pos::write_json(poll));
    // The cursor s6.1 is kept through the failures, but the wait stays 0 until the orders have
    // been read. A wait of 15 there would hold up the next attempt for as long as the hub stayed
    // quiet.
    EXPECT_THAT(polls, ElementsAre(R"({"ext":"tovira_restaurant","wait":0})",
                                   R"({"ext":"tovira_restaurant","wait":0,"after":"s6.1"})",
                                   R"({"ext":"tovira_restaurant","wait":0,"after":"s6.1"})",
                                   R"({"ext":"tovira_restaurant","wait":15,"after":"s6.1"})"));
  }
}

TEST(LiveLink, WhatWaitedIsSentOnceWhenTheHubAnswersAgain) {
  Terminal till;
  // The order is made before the first pass, so its document is already waiting on this till when
  // the hub is found.
  ASSERT_TRUE(till.disk.service().apply_order_events(
      std::nullopt, {"create", json(R"({"local_id":"o1","order_type":"takeaway"})"), {}, false}));
  int failures = 3;
  till.hub.events_handler = [&](const pos::JsonValue&) -> pos::Result<pos::JsonValue> {
    // The counter is tested before it is lowered: 3, 2 and 1 fail, and at 0 the page is answered.
    // It goes on below zero after that, so the hub stays reachable until the test sets the counter
    // again.
    if (failures-- > 0) return std::unexpected(pos::CoreError::offline("The branch master is not reachable"));
    return page("s3.1", {changed_event(R"(["o1"])")});
  };
  const pos::testing::LogCapture log;
  // Each failed poll asks for a pause of 5 seconds, and what waits is not sent while the hub is
  // away.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(till.link.pass(till.disk.service()), seconds{5});
  EXPECT_TRUE(till.link.hub_away());
  EXPECT_THAT(till.hub.queued_sent, IsEmpty());

  EXPECT_EQ(till.link.pass(till.disk.service()), seconds{0});
  EXPECT_FALSE(till.link.hub_away());
  ASSERT_EQ(till.hub.queued_sent.size(), 1u);
  EXPECT_EQ(till.hub.queued_sent[0].documents, (std::vector<ChainEntry>{{"Tovira Order", "o1", true}}));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("info outlet hub back: sending what waits documents=1")));
  // Sent before the page's orders were fetched.
  EXPECT_EQ(till.requests_of("get_orders").size(), 1u);
  // This pass gets the same page again, but the hub was already there, so the waiting documents
  // are not sent a second time.
  till.link.pass(till.disk.service());
  EXPECT_EQ(till.hub.queued_sent.size(), 1u);

  // A hub lost and found again once the link holds its cursor: the link
  // goes on from there and does not read the hub's orders again.
  failures = 1;
  EXPECT_EQ(till.link.pass(till.disk.service()), seconds{5});
  EXPECT_TRUE(till.link.hub_away());
  EXPECT_EQ(till.link.pass(till.disk.service()), seconds{0});
  EXPECT_EQ(pos::write_json(till.hub.polls.back()), R"({"ext":"tovira_restaurant","wait":15,"after":"s3.1"})");
  EXPECT_EQ(till.requests_of("list_orders").size(), 1u);

  // A hub that answers with an error was reached.
  till.hub.events_handler = [&](const pos::JsonValue&) -> pos::Result<pos::JsonValue> {
    return std::unexpected(pos::CoreError::server("Internal Server Error"));
  };
  // The pause is the same 5 seconds as for a lost hub, but hub_away stays false: an error is still
  // an answer, so the next success must not count as the hub's return.
  EXPECT_EQ(till.link.pass(till.disk.service()), seconds{5});
  EXPECT_FALSE(till.link.hub_away());
}

TEST(LiveLink, HoldsFollowTheHubsAnswerAndIdsGoTwoHundredARequest) {
  // The number is the count of hold rows after the pass, starting from one local row. An answer
  // for o1 replaces that row, so 1 remains where adding would give 2. An answer without a readable
  // hold for o1 leaves none.
  const struct {
    const char* name;
    std::string answer;
    std::int64_t kept;
  } cases[] = {
      {"answer for o1",
       R"({"o1":[{"orderLocalId":"o1","partId":"p1","deviceId":"d","deviceName":"D",)"
       R"("createdAt":"2026-12-28T09:30:00.000Z"}]})",
       1},
      {"no member for the order", R"({"o2":[]})", 0},
      {"unreadable member", R"({"o1":[{"partId":"p1"}]})", 0},
      {"no object", R"([])", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal till;
    till.hold("o1");
    till.holds_answer = json(c.answer);
    till.hub.events_handler = [&](const pos::JsonValue&) -> pos::Result<pos::JsonValue> {
      return page("s4.1", {changed_event(R"(["o1"])")});
    };
    // This is the first pass, so it also reads the active orders. That list is empty here and does
    // not touch the hold.
    till.link.pass(till.disk.service());
    EXPECT_EQ(till.holds(), c.kept);
  }

  Terminal till;
  std::string ids = "[";
  // Ids o0 to o200 make 201, one more than a request carries. The second request must therefore
  // hold o200 alone.
  for (int i = 0; i < 201; ++i) ids += fmt::format("{}\"o{}\"", i == 0 ? "" : ",", i);
  ids += "]";
  // The hub returns none of these orders, which shows that the requests are split by the ids asked
  // for and not by what comes back.
  till.unknown_ids = true;
  till.hub.events_handler = [&](const pos::JsonValue&) -> pos::Result<pos::JsonValue> {
    return page("s5.1", {changed_event(ids)});
  };
  till.link.pass(till.disk.service());
  const auto holds = till.requests_of("get_holds");
  ASSERT_EQ(holds.size(), 2u);
  EXPECT_THAT(holds[1], HasSubstr(R"({"local_ids":["o200"]})"));
  EXPECT_EQ(till.requests_of("get_orders").size(), 2u);
  // The split applies to the requests alone: the first notification still names the 201 orders
  // together.
  EXPECT_EQ(till.disk.stand_ins.events->orders_changed_calls.at(0).size(), 201u);
}

TEST(OutletHubCalls, TheChannelsAnswerFoldsIntoAnsweredRefusedOrAway) {
  // A refusal is written as its kind and message, an answer as its JSON, and an unreachable hub as
  // "away". The last case shows the hub's own busy text being replaced by one meant for the
  // cashier.
  const struct {
    pos::Result<pos::JsonValue> answer;
    std::string outcome;
  } cases[] = {
      {json(R"({"a":1})"), R"(answered {"a":1})"},
      {std::unexpected(pos::CoreError::offline("The branch master is not reachable")), "away"},
      {std::unexpected(pos::CoreError::validation("Invalid command \"a-b\"")), "validation Invalid command \"a-b\""},
      {std::unexpected(pos::CoreError::not_configured("This till is not paired with a branch master")),
       "not_configured This till is not paired with a branch master"},
      {std::unexpected(pos::core_error_from_erp(
           pos::ErpError::server(503, "The branch master's database is busy; try again in a moment"))),
       "server The outlet hub is busy: try again in a moment"},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so the exact match on the log below sees just the lines of that
    // case.
    const pos::testing::LogCapture log;
    const auto reply = outlet_hub_reply(c.answer);
    std::string outcome;
    if (!reply) {
      // The error is turned back into a core error to get its kind, so the check covers the
      // mapping in both directions.
      outcome = fmt::format("{} {}", pos::kind_name(pos::CoreError(core_error_from_restaurant(reply.error())).kind),
                            reply.error().message);
    } else if (reply->hub_away) {
      outcome = "away";
      EXPECT_THAT(log.lines(), ElementsAre("info outlet hub down (The branch master is not reachable): working on "
                                           "this till"));
    } else {
      outcome = "answered " + pos::write_json(reply->answer);
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

// A refusal of working here names the busy hub when the hub answered busy;
// the device's own refusals stand either way.
TEST(OutletHubCalls, ARefusalMadeWhileTheHubIsBusyNamesTheBusyHub) {
  const RestaurantError owner{ErrorCode::offline,
                              "This order was opened on another device. The outlet hub is not "
                              "reachable: until it is back this device works only on the orders "
                              "it opened. Ask at that device, or open a new order here"};
  const RestaurantError removed{ErrorCode::permission, "This device was removed from the outlet hub"};
  const RestaurantError busy{ErrorCode::server, "The outlet hub is busy: try again in a moment"};
  // The same flag has two effects. The offline refusal gives way, because a busy hub was in fact
  // reached, while the removal of this device is true however the hub answers and keeps its own
  // words.
  EXPECT_EQ(hub_away_refusal(owner, true), busy);
  EXPECT_EQ(hub_away_refusal(owner, false), owner);
  EXPECT_EQ(hub_away_refusal(removed, true), removed);
  EXPECT_EQ(outlet_hub_busy_error(), busy);
}

// The hub's refusal as it sends it over HTTPS.
pos::testing::ScriptedReply hub_refusal(const pos::HubError& error) {
  // The status and body come from the hub's own error writer, so these tests follow its real
  // format and not a copy written by hand.
  const pos::HubResponse response = pos::method_error_response(error);
  return pos::testing::ScriptedReply::json(response.status, response.body);
}

// The live link's long poll through a real HTTPS peer: each refusal of
// "hub.events" keeps its kind, the hub's failures and its busy reply among
// them, and only silence counts as the hub away.
TEST(OutletHubEvents, TheHubsRefusalsKeepTheirKind) {
  using pos::testing::ScriptedReply;
  // The certificate files lie in this directory, and the client reads one as its trusted
  // authority, so the directory is declared first and removed last.
  const pos::testing::TempDir keys;
  const auto certificate = pos::testing::TestCertificate::make(keys.path(), "hub");
  pos::testing::TestHttpsServer hub{certificate};
  testing::ServiceOnDisk disk{kNow};
  disk.set_up_outlet("Front Till", "terminal");
  const auto live = std::make_shared<LiveOutletHub>();
  // The hub object is given the app and not a link. The link is set on the app afterwards, and the
  // calls below go out through it.
  live->attach_core(disk.shared_app());
  const pos::ErpConnector connector(pos::MethodPrefixes{}, pos::TlsConfig{.ca_file = certificate.cert_file});
  disk.app().set_erp_link(connector.connect(hub.base_url(), "terminal-key", "terminal-secret").value());

  // In the first case the answer is the inner value of "message", without its wrapper. The 500,
  // 502 and 503 replies share the kind "server", and the closed connection is the one case that
  // gives "offline".
  const struct {
    ScriptedReply reply;
    std::string outcome;
  } cases[] = {
      {ScriptedReply::json(200, R"({"message":{"cursor":4,"events":[]}})"), R"(answered {"cursor":4,"events":[]})"},
      {ScriptedReply::json(401, R"({"exc_type":"AuthenticationError","message":"Unknown device"})"), "auth"},
      {ScriptedReply::json(403, R"({"exc_type":"PermissionError","message":"This device was removed"})"),
       "permission This device was removed"},
      {ScriptedReply::json(417, R"({"exc_type":"ValidationError","message":"Invalid topics"})"),
       "validation Invalid topics"},
      {ScriptedReply::json(404, R"({"exc_type":"DoesNotExistError","message":"No such stream"})"),
       "not_found No such stream"},
      {ScriptedReply::json(502, R"({"exc_type":"UpstreamError","message":"tovira erp error: boom"})"), "server"},
      {ScriptedReply::json(503, R"({"exc_type":"ServiceUnavailable","message":"The restaurant is starting"})"),
       "server"},
      {ScriptedReply::json(
           500, R"({"exc_type":"InternalError","message":"The branch master could not complete the request"})"),
       "server"},
      {hub_refusal(pos::hub_busy_error()), "server"},
      {ScriptedReply::hang_up(), "offline The branch master is not reachable"},
  };
  for (const auto& c : cases) {
    // Registers the reply again on the same path for each case, so the next call gets this case's
    // answer.
    hub.on("/api/method/tovira_pos_api.api.hub.events", c.reply);
    const auto answer = live->hub_events(json(R"({"cursor":0})"));
    std::string outcome;
    if (answer) {
      outcome = "answered " + pos::write_json(*answer);
    } else {
      outcome = std::string(pos::kind_name(answer.error().kind));
      // For auth and server errors the kind alone is compared, so their wording may change without
      // breaking this test. The other kinds must keep the hub's message.
      if (answer.error().kind != pos::CoreErrorKind::auth && answer.error().kind != pos::CoreErrorKind::server) {
        outcome += " " + answer.error().message;
      }
    }
    EXPECT_EQ(outcome, c.outcome) << c.reply.status;
  }
  ASSERT_FALSE(hub.requests().empty());
  EXPECT_EQ(hub.requests().back().path, "/api/method/tovira_pos_api.api.hub.events");
}

// A till's change through a real HTTPS peer: only the hub's busy reply
// leaves it to be made here, after one try, and the till still counts the
// hub as there. Every other refusal is the cashier's to see with its kind, a
// 500 not to be tried again and the 503 of an unconfirmed device among them.
TEST(OutletHubCalls, OnlyTheHubsBusyReplyLeavesAChangeToBeMadeHere) {
  const pos::testing::TempDir keys;
  const auto certificate = pos::testing::TestCertificate::make(keys.path(), "hub");
  pos::testing::TestHttpsServer hub{certificate};
  testing::ServiceOnDisk disk{kNow};
  disk.set_up_outlet("Front Till", "terminal");
  const auto live = std::make_shared<LiveOutletHub>();
  live->attach_core(disk.shared_app());
  ServiceSeams seams = disk.stand_ins.seams();
  seams.hub = live;
  // The aliasing constructor with an empty owner makes a shared_ptr that points at the state
  // without owning it. The state belongs to disk's service, so disk must outlive this one, which
  // the order of declaration ensures.
  const RestaurantService service(
      disk.shared_app(), std::shared_ptr<RestaurantSharedState>(std::shared_ptr<void>(), &disk.service().shared()),
      std::move(seams));
  // The path below lies under the restaurant prefix, which the connector is given here in addition
  // to its default prefixes.
  const pos::ErpConnector connector(pos::MethodPrefixes{.further = {std::string(kRestaurantMethodPrefix)}},
                                    pos::TlsConfig{.ca_file = certificate.cert_file});
  disk.app().set_erp_link(connector.connect(hub.base_url(), "terminal-key", "terminal-secret").value());
  pos::OutboxEventRecord change;
  change.event_id = "e-1";
  change.aggregate_type = "Tovira Order";
  change.aggregate_local_id = "o1";
  change.operation = "update";
  change.payload_json = R"({"local_id":"o1"})";

  pos::HubError not_recorded = pos::hub_internal_error("The branch master did not record this till's change");
  // Sets this 500 apart from the plain internal error below it: it is marked as not to be
  // repeated, yet the cashier must see it in the same way.
  not_recorded.retryable = false;
  // The busy reply is told by its status and type, in whatever words it comes.
  pos::HubError reworded_busy = pos::hub_busy_error();
  reworded_busy.message = "Database busy, retry";
  const struct {
    pos::HubError refusal;
    std::string outcome;
  } cases[] = {
      {pos::hub_busy_error(), "made here, the hub busy"},
      {reworded_busy, "made here, the hub busy"},
      {not_recorded, "server server error (500): The branch master did not record this till's change"},
      {pos::hub_internal_error("The branch master could not complete the request"),
       "server server error (500): The branch master could not complete the request"},
      {pos::hub_unavailable_error("A manager has not confirmed this device on the branch master yet; it can only "
                                  "set itself up until then"),
       "server server error (503): A manager has not confirmed this device on the branch master yet; it can only "
       "set itself up until then"},
  };
  const std::string path = fmt::format("/api/method/{}order_event", kRestaurantMethodPrefix);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal.message);
    hub.on(path, hub_refusal(c.refusal));
    // Counted before the call, so that the check for one more request shows a single try in each
    // case, busy replies included.
    const std::size_t asked = hub.requests().size();
    const pos::testing::LogCapture log;
    const auto sent = send_change_to_hub(service, "order_event", pos::JsonValue::object(), change);
    std::string outcome;
    if (!sent) {
      outcome = fmt::format("{} {}", wire_name(sent.error().code), sent.error().message);
    } else {
      // A result without a reply means that the change is left for this till to make, and hub_busy
      // tells a busy hub from one that was not reached.
      outcome = sent->reply ? "answered" : (sent->hub_busy ? "made here, the hub busy" : "made here");
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(hub.requests().size(), asked + 1);
    EXPECT_TRUE(disk.app().sync_status().is_server_online());
    // The log must have the standard busy text in the reworded case as well, so the line does not
    // depend on the words that the hub sent. For the other refusals the count is 0.
    EXPECT_EQ(std::ranges::count(log.lines(),
                                 "info outlet hub busy (server error (503): The branch master's "
                                 "database is busy; try again in a moment)"),
              outcome == "made here, the hub busy" ? 1 : 0);
  }
  std::int64_t rows = 0;
  disk.on_database([&](pos::Connection& db) {
    rows = std::get<0>(db.query<std::int64_t>("SELECT count(*) FROM sync_outbox").at(0));
  });
  // Neither a refusal nor a busy reply stores the change: sending it leaves the outbox empty, even
  // where the till is then to make the change itself.
  EXPECT_EQ(rows, 0);
}

TEST(OutletHubCalls, AChangeIsTriedTwiceAndKeptOnlyOnceTheHubTookIt) {
  Terminal till;
  const RestaurantService& service = till.disk.service();
  // Arguments must be an object without a member called "event", since the till's change takes
  // that name. The null value passed further down is accepted and gets as far as the hub.
  EXPECT_EQ(send_change_to_hub(service, "order_event", json("[]"), {}).error().message,
            "Command arguments must be an object");
  EXPECT_EQ(send_change_to_hub(service, "order_event", json(R"({"event":1})"), {}).error().message,
            "\"event\" is reserved for the till's change");

  // The hub says no manager confirmed this device: recorded so.
  till.hub.extension_handler = [](std::string_view, std::string_view,
                                  const pos::JsonValue&) -> pos::Result<pos::JsonValue> {
    return std::unexpected(pos::CoreError::permission("The outlet hub has not confirmed this device"));
  };
  pos::OutboxEventRecord change;
  change.event_id = "e-1";
  change.aggregate_type = "Tovira Order";
  change.aggregate_local_id = "o1";
  change.operation = "update";
  change.payload_json = R"({"local_id":"o1"})";
  EXPECT_EQ(send_change_to_hub(service, "order_event", pos::JsonValue(), change).error().code, ErrorCode::permission);
  // The refusal is remembered in the stored hub access, not just returned, and it stays there
  // until a later answer shows otherwise.
  EXPECT_FALSE(service.hub_access().value()->confirmed);

  // Two time-outs: hub down, nothing stored.
  int timeouts = 2;
  // The handler reads the counter by reference, so the test can choose the number of time-outs for
  // each call: at 2 both tries fail, at 1 the second try gets the answer.
  till.hub.extension_handler = [&](std::string_view, std::string_view,
                                   const pos::JsonValue&) -> pos::Result<pos::JsonValue> {
    if (timeouts-- > 0) return std::unexpected(pos::CoreError::offline("The branch master is not reachable"));
    return json(R"({"orders":[]})");
  };
  {
    // The capture lasts for this block alone. Its two equal lines show exactly two tries, and the
    // result is a success without a reply, not an error.
    const pos::testing::LogCapture log;
    const auto down = send_change_to_hub(service, "order_event", pos::JsonValue::object(), change);
    ASSERT_TRUE(down);
    EXPECT_FALSE(down->reply);
    EXPECT_FALSE(down->hub_busy);
    EXPECT_THAT(log.lines(), ElementsAre("info outlet hub not reached (The branch master is not reachable)",
                                         "info outlet hub not reached (The branch master is not reachable)"));
  }
  std::int64_t rows = 0;
  till.disk.on_database([&](pos::Connection& db) {
    rows = std::get<0>(db.query<std::int64_t>("SELECT count(*) FROM sync_outbox").at(0));
  });
  // Nothing may be stored at this point. The caller has been told that the hub did not take the
  // change, and a row left here would stand for a change that nobody has made yet.
  EXPECT_EQ(rows, 0);

  // One time-out, then the answer: the change is held as delivered, and
  // the hub counts as having confirmed this device.
  timeouts = 1;
  // The change has the same event id on both tries, and the row looked up below by that id is
  // written as done, so it does not wait to be sent again.
  const auto taken = send_change_to_hub(service, "order_event", pos::JsonValue::object(), change);
  ASSERT_TRUE(taken) << taken.error().message;
  EXPECT_EQ(pos::write_json(*taken->reply), R"({"orders":[]})");
  std::string state;
  till.disk.on_database([&](pos::Connection& db) {
    state = std::get<0>(db.query<std::string>("SELECT state FROM sync_outbox WHERE event_id = 'e-1'").at(0));
  });
  EXPECT_EQ(state, "done");
  EXPECT_TRUE(service.hub_access().value()->confirmed);
}

TEST(OrderOwnersList, ListsTheOpenOrdersAnotherDeviceHolds) {
  Terminal till;
  const std::string me = till.disk.device_id();
  // The till's own id in capitals and with blanks around it. Order o1 must still count as its own,
  // so ids are compared without regard to case or outer blanks.
  std::string shouted = " " + me + " ";
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char may hold.
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<OrderRecord> orders;
  // The four orders cover the owner's forms: this till, another device with blanks to trim, no
  // device, and a blank one. The last two are both listed with a null deviceId, since an order
  // without a known owner is not taken to be this till's.
  for (const auto& [id, device] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"o1", shouted}, {"o2", " dev-9 "}, {"o3", std::nullopt}, {"o4", "  "}}) {
    orders.push_back(read_order_record(order_json(id, device)).value());
  }
  ASSERT_TRUE(till.disk.service().keep_hub_orders(orders));

  // The same four orders stay on disk throughout, so the differences come from role and connection
  // alone. A terminal without its hub is cut off, whereas a hub or standalone device never is and
  // lists nothing, even though connected is false for both.
  const struct {
    pos::DeviceRole role;
    bool connected;
    std::string answer;
  } cases[] = {
      {pos::DeviceRole::terminal, true,
       R"({"cutOff":false,"elsewhere":[{"localId":"o2","table":"T1","deviceId":"dev-9","name":null},)"
       R"({"localId":"o3","table":"T1","deviceId":null,"name":null},)"
       R"({"localId":"o4","table":"T1","deviceId":null,"name":null}]})"},
      {pos::DeviceRole::terminal, false, R"("cutOff":true)"},
      {pos::DeviceRole::hub, false, R"({"cutOff":false,"elsewhere":[]})"},
      {pos::DeviceRole::standalone, false, R"({"cutOff":false,"elsewhere":[]})"},
  };
  for (const auto& c : cases) {
    till.hub.role = c.role;
    till.hub.connected = c.connected;
    const auto owners = order_owners(till.disk.service());
    ASSERT_TRUE(owners) << owners.error().message;
    // Matches a part of the JSON, so the case of the unconnected terminal checks just the cutOff
    // flag and leaves its list of orders open.
    EXPECT_THAT(pos::write_json(owners->to_json()), HasSubstr(c.answer));
  }
}

}  // namespace
}  // namespace restaurant
