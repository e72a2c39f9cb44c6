/*
 * Checks the task that polls the outlet's QR feed and what follows from its answers. A scripted
 * feed hands out queued answers, and each pass stores the requests, remembers the feed's version
 * for the next call and announces a change when a record really changed. Other tests cover the
 * wait between passes, the push event a hub journals for its devices, and the request list a till
 * or a terminal shows. Settings are loaded again for each pass, so a test can change them between
 * passes.
 */
#include "restaurant-core/src/service/qr/qr_feed_task.hpp"

#include <chrono>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/hub/push/push.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/qr/qr_store.hpp"
#include "restaurant-core/src/service/qr/qr_notify.hpp"
#include "restaurant-core/src/service/start/open.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/qr_till.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::json;

using testing::kNow;
using testing::QrTill;

Result<pos::JsonValue> answer(std::string_view text) { return json(text); }
Result<pos::JsonValue> failure() { return std::unexpected(RestaurantError(ErrorCode::offline, "no route to host")); }

std::string request(std::string_view name, std::string_view status = "pending", std::string_view modified = "m1") {
  return fmt::format(R"({{"name":"{}","kind":"order","status":"{}","modified":"{}"}})", name, status, modified);
}

// One pass with the settings a cycle of the task loads.
std::expected<void, std::string> poll(QrTill& till) {
  const std::optional<QrSettings> settings = till.service->load_qr_settings().value();
  if (!settings) return std::unexpected(std::string("no QR settings"));
  return poll_qr_feed_once(*till.service, *till.feed, *settings);
}

TEST(QrFeedWait, DoublesAfterFailuresWithinItsBounds) {
  // Lists the waits after 0 to 5 failures in a row, from a given poll interval or the default one.
  const auto waits = [](std::optional<std::uint64_t> poll) {
    std::vector<std::int64_t> out;
    for (std::uint32_t failures = 0; failures <= 5; ++failures) out.push_back(qr_feed_wait(poll, failures).count());
    return out;
  };
  // From 5 seconds the fourth doubling would give 80 and is cut to 60.
  EXPECT_EQ(waits(5), (std::vector<std::int64_t>{5, 10, 20, 40, 60, 60}));
  // Without an interval the base is 3. Four doublings give 48, and the fifth failure stays there
  // although 60 is allowed, so the doubling itself ends after four steps.
  EXPECT_EQ(waits(std::nullopt), (std::vector<std::int64_t>{3, 6, 12, 24, 48, 48}));
  EXPECT_EQ(waits(10), (std::vector<std::int64_t>{10, 20, 40, 60, 60, 60}));
  // Intervals of 0 and 1 are raised to 2 seconds, and 100 is lowered to 60.
  EXPECT_EQ(qr_feed_wait(0, 0).count(), 2);
  EXPECT_EQ(qr_feed_wait(1, 0).count(), 2);
  EXPECT_EQ(qr_feed_wait(100, 0).count(), 60);
  // The highest count there is still gives 2 times 16, so a feed that fails for a very long time
  // cannot overflow the wait.
  EXPECT_EQ(qr_feed_wait(2, std::numeric_limits<std::uint32_t>::max()).count(), 32);
}

TEST(QrFeedTask, BacksOffWhileTheFeedFailsAndPollsAgainAfterASuccess) {
  QrTill till;
  till.feed->answers = {failure(), failure(), failure(), failure(), failure(), answer(R"({"ok":true})")};
  // Five failures stretch the 5 seconds to 10, 20, 40 and then 60 twice. The sixth answer succeeds
  // and brings back 5. The seventh call finds no answer queued, which counts as a failure, and 10
  // shows that the count began again at one.
  EXPECT_EQ(till.run_cycles(7), (std::vector<std::int64_t>{10, 20, 40, 60, 60, 5, 10}));
  ASSERT_EQ(till.feed->calls.size(), 7u);
  EXPECT_EQ(till.feed->calls[0].base_url, "https://erp.example");
  EXPECT_EQ(till.feed->calls[0].method, "tovira_restaurant.api.qr.device_feed");
  EXPECT_EQ(till.feed->calls[0].key, "wk-1");
}

