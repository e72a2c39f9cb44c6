/*
 * Checks that the hub's push channel gives a client the events of its topics, in order and with
 * the right text and cursor, both on a live stream and in a poll. A test subscribes a screen or
 * the one till, runs the stream on its own thread into a sender that records the chunks, then
 * publishes and compares what was recorded. Polls read the same journal, so some tests use one as
 * the yardstick for a stream. A stream thread borrows its sender and the registry, so it must be
 * joined before they go away.
 */
#include "pos-core/src/hub/push/push_stream.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/hub/push/push.hpp"
#include "pos-core/src/hub/server/secrets.hpp"
#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/hub/hub_fixture.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;

// A client of an event stream that keeps each chunk as it was sent.
class RecordingSender final : public HubEventSender {
 public:
  // Runs on the stream's thread while the test waits on another, hence the lock. After leave() it
  // keeps nothing and returns false.
  bool send(std::string message) override {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    chunks_.push_back(std::move(message));
    changed_.notify_all();
    return true;
  }
  bool gone() const override {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  // Only stores the hook; leave() runs it. A hook set after leave() would not run, and gone()
  // would be the one sign left to the stream.
  void on_close(std::function<void()> hook) override {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  // Copies the hook under the lock and calls it once the lock is released. The mutex is not
  // recursive, so a hook that came back through gone() or send() would deadlock if it ran inside
  // the block.
  void leave() {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      hook = hook_;
    }
    if (hook) hook();
  }
  // Waits (at most 10 s) until `done` holds for the chunks; a copy of them.
  template <class Done>
  std::vector<std::string> wait_for(Done done) {
    std::unique_lock lock(mutex_);
    // The predicate runs under the lock, so it sees a list that does not change. A timeout is not
    // reported: the chunks so far are returned all the same, and the assertions that follow show
    // what is missing.
    changed_.wait_for(lock, 10s, [&] { return done(chunks_); });
    return chunks_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> chunks_;
  bool closed_ = false;
  std::function<void()> hook_;
};

// A registry with one terminal, T1, whose lookups a test can make fail. An unknown id gives an
// empty optional, which is an answer; `failing` gives an error, which leaves the question open.
class OneTill final : public HubTerminalRegistry {
 public:
  Result<std::optional<HubTerminalEntry>> get_hub_terminal(Connection& /*connection*/,
                                                           std::string_view id) const override {
    if (failing) return std::unexpected(CoreError::database("database error: disk I/O error"));
    if (id != "T1") return std::nullopt;
    return HubTerminalEntry{
        .terminal = till, .secret_salt = "s", .secret_hash = hash_secret("s", "x"), .revoked = false};
  }
  Result<void> touch_hub_terminal(Connection&, std::string_view, std::optional<std::string_view>,
                                  Instant) const override {
    return {};
  }
  HubTerminalCaller till{.terminal_id = "T1", .name = "Bar", .device_id = "dev-1"};
  // Atomic because a test sets it while a stream's thread may be looking the till up.
  std::atomic<bool> failing = false;
};

// Gives the tests one hub, one till and the helpers around them. The helpers throw on an error,
// since gtest's ASSERT macros work only in functions that return void.
class PushStreams : public ::testing::Test {
 protected:
  PushStreams() { hub.app->set_hub_lan_addresses(std::vector<std::string>{"192.168.1.20"}); }

  // Goes the way a real screen does: a code is made for the station, then exchanged for a client.
  // The station in the scope later decides which topics the screen may hear.
  HubClient pair_screen(std::string station) {
    JsonValue scope = JsonValue::object();
    scope.set("station", JsonValue(station));
    auto code = create_screen_pairing_code(*hub.app, "tovira_restaurant", "kds", scope, std::nullopt, "manager");
    if (!code) throw std::runtime_error(code.error().message);
    auto paired = pair_screen_with_code(*hub.app, code->code, std::nullopt, std::nullopt);
    if (!paired) throw std::runtime_error(paired.error().message);
    return paired->client;
  }
  // The number returned is the event's place in the journal, from which the tests build the ids
  // and cursors they expect.
  std::int64_t publish(std::string_view kind, std::vector<std::string> topics, JsonValue data = JsonValue::object()) {
    auto seq =
        publish_hub_event(*hub.app, {.extension = "tovira_restaurant", .kind = kind, .topics = topics, .data = data});
    if (!seq) throw std::runtime_error(seq.error().message);
    return *seq;
  }
  // Fixes the topics and the start position at this moment. Events published between this call and
  // the start of a stream or poll are therefore still delivered.
  std::shared_ptr<PushSubscription> subscribe(const HubCaller& caller, std::optional<std::string_view> cursor,
                                              std::optional<std::vector<std::string>> topics = std::nullopt) {
    auto made = subscribe_hub_topics(*hub.app, "tovira_restaurant", cursor, std::move(topics), caller);
    if (!made) throw std::runtime_error(made.error().message);
    return *made;
  }
  // Runs the stream on a thread of its own, as the listener does.
  std::thread start_stream(const std::shared_ptr<PushSubscription>& subscription, RecordingSender& sender,
                           std::shared_ptr<SharedPushReads> reads = std::make_shared<SharedPushReads>()) {
    // The subscription and the reads are captured by value, so the thread keeps them alive; the
    // sender is captured by reference and must outlive the join. By default a stream has reads of
    // its own, and a test passes one object to several streams to make them share.
    return std::thread([this, subscription, &sender, reads] {
      run_push_stream(hub.app, *subscription, sender, &tills, *reads, PushStreamTiming{.tick = 50ms});
      ended = true;
    });
  }

  HubServerFixture hub;
  OneTill tills;
  std::atomic<bool> ended = false;
};

// Counts event lines and not chunks, because one chunk can carry a whole page. The hello and the
// reset count as events too, while a ping has no such line and counts 0.
std::size_t event_count(const std::string& chunk) {
  std::size_t count = 0;
  for (auto at = chunk.find("event: "); at != std::string::npos; at = chunk.find("event: ", at + 1)) ++count;
  return count;
}

TEST_F(PushStreams, StartsWithHelloOrResetThenPagesOfAHundred) {
  const HubClient screen = pair_screen("Grill");
  // Five events the screen may not see bring the journal to 5, so the fresh hello must start at
  // cursor 5 and not at 0.
  for (int i = 0; i < 5; ++i) publish("orders://changed", {"station:Bar"});
  const auto fresh = subscribe(HubCaller{screen}, std::nullopt);
  const std::string stream = fresh->start.stream;
  // Without a request, the screen gets the topic of its paired station and one for its own client
  // id.
  EXPECT_EQ(fresh->topics, (std::vector<std::string>{"station:Grill", "client:" + screen.client_id}));

  RecordingSender first;
  std::thread running = start_stream(fresh, first);
  auto chunks = first.wait_for([](const auto& sent) { return !sent.empty(); });
  // The retry line, a reconnect delay in milliseconds, shares a chunk with the hello. The hello
  // has no id line, so it leaves the position that an SSE client remembers unchanged.
  EXPECT_EQ(chunks.at(0), fmt::format("retry: 2000\n\nevent: hub://hello\ndata: "
                                      "{{\"cursor\":\"{0}.5\",\"reset\":false,\"stream\":\"{0}\"}}\n\n",
                                      stream));
  // 250 events for the screen, interleaved with ones for another station.
  std::vector<std::int64_t> mine;
  // Each round stores one event for Bar and one for Grill, so after the first five mine[0] is 7,
  // mine[1] is 9 and mine[249] is 505. The gaps show that ids are journal numbers, not a count of
  // what this client received.
  for (int i = 0; i < 250; ++i) {
    publish("orders://changed", {"station:Bar"});
    mine.push_back(publish("orders://changed", {"station:Grill"}, testing::json(fmt::format(R"({{"n":{}}})", i))));
  }
  // Chunk 0 is the hello and is skipped. How the 250 events are split over chunks depends on when
  // the stream wakes, so they are added up over the whole list.
  chunks = first.wait_for([](const auto& sent) {
    std::size_t events = 0;
    for (std::size_t i = 1; i < sent.size(); ++i) events += event_count(sent[i]);
    return events >= 250;
  });
  // Pings of the ticks in between aside.
  std::string all;
  // Joining the chunks makes the comparison independent of where the stream cut them.
  for (std::size_t i = 1; i < chunks.size(); ++i) {
    if (chunks[i] != ": ping\n\n") all += chunks[i];
  }
  std::string expected;
  for (int i = 0; i < 250; ++i) {
    expected += fmt::format("id: {}.{}\nevent: orders://changed\ndata: {{\"n\":{}}}\n\n", stream, mine[i], i);
  }
  EXPECT_EQ(all, expected);
  first.leave();
  running.join();

  // A client coming back gets what follows its position in pages of 100
  // without waiting for a publication, then pings: from before them the
  // 250, from the first of them the 249 after it.
  struct Resume {
    std::string cursor;
    std::vector<std::size_t> pages;
  };
  // The two cursors are 5 and 7. After the first, rows for Bar lie between the client's events and
  // must not use up places in a page; the second is itself one of the client's events and must not
  // be sent again.
  for (const Resume& resume : {Resume{fmt::format("{}.5", stream), {100, 100, 50}},
                               Resume{fmt::format("{}.{}", stream, mine[0]), {100, 100, 49}}}) {
    SCOPED_TRACE(resume.cursor);
    RecordingSender second;
    running = start_stream(subscribe(HubCaller{screen}, resume.cursor), second);
    // Five chunks are the hello, three pages and the first ping.
    chunks = second.wait_for([](const auto& sent) { return sent.size() >= 5; });
    second.leave();
    running.join();
    ASSERT_GE(chunks.size(), 5u);
    EXPECT_EQ(event_count(chunks[0]), 1u);  // the hello alone
    for (std::size_t page = 0; page < resume.pages.size(); ++page) {
      EXPECT_EQ(event_count(chunks[page + 1]), resume.pages[page]) << page;
    }
    // A ping right after the third page shows that nothing was left to send.
    EXPECT_EQ(chunks[4], ": ping\n\n");
  }

  // A foreign position: reset with the position's id, then the hello.
  const auto reset = subscribe(HubCaller{screen}, "0123456789abcdef.3");
  // The position names another stream, so its number 3 means nothing here, although this journal
  // has a row 3. The start moves to the newest event, 505.
  RecordingSender third;
  running = start_stream(reset, third);
  chunks = third.wait_for([](const auto& sent) { return !sent.empty(); });
  const std::string hello = fmt::format(R"({{"cursor":"{0}.{1}","reset":true,"stream":"{0}"}})", stream, mine.back());
  // Both events carry the same data, but only the reset has an id line. An SSE client sends the
  // last id back when it reconnects, so this replaces the foreign position and keeps the client
  // from being reset at each reconnect.
  EXPECT_EQ(chunks.at(0), fmt::format("retry: 2000\n\nid: {0}.{1}\nevent: hub://reset\ndata: {2}\n\n"
                                      "event: hub://hello\ndata: {2}\n\n",
                                      stream, mine.back(), hello));
  third.leave();
  running.join();
}

TEST_F(PushStreams, EndsForARevokedScreenAFailedCheckAndALeavingClient) {
  const HubClient screen = pair_screen("Grill");
  RecordingSender revoked;
  std::thread running = start_stream(subscribe(HubCaller{screen}, std::nullopt), revoked);
  revoked.wait_for([](const auto& sent) { return !sent.empty(); });
  // No leave() follows this sign-out, so the join below returns only because the stream ends by
  // itself.
  ASSERT_TRUE(sign_out_screen(*hub.app, screen.client_id));
  // Pings may still come before the stream notices, so the wait is for a later chunk that is not a
  // ping. The predicate calls back() first and relies on the hello that the wait above has seen.
  auto chunks = revoked.wait_for([](const auto& sent) { return sent.back() != ": ping\n\n" && sent.size() > 1; });
  running.join();
  EXPECT_EQ(chunks.back(), "event: hub://revoked\ndata: {}\n\n");

  // A check that cannot run ends the stream with nothing more.
  RecordingSender failing;
  running = start_stream(subscribe(HubCaller{tills.till}, std::nullopt), failing);
  // Two chunks mean that the stream is past its hello when the lookups begin to fail.
  failing.wait_for([](const auto& sent) { return sent.size() >= 2; });
  tills.failing = true;
  running.join();
  // The thread has ended, so this only copies the final list. It must hold no revoked event: a
  // failed lookup does not say that the till has lost its access.
  chunks = failing.wait_for([](const auto&) { return true; });
  for (std::size_t i = 1; i < chunks.size(); ++i) EXPECT_EQ(chunks[i], ": ping\n\n");
  // The next stream asks the same registry, so the lookups have to work again.
  tills.failing = false;

  // A client leaving a stream that waits ends it without a tick.
  RecordingSender leaving;
  const auto slow = subscribe(HubCaller{tills.till}, std::nullopt);
  // With a tick of one hour, the stream has to be woken by the hook that leave() calls. Without
  // that wake-up the join below would hang.
  std::thread waiting([&] {
    SharedPushReads reads;
    run_push_stream(hub.app, *slow, leaving, &tills, reads, PushStreamTiming{.tick = std::chrono::hours(1)});
    ended = true;
  });
  leaving.wait_for([](const auto& sent) { return !sent.empty(); });
  leaving.leave();
  waiting.join();
  EXPECT_TRUE(ended);
}

TEST_F(PushStreams, LongPollsAnswerAtOnceOrOnAPublication) {
  const auto till = HubCaller{tills.till};
  // Makes 1 the newest number, which is the cursor the reset has to give.
  publish("k", {"*"});
  const auto reset = subscribe(till, "0123456789abcdef.1");
  // A reset is answered at once, even though the poll may wait 15 s and has no events to give. The
  // client needs its new cursor before waiting makes sense.
  auto answer = poll_hub_events(*hub.app, *reset, 100, 15s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(write_json(*answer),
            fmt::format(R"({{"cursor":"{0}.1","events":[],"reset":true,"stream":"{0}"}})", reset->start.stream));

  const auto waiting = subscribe(till, std::nullopt);
  // The delay normally lets the poll begin to wait first. If the event came earlier, the answer
  // would be the same, as the subscription already starts at 1 and the event is number 2.
  std::thread publisher([&] {
    std::this_thread::sleep_for(20ms);
    publish("qr://changed", {"device:dev-1"});
  });
  answer = poll_hub_events(*hub.app, *waiting, 100, 15s);
  publisher.join();
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->find("events")->items().size(), 1u);
  EXPECT_EQ(answer->find("events")->items()[0].find("kind")->as_string(), "qr://changed");
  EXPECT_EQ(answer->find("cursor")->as_string(), waiting->start.stream + ".2");
}

TEST_F(PushStreams, AStatusReachesTheStreamAndAPollAsTheSameBytes) {
  const auto till = HubCaller{tills.till};
  const auto subscription = subscribe(till, std::nullopt);
  RecordingSender sender;
  std::thread running = start_stream(subscription, sender);
  (void)sender.wait_for([](const auto& sent) { return !sent.empty(); });
  // Built in the view's field order, as the status listener builds it.
  const std::int64_t seq = publish(
      "hub://status", {"*"},
      testing::json(R"({"role":"hub","hubReachable":true,"hubAddress":"192.168.1.20","pending":0,"charges":1.50})"));
  // A ping may be the latest chunk, so the wait searches the whole list instead of looking at its
  // end.
  const auto chunks = sender.wait_for([](const auto& sent) {
    return std::ranges::any_of(sent, [](const std::string& chunk) { return chunk.contains("hub://status"); });
  });
  sender.leave();
  running.join();
  std::string streamed;
  for (const std::string& chunk : chunks) {
    // Takes the text from behind `data: ` up to the next newline, which is the whole value because
    // compact JSON stays on one line. If no chunk matches, `streamed` stays empty and the
    // comparison below fails.
    if (const auto at = chunk.find("event: hub://status\ndata: "); at != std::string::npos) {
      const auto start = at + std::string_view("event: hub://status\ndata: ").size();
      streamed = chunk.substr(start, chunk.find('\n', start) - start);
    }
  }

  // Starting one before the event makes the poll return it. A wait of 0 s is enough, since the
  // event is already stored.
  const auto again = subscribe(till, fmt::format("{}.{}", subscription->start.stream, seq - 1));
  const auto answer = poll_hub_events(*hub.app, *again, 100, 0s);
  ASSERT_TRUE(answer);
  const std::string polled = canonical_json(*answer);
  const std::string data_key = R"("data":)";
  // Keys are in sorted order, so the first `data` key in the page belongs to its first event.
  const auto data_at = polled.find(data_key) + data_key.size();
  // The event was published with other key order and 1.50; the stream sends sorted keys and 1.5.
  EXPECT_EQ(streamed, R"({"charges":1.5,"hubAddress":"192.168.1.20","hubReachable":true,"pending":0,"role":"hub"})");
  // Compares one character more, the comma before the event's next key, so a polled value that
  // went on past the streamed text would fail.
  EXPECT_EQ(polled.substr(data_at, streamed.size() + 1), streamed + ",");
}

TEST_F(PushStreams, PollPagesMatchTopicsAndMovePastWhatTheyMayNotSee) {
  // Writes straight to the journal and does not raise the push watch here. The polls of this test
  // wait 0 ms and look only at what is stored.
  const auto store = [&](std::vector<std::string> topics, std::string_view ext = "tovira_restaurant") {
    return hub.app
        ->db_task([&](Connection& db) {
          return store_hub_push_event(db, ext, "k", topics, JsonValue::object(), hub.app->clock().now());
        })
        .value();
  };
  // Edits stored rows directly, to reach states that `store` does not produce. It returns nothing,
  // as ASSERT_TRUE inside a lambda requires.
  const auto run = [&](std::string sql, std::int64_t seq) {
    ASSERT_TRUE(hub.app->db_task([&](Connection& db) { return sqlite_guarded([&] { db.execute(sql, seq); }); }));
  };
  // Builds the subscription by hand instead of through subscribe_hub_topics, so that empty topic
  // lists and free cursors can be tried. The stream name 00ff is simply the prefix expected in ids
  // and cursors.
  const auto poll = [&](std::int64_t cursor, std::vector<std::string> topics, std::size_t limit) {
    const PushSubscription subscription("tovira_restaurant", HubCaller{tills.till}, std::move(topics),
                                        StreamStart{.stream = "00ff", .cursor = cursor, .reset = false},
                                        hub.app->push_watch());
    return poll_hub_events(*hub.app, subscription, limit, 0ms).value();
  };
  const auto seqs = [](const JsonValue& page) {
    std::vector<std::int64_t> out;
    for (const JsonValue& event : page.find("events")->items()) out.push_back(*event.find("seq")->as_int64());
    return out;
  };
  const auto cursor = [](const JsonValue& page) { return page.find("cursor")->as_string(); };

  // Past two reads of rows no one of the grill may see.
  const std::int64_t first = store({"station:bar"});
  // With the row before it, this makes 449 rows for station:bar, and the one for station:grill is
  // the 450th. Two reads of 200 pass 400 rows without a match and the third finds it; a poll that
  // gave up after a read without matches would return nothing.
  for (int i = 1; i < 449; ++i) store({"station:bar"});
  const std::int64_t grill = store({"station:grill"});
  // The same topic under another extension, to show that the extension has to match as well.
  store({"station:grill"}, "other_ext");
  JsonValue page = poll(first - 1, {"station:grill"}, 100);
  EXPECT_EQ(seqs(page), std::vector<std::int64_t>{grill});
  EXPECT_EQ(page.find("events")->items()[0].find("id")->as_string(), fmt::format("00ff.{}", grill));
  // The cursor stops at the grill row although the journal goes one row further, since that row
  // belongs to the other extension.
  EXPECT_EQ(cursor(page), fmt::format("00ff.{}", grill));

  // Nothing after the cursor: the cursor stays.
  page = poll(grill, {"station:grill"}, 100);
  // The other extension's row does lie after this cursor, but it is neither given out nor moves
  // the cursor.
  EXPECT_TRUE(seqs(page).empty());
  EXPECT_EQ(cursor(page), fmt::format("00ff.{}", grill));

  // A limit stops at once, the cursor at the last event given.
  page = poll(first + 9, {"*"}, 1);
  // Starting after first + 9 with a limit of 1 gives first + 10 alone. If the cursor went to the
  // end of the rows read instead, the next poll would skip the events in between.
  EXPECT_EQ(seqs(page), std::vector<std::int64_t>{first + 10});
  EXPECT_EQ(cursor(page), fmt::format("00ff.{}", first + 10));

  // Topic matching both ways, empty lists included; bad stored text tolerated.
  run("DELETE FROM hub_push_event WHERE seq > ?1", 0);
  // The expectations below are built from the numbers returned here, so they hold whatever number
  // the emptied table gives next.
  const auto a = store({"a"});
  const auto star = store({"*"});
  const auto bc = store({"b", "c"});
  // The row is still delivered, with its data read as null, as the last lines of this test check.
  run("UPDATE hub_push_event SET data = 'not json' WHERE seq = ?1", bc);
  const auto broken = store({"c"});
  // A stored list without any string in it matches no named topic, so of the subscribers below
  // just the one with * gets this row.
  run("UPDATE hub_push_event SET topics = '[1]' WHERE seq = ?1", broken);
  // Names are compared exactly, so A does not match a. An event for * reaches even a subscriber
  // without topics, and a subscriber with * gets all four rows.
  const struct {
    std::vector<std::string> subscriber;
    std::vector<std::int64_t> seen;
  } matches[] = {
      {{}, {star}}, {{"a"}, {a, star}}, {{"c"}, {star, bc}}, {{"A"}, {star}}, {{"*"}, {a, star, bc, broken}},
  };
  for (const auto& m : matches) {
    page = poll(a - 1, m.subscriber, 100);
    EXPECT_EQ(seqs(page), m.seen) << (m.subscriber.empty() ? "-" : m.subscriber[0]);
    // The page was not full, so the cursor moves to the last row read even if that row was not for
    // this subscriber. Otherwise the next poll would go through the same unseen rows again.
    EXPECT_EQ(cursor(page), fmt::format("00ff.{}", broken));
  }
  page = poll(a, {"b"}, 100);
  ASSERT_EQ(page.find("events")->items().size(), 2u);
  EXPECT_TRUE(page.find("events")->items()[1].find("data")->is_null());
}

TEST_F(PushStreams, ParkedPollsWokenTogetherEachTakeTheirOwnTopicsFromOneRead) {
  const auto reads = std::make_shared<SharedPushReads>();
  const auto grill = subscribe(HubCaller{pair_screen("Grill")}, std::nullopt);
  const auto bar = subscribe(HubCaller{pair_screen("Bar")}, std::nullopt);
  std::vector<std::shared_ptr<HubParkedPoll>> parked;
  for (const auto& subscription : {grill, bar}) {
    // With nothing to deliver, the outcome holds a parked poll instead of a page. Both polls are
    // given the same `reads`, which is what lets them share one pass over the journal.
    HubMethodOutcome outcome = start_hub_poll(*hub.app, subscription, 100, 15s, reads);
    auto* waiting = std::get_if<std::shared_ptr<HubParkedPoll>>(&outcome);
    ASSERT_NE(waiting, nullptr);
    parked.push_back(*waiting);
  }
  // More rows for no one than one read holds, then one for each screen.
  for (int i = 0; i < 250; ++i) publish("k", {"station:Fryer"});
  // These two rows lie behind 250 others, so neither poll finds its event among the first 200
  // rows.
  publish("grill", {"station:Grill"});
  publish("bar", {"station:Bar"});
  std::size_t i = 0;
  for (const auto& subscription : {grill, bar}) {
    SCOPED_TRACE(subscription->topics.front());
    HubMethodOutcome outcome = parked[i++]->resume(hub.app.get());
    const auto* page = std::get_if<JsonValue>(&outcome);
    ASSERT_NE(page, nullptr);
    // The subscription keeps its start position, so a poll without the shared reads covers the
    // same stretch again and gives the expected page. The whole text must match, cursor included.
    const auto alone = poll_hub_events(*hub.app, *subscription, 100, 0ms);
    ASSERT_TRUE(alone);
    ASSERT_EQ(alone->find("events")->items().size(), 1u);
    EXPECT_EQ(write_json(*page), write_json(*alone));
  }
}

TEST_F(PushStreams, LiveStreamsAndAPollOnOneSetOfReadsEachHearWhatReadingAloneFindsFromOneRead) {
  const auto reads = std::make_shared<SharedPushReads>();
  const auto grill = subscribe(HubCaller{pair_screen("Grill")}, std::nullopt);
  const auto bar = subscribe(HubCaller{pair_screen("Bar")}, std::nullopt);
  RecordingSender grill_screen;
  RecordingSender bar_screen;
  std::thread grill_stream = start_stream(grill, grill_screen, reads);
  std::thread bar_stream = start_stream(bar, bar_screen, reads);
  // Both streams have to be past their start before the count is taken, so that the reads measured
  // below belong to the wake-up.
  for (RecordingSender* screen : {&grill_screen, &bar_screen}) {
    screen->wait_for([](const auto& sent) { return sent.size() >= 2; });  // the hello, then a tick
  }
  HubMethodOutcome polled = start_hub_poll(*hub.app, grill, 100, 15s, reads);
  auto* parked = std::get_if<std::shared_ptr<HubParkedPoll>>(&polled);
  ASSERT_NE(parked, nullptr);
  const std::shared_ptr<HubParkedPoll> waiting = *parked;

  // More rows for no one than one read holds, then one for each screen, all
  // announced at once: the two streams and the poll wake together.
  const std::uint64_t reads_before = reads->journal_reads();
  const Instant now = hub.app->clock().now();
  // Stores the 252 rows in one task; the watch is raised once afterwards, with the last number.
  // Publishing them one at a time could wake the streams in between and spread their reads, and
  // the count at the end would no longer show sharing.
  const auto last = hub.app->db_task([&](Connection& db) -> Result<std::int64_t> {
    const JsonValue none = JsonValue::object();
    for (int i = 0; i < 250; ++i) {
      const std::vector<std::string> fryer{"station:Fryer"};
      TRY(store_hub_push_event(db, "tovira_restaurant", "k", fryer, none, now));
    }
    const std::vector<std::string> grill_topic{"station:Grill"};
    const std::vector<std::string> bar_topic{"station:Bar"};
    TRY(store_hub_push_event(db, "tovira_restaurant", "grill", grill_topic, testing::json(R"({"n":1})"), now));
    return store_hub_push_event(db, "tovira_restaurant", "bar", bar_topic, testing::json(R"({"n":2})"), now);
  });
  ASSERT_TRUE(last);
  hub.app->push_watch()->raise(*last);
  // What one poll of its own answers at once.
  const auto alone = [&](const PushSubscription& subscription) {
    // These polls are not given `reads`, so they do not add to the count checked at the end.
    auto page = poll_hub_events(*hub.app, subscription, 100, 0ms);
    if (!page || page->find("events")->items().size() != 1) throw std::runtime_error("not one event alone");
    return *page;
  };
  for (const auto& [subscription, screen] : {std::pair{grill, &grill_screen}, std::pair{bar, &bar_screen}}) {
    SCOPED_TRACE(subscription->topics.front());
    // A ping after the first event comes only once the stream has sent all
    // it read, so a late or doubled event would be among the chunks.
    const auto chunks = screen->wait_for([](const auto& sent) {
      const auto event = std::ranges::find_if(sent.begin() + 1, sent.end(),
                                              [](const std::string& chunk) { return event_count(chunk) > 0; });
      return event != sent.end() && std::find(event + 1, sent.end(), ": ping\n\n") != sent.end();
    });
    std::string heard;
    for (std::size_t i = 1; i < chunks.size(); ++i) {
      if (chunks[i] != ": ping\n\n") heard += chunks[i];
    }
    // Formats the lone poll's event as a stream would send it, so both ways of delivery must agree
    // on id, kind and data.
    const StoredHubEvent event = read_stored_hub_event(alone(*subscription).find("events")->items().front()).value();
    EXPECT_EQ(heard, format_sse_event(event.id, event.kind, event.data));
  }
  // This poll was parked before the rows were stored and resumes only after both streams have sent
  // theirs. It must still build its own page, cursor included.
  HubMethodOutcome answered = waiting->resume(hub.app.get());
  const auto* page = std::get_if<JsonValue>(&answered);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(write_json(*page), write_json(alone(*grill)));
  // Each of the three needs two reads of 200 rows on its own; together they
  // read them once.
  EXPECT_LT(reads->journal_reads() - reads_before, 3u);
  // The bound above allows two reads, 200 rows and then the other 52, where three separate readers
  // would make six. The streams run until their clients leave, so leave() has to come before the
  // joins.
  grill_screen.leave();
  bar_screen.leave();
  grill_stream.join();
  bar_stream.join();
}

TEST_F(PushStreams, ChannelRefusals) {
  const HubClient screen = pair_screen("Grill");
  const HubCaller as_screen{screen};
  const HubCaller as_till{tills.till};
  // Brings results of different types to one text. An unexpected success becomes "ok" and shows up
  // as a mismatch.
  const auto refused = [](const auto& result) { return result ? std::string("ok") : result.error().message; };
  EXPECT_EQ(refused(subscribe_hub_topics(*hub.app, "nope", std::nullopt, std::nullopt, as_till)),
            "No hub extension \"nope\"");
  // One more than the 32 allowed. The entries are all alike, so repeats are not merged before they
  // are counted.
  std::vector<std::string> many(33, "t");
  EXPECT_EQ(refused(subscribe_hub_topics(*hub.app, "tovira_restaurant", std::nullopt, many, as_till)),
            "Invalid topics");
  EXPECT_EQ(refused(subscribe_hub_topics(*hub.app, "tovira_restaurant", std::nullopt, std::vector<std::string>{"a b"},
                                         as_till)),
            "Invalid topics");
  // A screen asking for another station gets nothing of it; a till all.
  const std::vector<std::string> asked = {"station:Bar", "station:Grill", "x"};
  // The screen may hear station:Grill and its client topic, so one of the three is left and the
  // others are dropped without an error. The till has *, which lets the list through as asked.
  EXPECT_EQ(subscribe(as_screen, std::nullopt, asked)->topics, std::vector<std::string>{"station:Grill"});
  EXPECT_EQ(subscribe(as_till, std::nullopt, asked)->topics, asked);
  EXPECT_EQ(subscribe(as_till, std::nullopt)->topics, (std::vector<std::string>{"*", "device:dev-1"}));

  const JsonValue args = testing::json(R"({"event": {"event_id": "E1"}})");
  // The command accepted further down is `echo`, so the case of a name matters.
  EXPECT_EQ(refused(dispatch_hub_command(*hub.app, "tovira_restaurant", "Echo", args, as_till, nullptr)),
            "Unknown command Echo");
  EXPECT_EQ(refused(dispatch_hub_command(*hub.app, "tovira_restaurant", std::string(65, 'e'), args, as_till, nullptr)),
            "Unknown command " + std::string(65, 'e'));
  // The till's event was never recorded; a screen's command has none to check.
  const auto unrecorded = dispatch_hub_command(*hub.app, "tovira_restaurant", "echo", args, as_till, nullptr);
  // The same arguments are refused for the till and echoed for the screen: the event_id has to be
  // on record only when a till sends it.
  ASSERT_FALSE(unrecorded);
  EXPECT_EQ(unrecorded.error().status, 500);
  EXPECT_EQ(unrecorded.error().message, "The branch master did not record this till's change");
  EXPECT_EQ(dispatch_hub_command(*hub.app, "tovira_restaurant", "echo", args, as_screen, nullptr), args);

  // A copy of the paired screen that differs only in its app, so the 403 has no other cause.
  HubClient other = screen;
  other.ext = "another_app";
  const auto foreign = dispatch_hub_command(*hub.app, "tovira_restaurant", "echo", args, HubCaller{other}, nullptr);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().status, 403);
  EXPECT_EQ(foreign.error().message, "This screen is paired for another app");

  const std::vector<std::string> everyone = {"*"};
  const JsonValue empty = JsonValue::object();
  EXPECT_EQ(refused(publish_hub_event(*hub.app, {.extension = "nope", .kind = "k", .topics = everyone, .data = empty})),
            "No hub extension \"nope\"");

  // A standalone till is refused before any network use, the command trimmed first.
  ASSERT_TRUE(hub.app->db_task([](Connection& db) { return set_device_role(db, false, at(8, 0)); }));
  // Getting the pairing message shows that the padded name passed the name check. The two refusals
  // below come although this till is not paired, so the command and the extension are checked
  // before the pairing.
  EXPECT_EQ(refused(call_hub_extension(*hub.app, "tovira_restaurant", "  print_kots ", empty)),
            "This till is not paired with a branch master");
  // Only the outer blanks are trimmed; the inner one stays and makes the name invalid.
  EXPECT_EQ(refused(call_hub_extension(*hub.app, "tovira_restaurant", " print kots ", empty)),
            "Invalid command \"print kots\"");
  EXPECT_EQ(refused(call_hub_extension(*hub.app, "nope", "x", empty)), "Unknown hub extension \"nope\"");
}

// The channel's services on a listener, with one till and no methods.
class ChannelOnly final : public HubChannelServices {
 public:
  ChannelOnly(const std::shared_ptr<PosApp>& app, std::shared_ptr<OneTill> tills)
      : HubChannelServices(app, nullptr, PushStreamTiming{.tick = 100ms}), tills_(std::move(tills)) {}
  // Hands out a bare pointer, so tills_ has to keep the registry alive as long as the services
  // exist.
  const HubTerminalRegistry* terminals() const override { return tills_.get(); }
  HubMethodOutcome dispatch_hub_method(HubMethodCall /*call*/) override { return JsonValue("ok"); }

