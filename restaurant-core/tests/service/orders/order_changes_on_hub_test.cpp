// The outlet hub's order change announcement end to end: published into the
// push journal and long-polled with "hub.events" over HTTPS by a till and by
// kitchen displays, through the hub's listener and method dispatcher.

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/hub/enable.hpp"
#include "pos-core/src/hub/push/extension_channel.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/hub/hub_service_fixture.hpp"
#include "restaurant-core/src/gateway/hub_extension.hpp"
#include "restaurant-core/src/service/orders/order_announcements.hpp"
#include "restaurant-core/tests/support/run_at_once.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

// The restaurant's events stored in the hub's push journal.
class JournalPublisher final : public HubEventPublisher {
 public:
  // Shares ownership of the app with the fixture, so the journal stays open for as long as a
  // publisher may still write to it.
  explicit JournalPublisher(std::shared_ptr<pos::PosApp> app) : app_(std::move(app)) {}
  pos::Result<void> publish_hub_event(std::string_view event, std::span<const std::string> topics,
                                      const pos::JsonValue& data) override {
    // Adds the restaurant's extension name, the same one the clients pass as "ext" when they poll.
    const auto seq = pos::publish_hub_event(
        *app_, {.extension = kRestaurantExtensionName, .kind = event, .topics = topics, .data = data});
    // The journal's sequence number is dropped: the interface reports only success or the error.
    if (!seq) return std::unexpected(seq.error());
    return {};
  }

 private:
  std::shared_ptr<pos::PosApp> app_;
};

// A hub with the restaurant's extension (kitchen stations Grill, Bar and
// Fry), one paired till and a kitchen display for each station.
class OrderChangesOnHub : public ::testing::Test {
 protected:
  // The configuration callback runs while `hub` is being built and reads `stations` through
  // `this`, so `stations` must be declared before `hub`.
  OrderChangesOnHub()
      : hub(
            false, {},
            [this](pos::CoreConfig& config) {
              config.extensions.hub_extensions.push_back(std::make_shared<RestaurantHubExtension>(stations));
            },
            [](const std::shared_ptr<pos::PosApp>& app) { return pos::make_hub_route_services(app); }) {
    // The extension holds this same shared context, so names set after the hub was built still
    // reach it.
    stations->replace_kitchen_stations({"Grill", "Bar", "Fry"});
    hub.app->set_hub_lan_addresses(std::vector<std::string>{"192.168.1.20"});
    // The table keeps a salted digest, not the secret. The digested text must equal the part of
    // `till_token` after the colon, or the till's polls are refused.
    const std::string hash = pos::testing::python_digest(pos::testing::kSalt, "secret-t-till");
    const auto added = hub.app->db_task([&](pos::Connection& db) {
      db.execute(
          "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, device_short, revoked, "
          "paired_at, updated_at, confirmed_type) VALUES ('t-till', 'Front till', ?1, ?2, 'dev-till', 'T2', 0, ?3, ?3, "
          "'restaurant_pos')",
          std::string(pos::testing::kSalt), hash, std::string("2026-03-07T08:00:00.000Z"));
      return pos::Result<void>{};
    });
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // setup throws and the test body does not run.
    if (!added) throw std::runtime_error(added.error().message);
    for (const std::string station : {"Grill", "Bar", "Fry"}) screens[station] = pair_display(station);
    link->role = pos::DeviceRole::hub;
  }

  // Pairs as a real display would: a code is created for the "kds" screen with the station as its
  // scope, then exchanged for a token. The station is not sent again when polling; it is bound to
  // the token.
  std::string pair_display(const std::string& station) {
    pos::JsonValue scope = pos::JsonValue::object();
    scope.set("station", station);
    const auto code =
        pos::create_screen_pairing_code(*hub.app, kRestaurantExtensionName, "kds", scope, std::nullopt, "manager");
    if (!code) throw std::runtime_error(code.error().message);
    const auto paired = pos::pair_screen_with_code(*hub.app, code->code, std::nullopt, std::nullopt);
    if (!paired) throw std::runtime_error(paired.error().message);
    return paired->token;
  }

  // One "hub.events" call as `token`; its "message".
  pos::JsonValue poll(const std::string& token, const pos::JsonValue& params) {
    // One body file per token, so the till's poll on its own thread and a display's poll do not
    // overwrite each other. Two polls at once with the same token would share a file.
    const auto file = hub.dir / ("poll-" + std::to_string(std::hash<std::string>{}(token)) + ".json");
    // The temporary stream is closed at the end of this statement, so the whole body is on disk
    // before curl reads it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << pos::write_json(params);
    const auto reply = hub.curl("POST", "/api/method/tovira_pos_api.api.hub.events",
                                fmt::format("-H 'Content-Type: application/json' --data-binary '@{}' "
                                            "-H 'Authorization: token {}'",
                                            file.string(), token));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return pos::testing::HubServiceFixture::json_of(reply).member_or_null("message");
  }