TEST(QrFeedTask, WaitsWithoutPollingWhileOffOrOnATerminal) {
  QrTill till;
  // While the feed is off the task waits a fixed 15 seconds and ignores poll_seconds, and a
  // terminal does the same.
  till.settings(R"("enabled":false,"watch_key":"wk-1","poll_seconds":5)");
  EXPECT_EQ(till.run_cycles(2), (std::vector<std::int64_t>{15, 15}));
  // The text "true" does not switch the feed on; only the boolean does so in these cases.
  till.settings(R"("enabled":"true","watch_key":"wk-1")");
  EXPECT_EQ(till.run_cycles(1), (std::vector<std::int64_t>{15}));
  till.settings(R"("enabled":true,"watch_key":"wk-1","poll_seconds":5)");
  till.stand_ins.hub->role = pos::DeviceRole::terminal;
  EXPECT_EQ(till.run_cycles(2), (std::vector<std::int64_t>{15, 15}));
  till.stand_ins.hub->role = pos::DeviceRole::standalone;
  // Here the feed is on but its key is blank, so the pass makes no call and yet keeps the
  // configured interval of 7 seconds.
  till.settings(R"("enabled":true,"watch_key":"   ","poll_seconds":7,"feed_method":" custom.feed ")");
  EXPECT_EQ(till.run_cycles(1), (std::vector<std::int64_t>{7}));
  // None of the six cycles above reached the feed.
  EXPECT_TRUE(till.feed->calls.empty());

  till.settings(R"("enabled":true,"watch_key":"wk-1","feed_method":" custom.feed ")");
  till.feed->answers = {answer("{}")};
  EXPECT_EQ(till.run_cycles(1), (std::vector<std::int64_t>{3}));
  ASSERT_EQ(till.feed->calls.size(), 1u);
  EXPECT_EQ(till.feed->calls[0].method, "custom.feed");
}

TEST(QrFeedTask, KeepsTheVersionOfTheLastAnswerAPassCompleted) {
  QrTill till;
  const auto versions = [&] {
    std::vector<std::optional<std::int64_t>> out;
    for (const auto& call : till.feed->calls) out.push_back(call.version);
    return out;
  };
  // Each answer decides what the next call sends. 42 is sent twice, because the refused second
  // answer does not count as completed. The third answer does complete, but 43.0 is no integer, so
  // the version is cleared; the empty list and the text "45" clear it in the same way.
  till.feed->answers = {answer(R"({"ok":true,"v":42})"),
                        answer(R"({"ok":false})"),
                        answer(R"({"v":43.0})"),
                        answer(R"({"v":44,"requests":[]})"),
                        answer(R"([])"),
                        answer(R"({"v":"45"})"),
                        answer(R"({"ok":true})")};
  std::vector<std::string> failures;
  // The number of passes is fixed at the start, as each pass takes one answer off the queue.
  for (std::size_t left = till.feed->answers.size(); left > 0; --left) {
    if (auto pass = poll(till); !pass) failures.push_back(pass.error());
  }
  EXPECT_EQ(versions(), (std::vector<std::optional<std::int64_t>>{std::nullopt, 42, 42, std::nullopt, 44, std::nullopt,
                                                                  std::nullopt}));
  // Only the answer with ok set to false is a failure, and it gets the word "refused" as it
  // carries no error text. Answers without ok, even a bare list, are accepted.
  EXPECT_EQ(failures, std::vector<std::string>{"QR feed: refused"});

  till.feed->answers = {answer(R"({"ok":false,"error":"unknown key"})")};
  EXPECT_EQ(poll(till), std::unexpected(std::string("QR feed: unknown key")));
}