 private:
  std::shared_ptr<OneTill> tills_;
};

TEST(PushStreamOverHttps, CurlSeesTheStreamByteForByte) {
  const auto tills = std::make_shared<OneTill>();
  HubServerFixture hub(true, {}, {},
                       [&](const std::shared_ptr<PosApp>& app) { return std::make_shared<ChannelOnly>(app, tills); });
  hub.app->set_hub_lan_addresses(std::vector<std::string>{"192.168.1.20"});
  JsonValue scope = JsonValue::object();
  scope.set("station", JsonValue("Grill"));
  const auto code = create_screen_pairing_code(*hub.app, "tovira_restaurant", "kds", scope, std::nullopt, "manager");
  ASSERT_TRUE(code);
  const auto paired = pair_screen_with_code(*hub.app, code->code, std::nullopt, std::nullopt);
  ASSERT_TRUE(paired);
  const std::vector<std::string> grill = {"station:Grill"};
  const JsonValue data = testing::json(R"({"localIds": ["O1"]})");
  // Stored before curl connects, so 1 is the newest number and the cursor the reset must give.
  ASSERT_TRUE(
      publish_hub_event(*hub.app, {.extension = "tovira_restaurant", .kind = "k", .topics = grill, .data = data}));

  const auto out = hub.dir / "stream";
  // curl returns only when the stream ends, so it needs its own thread. -N turns off its output
  // buffering, which lets the test read the file as it grows, and --max-time 20 stops curl if the
  // stream is not closed. The Last-Event-ID names another stream and so forces a reset.
  std::thread client([&] {
    run_output(
        fmt::format("curl -skN --http1.1 --max-time 20 -o '{}' -H 'Authorization: token {}' "
                    "-H 'Last-Event-ID: 0123456789abcdef.1' '{}/hub/x/tovira_restaurant/events'",
                    out.string(), paired->token, hub.base_url()));
  });
  // Opens the file anew on each call. Until curl has created it the result is an empty text, and
  // the loops below keep waiting.
  const auto read_out = [&] {
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Waits for the hello for up to 400 times 25 ms, about 10 s. An event published earlier could
  // fall before the start position and would then not be sent.
  for (int i = 0; i < 400 && read_out().find("hub://hello") == std::string::npos; ++i) {
    std::this_thread::sleep_for(25ms);
  }
  const auto seq = publish_hub_event(
      *hub.app, {.extension = "tovira_restaurant", .kind = "orders://changed", .topics = grill, .data = data});
  ASSERT_TRUE(seq);
  // The event has to be in the file before the sign-out, or the revocation could end the stream
  // first.
  for (int i = 0; i < 400 && read_out().find("orders://changed") == std::string::npos; ++i) {
    std::this_thread::sleep_for(25ms);
  }
  ASSERT_TRUE(sign_out_screen(*hub.app, paired->client.client_id));
  client.join();

  std::string transcript = read_out();
  // The number of pings depends on timing, so each one, 8 bytes long, is cut out before the rest
  // is compared in full.
  for (auto at = transcript.find(": ping\n\n"); at != std::string::npos; at = transcript.find(": ping\n\n")) {
    transcript.erase(at, 8);
  }
  // Takes the stream's id from the database, so the expected text does not rest on what the hub
  // has sent.
  auto stream = hub.app->db_task([](Connection& db) { return get_push_meta(db, "stream_id"); });
  ASSERT_TRUE(stream && *stream);
  const std::string hello = fmt::format(R"({{"cursor":"{0}.1","reset":true,"stream":"{0}"}})", **stream);
  EXPECT_EQ(transcript, fmt::format("retry: 2000\n\nid: {0}.1\nevent: hub://reset\ndata: {1}\n\n"
                                    "event: hub://hello\ndata: {1}\n\n"
                                    "id: {0}.{2}\nevent: orders://changed\ndata: {{\"localIds\":[\"O1\"]}}\n\n"
                                    "event: hub://revoked\ndata: {{}}\n\n",
                                    **stream, hello, *seq));
}

}  // namespace
}  // namespace pos::testing