  // Where a client starts: the cursor of its first answer.
  std::string cursor_of(const std::string& token) {
    // Without "after" the call asks for no earlier position, and the returned cursor marks where
    // later polls continue.
    pos::JsonValue params = pos::JsonValue::object();
    params.set("ext", std::string(kRestaurantExtensionName));
    return poll(token, params).member_or_null("cursor").as_string();
  }

  // The kinds, topics and data of the events after `cursor`, waiting up to
  // `wait` seconds for the first.
  std::vector<std::string> events_after(const std::string& token, const std::string& cursor, int wait) {
    pos::JsonValue params = pos::JsonValue::object();
    params.set("ext", std::string(kRestaurantExtensionName));
    params.set("after", cursor);
    params.set("wait", static_cast<std::int64_t>(wait));
    std::vector<std::string> seen;
    // The answer is kept in a variable because the loop below walks values inside it; a temporary
    // could be gone before the first event is read.
    const pos::JsonValue answer = poll(token, params);
    for (const pos::JsonValue& event : answer.member_or_null("events").items()) {
      std::string line = event.member_or_null("kind").as_string();
      // Topics keep the order of the answer, so a comparison with the finished line also checks
      // their order.
      for (const pos::JsonValue& topic : event.member_or_null("topics").items()) line += " " + topic.as_string();
      seen.push_back(line + " " + pos::write_json(event.member_or_null("data")));
    }
    return seen;
  }

  const std::string till_token = "t-till:secret-t-till";
  std::shared_ptr<RestaurantPullContext> stations = std::make_shared<RestaurantPullContext>();
  pos::testing::HubServerFixture hub;
  std::map<std::string, std::string> screens;
  std::shared_ptr<testing::ScriptedOutletHub> link = std::make_shared<testing::ScriptedOutletHub>();
};

// Cursors are taken before the write. An event stored before the till's poll arrives is therefore
// still found after its cursor, and the test does not depend on which comes first.
TEST_F(OrderChangesOnHub, AWriteReachesTheTillAndTheDisplaysOfItsStationsOnly) {
  std::map<std::string, std::string> cursors;
  for (const auto& [station, token] : screens) cursors[station] = cursor_of(token);
  const std::string till_cursor = cursor_of(till_token);

  // The till waits for the change; the write comes while it waits.
  std::vector<std::string> heard_by_till;
  // The thread writes `heard_by_till`, so the vector may be read only after the join. The wait of
  // 15 seconds bounds the test if no event comes.
  std::thread waiting([&] { heard_by_till = events_after(till_token, till_cursor, 15); });
  HubOrderChangePublisher publisher(link, std::make_shared<testing::RunAtOnce>(),
                                    std::make_shared<JournalPublisher>(hub.app));
  const std::vector<std::string> ids{"o-1", "o-2"};
  // Grill appears twice, as for an order with two lines there, but the expected announcement names
  // it once: Grill, Grill, Bar gives station:Grill station:Bar.
  const std::vector<std::string> lines_at{"Grill", "Grill", "Bar"};
  publisher.publish_order_changes(ids, lines_at);
  waiting.join();

  const std::string change = R"(orders://changed role:pos station:Grill station:Bar {"localIds":["o-1","o-2"]})";
  EXPECT_EQ(heard_by_till, std::vector<std::string>{change});
  // A wait of 0 is enough here: the till has already heard the event, so it is in the journal.
  EXPECT_EQ(events_after(screens["Grill"], cursors["Grill"], 0), std::vector<std::string>{change});
  EXPECT_EQ(events_after(screens["Bar"], cursors["Bar"], 0), std::vector<std::string>{change});
  // Fry asks from a cursor just as old as the others', so its empty answer comes from the topics
  // and not from timing.
  EXPECT_EQ(events_after(screens["Fry"], cursors["Fry"], 0), std::vector<std::string>{});
  const auto stored = hub.app->db_task([](pos::Connection& db) -> pos::Result<std::int64_t> {
    return std::get<0>(*db.query_row<std::int64_t>("SELECT COUNT(*) FROM hub_push_event"));
  });
  // One row serves the till and both displays; the event is not stored once per listener.
  EXPECT_EQ(stored.value(), 1);
}

}  // namespace
}  // namespace restaurant