TEST(QrFeedTask, AnAnswerWithoutRequestsWritesNothing) {
  QrTill till;
  // Another connection holds the write lock: a pass that began a transaction
  // would wait for it and fail.
  pos::Connection other = pos::Connection::open(till.database_file(), SQLITE_OPEN_READWRITE);
  other.execute_batch("BEGIN IMMEDIATE");
  // One answer has an empty list and the other no list at all; both must get by without a write.
  till.feed->answers = {answer(R"({"v":44,"requests":[]})"), answer(R"({"v":45})")};
  EXPECT_TRUE(poll(till).has_value());
  EXPECT_TRUE(poll(till).has_value());
  // The version moves on even though the database is locked, as it is kept in the shared state.
  EXPECT_EQ(till.shared->qr_feed_version.get(), 45);
  other.execute_batch("ROLLBACK");
}

TEST(QrFeedTask, StoresAnAnswerWholeOrNotAtAllAndAnnouncesOnlyChanges) {
  QrTill till;
  till.shared->qr_feed_version.set(7);
  // The third record has a number for its name. The two good ones before it must not be stored
  // either, and the version stays at 7 so that the next call asks for the same changes again.
  till.feed->answers = {
      answer(fmt::format(R"({{"v":8,"requests":[{},{},{{"name":3}}]}})", request("QR-1"), request("QR-2")))};
  const auto bad = poll(till);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("bad qr_request record: invalid type: integer `3`, expected a string"))
      << bad.error();
  EXPECT_TRUE(till.stored().empty());
  EXPECT_EQ(till.shared->qr_feed_version.get(), 7);
  EXPECT_EQ(till.status->qr, 0);

  // The second answer repeats the first under a new version, so the version advances without an
  // announcement. In the third only QR-2 differs, which is enough for one more.
  till.feed->answers = {
      answer(fmt::format(R"({{"v":8,"requests":[{},{}]}})", request("QR-1"), request("QR-2"))),
      answer(fmt::format(R"({{"v":9,"requests":[{},{}]}})", request("QR-1"), request("QR-2"))),
      answer(fmt::format(R"({{"v":10,"requests":[{},{}]}})", request("QR-1"), request("QR-2", "approved", "m2")))};
  std::vector<int> announced;
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_TRUE(poll(till).has_value());
    announced.push_back(till.status->qr);
  }
  EXPECT_EQ(announced, (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(till.stored(), (std::vector<std::string>{"QR-1", "QR-2"}));
  EXPECT_EQ(till.shared->qr_feed_version.get(), 10);
  // The announcement lowers the flag again, so a later pass does not repeat it.
  EXPECT_FALSE(till.shared->qr_changed.load());
}

TEST(QrChanges, AHubJournalsThemForItsDevicesAndATillOfItsOwnDoesNot) {
  for (const pos::DeviceRole role : {pos::DeviceRole::hub, pos::DeviceRole::standalone}) {
    QrTill till;
    // The service learns its role from the link state handed to this listener, so it has to be
    // stored before the announcement.
    till.listener->store_hub_link_state({.role = role, .service = {}, .link = {}});
    till.shared->qr_changed.store(true);
    // The first call takes the flag down and the second finds nothing to announce, hence one
    // status call and at most one journal row.
    till.service->announce_qr_changed();
    till.service->announce_qr_changed();
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> journal;
    till.on_database([&](pos::Connection& db) {
      journal = db.query<std::string, std::string, std::string, std::string>(
          "SELECT ext, kind, topics, data FROM hub_push_event ORDER BY seq");
    });
    EXPECT_EQ(till.status->qr, 1);
    if (role == pos::DeviceRole::hub) {
      ASSERT_EQ(journal.size(), 1u);
      EXPECT_EQ(std::get<0>(journal[0]), "tovira_restaurant");
      EXPECT_EQ(std::get<1>(journal[0]), "qr://changed");
      // The event goes out on every topic and its data is empty: it says that something changed
      // but not which request.
      EXPECT_EQ(std::get<2>(journal[0]), R"(["*"])");
      EXPECT_EQ(std::get<3>(journal[0]), "{}");
    } else {
      EXPECT_TRUE(journal.empty());
    }
  }
}

// A publisher that always fails, to show what a caller does with the error.
class RefusingPublisher final : public HubEventPublisher {
 public:
  pos::Result<void> publish_hub_event(std::string_view, std::span<const std::string>, const pos::JsonValue&) override {
    return std::unexpected(pos::CoreError::validation("No hub extension \"tovira_restaurant\""));
  }
};

TEST(QrChanges, AFailedPublicationIsOneDebugLine) {
  RefusingPublisher refusing;
  const pos::testing::LogCapture logs;
  // The error ends up in the log and is not passed on, so a failed push cannot undo the change it
  // reports.
  publish_qr_changed(refusing);
  EXPECT_EQ(logs.lines(),
            std::vector<std::string>{R"(debug could not publish QR changes: No hub extension "tovira_restaurant")"});
}

TEST(QrList, ListsThisDevicesRequestsOnlyWhileTheOutletAccepts) {
  QrTill till;
  till.on_database([](pos::Connection& db) {
    EXPECT_EQ(store_qr_record(db, json(R"({"name":"QR-1","kind":"call","status":"pending"})"), kNow).value(), true);
  });
  // The stored call is hidden, not removed: it is listed again once the outlet accepts. The answer
  // is an empty list and not an error.
  till.settings(R"("enabled":true,"accepting":false)");
  EXPECT_EQ(till.service->qr_list().value(), std::vector<QrRequestView>{});
  till.settings(R"("accepting":true,"expire_minutes":10)");
  // Eleven minutes against a limit of ten. The stored status is still pending, so "expired" is
  // worked out at the time of reading, and the expired call stays in the list.
  till.clock->set(kNow + 11min);
  const auto listed = till.service->qr_list();
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].status, "expired");
  // The single view and the list must agree on the same request, expiry included.
  EXPECT_EQ(till.service->qr_request_view("QR-1").value(), (*listed)[0]);
  EXPECT_EQ(till.service->qr_request_view("QR-9"),
            std::unexpected(RestaurantError(ErrorCode::not_found, "QR request QR-9 is not on this device")));
}

TEST(QrList, ATerminalListsItsHubsRequestsOrNone) {
  QrTill till;
  // A request of the terminal's own, which must not turn up in any answer below.
  till.on_database([](pos::Connection& db) {
    EXPECT_EQ(store_qr_record(db, json(R"({"name":"OWN-1","status":"pending"})"), kNow).value(), true);
  });
  till.stand_ins.hub->role = pos::DeviceRole::terminal;
  // With the hub away the terminal reports an error and does not fall back on OWN-1, since it
  // could not decide that request by itself.
  EXPECT_EQ(till.service->qr_list(),
            std::unexpected(RestaurantError(ErrorCode::offline,
                                            "QR orders are approved on the outlet hub, which cannot be reached now. "
                                            "Try again when it is back")));
  ASSERT_EQ(till.stand_ins.hub->calls.size(), 1u);
  EXPECT_EQ(till.stand_ins.hub->calls[0].request, "qr_list");
  EXPECT_EQ(pos::write_json(till.stand_ins.hub->calls[0].arguments), "{}");

  const std::string hub_view =
      R"({"name":"HUB-1","kind":"call","status":"pending","requestNo":2,"lines":[],"subtotal":"0","total":"0",)"
      R"("receivedAt":"2026-12-02T11:00:00.000Z","pendingSync":false})";
  till.stand_ins.hub->handler = [&](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return HubReply::answered(json("[" + hub_view + "]"));
  };
  const auto listed = till.service->qr_list();
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "HUB-1");

  // A single object where a list is due is refused as invalid, and is not taken for a list of one.
  till.stand_ins.hub->handler = [&](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return HubReply::answered(json(hub_view));
  };
  EXPECT_EQ(till.service->qr_list(),
            std::unexpected(RestaurantError(ErrorCode::validation, "invalid type: map, expected a sequence")));
  // A refusal by the hub reaches the caller with its own code and text, and is not turned into the
  // offline message.
  till.stand_ins.hub->handler = [](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return std::unexpected(RestaurantError(ErrorCode::permission, "Not for this device"));
  };
  EXPECT_EQ(till.service->qr_list(), std::unexpected(RestaurantError(ErrorCode::permission, "Not for this device")));
}

}  // namespace
}  // namespace restaurant
