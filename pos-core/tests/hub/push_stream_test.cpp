/*
 * Tests delivery of hub events to screens and tills over event streams, long polls and a real
 * HTTPS connection. Most cases pair a screen or use the one known till, subscribe, run the stream
 * on its own thread into a recording sender, publish, and compare the chunks with exact text.
 * Stream and test thread share the sender under its mutex, and a test waits for the hello before
 * it publishes, revokes or leaves. A stream thread has to be ended, by the client leaving, a
 * revocation or a failed check, before it can be joined. Polls that share one set of reads are
 * compared with a page read alone from the same cursor.
 */
#include "pos-core/src/hub/push_stream.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/hub/secrets.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/hub/hub_fixture.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;

// A client of an event stream that keeps each chunk as it was sent.
class RecordingSender final : public HubEventSender {
 public:
  // Runs on the stream's thread while the test waits in wait_for. After leave() it returns false
  // and records nothing, which is how the stream learns that its client has gone.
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
  void on_close(std::function<void()> hook) override {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  // Plays the client hanging up. closed_ is set before the hook runs, so a stream woken by the
  // hook already sees gone() as true.
  void leave() {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      hook = hook_;
    }
    // Called after the lock is released, because mutex_ is not recursive and a hook that led back
    // into send() or gone() on this thread would deadlock.
    if (hook) hook();
  }
  // Waits (at most 10 s) until `done` holds for the chunks; a copy of them.
  template <class Done>
  std::vector<std::string> wait_for(Done done) {
    std::unique_lock lock(mutex_);
    // A timeout is not reported here: the chunks so far are returned either way, and the caller's
    // own assertions on them must fail.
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

// Registry that knows one till, "T1", and can be switched to fail so that a stream's check of its
// caller cannot run.
class OneTill final : public HubTerminalRegistry {
 public:
  Result<std::optional<HubTerminalEntry>> get_hub_terminal(Connection& /*connection*/,
                                                           std::string_view id) const override {
    // Tested before the id, so while the flag is set even an unknown terminal gives a database
    // error instead of "not found".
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
  // Atomic because the test flips it while a stream thread may be inside get_hub_terminal.
  std::atomic<bool> failing = false;
};

// Holds the hub, the till registry and the flag that stream threads use through this fixture, so a
// test has to join its threads before it returns.
class PushStreams : public ::testing::Test {
 protected:
  PushStreams() { hub.app->set_hub_lan_addresses(std::vector<std::string>{"192.168.1.20"}); }

  // Goes through the real pairing, code first and then redemption, so the client carries a station
  // scope as stored by the hub. Errors throw, since ASSERT macros need a function returning void.
  HubClient pair_screen(std::string station) {
    JsonValue scope = JsonValue::object();
    scope.set("station", JsonValue(station));
    auto code = create_screen_pairing_code(*hub.app, "tovira_restaurant", "kds", scope, std::nullopt, "manager");
    if (!code) throw std::runtime_error(code.error().message);
    auto paired = pair_screen_with_code(*hub.app, code->code, std::nullopt, std::nullopt);
    if (!paired) throw std::runtime_error(paired.error().message);
    return paired->client;
  }
  // Returns the event's sequence number, the part after the dot in stream positions: number 7 is
  // sent as id "<stream>.7".
  std::int64_t publish(std::string_view kind, std::vector<std::string> topics, JsonValue data = JsonValue::object()) {
    auto seq =
        publish_hub_event(*hub.app, {.extension = "tovira_restaurant", .kind = kind, .topics = topics, .data = data});
    if (!seq) throw std::runtime_error(seq.error().message);
    return *seq;
  }
  std::shared_ptr<PushSubscription> subscribe(const HubCaller& caller, std::optional<std::string_view> cursor,
                                              std::optional<std::vector<std::string>> topics = std::nullopt) {
    auto made = subscribe_hub_topics(*hub.app, "tovira_restaurant", cursor, std::move(topics), caller);
    if (!made) throw std::runtime_error(made.error().message);
    return *made;
  }
  // Runs the stream on a thread of its own, as the listener does.
  std::thread start_stream(const std::shared_ptr<PushSubscription>& subscription, RecordingSender& sender,
                           std::shared_ptr<SharedPushReads> reads = nullptr) {
    // The subscription and the reads are captured by value and stay alive with the thread. The
    // sender is captured by reference, so it must outlive the thread: leave or otherwise end the
    // stream, then join, before the sender goes out of scope.
    return std::thread([this, subscription, &sender, reads] {
      run_push_stream(hub.app, *subscription, sender, &tills, PushStreamTiming{.tick = 50ms}, reads);
      ended = true;
    });
  }

  HubServerFixture hub;
  OneTill tills;
  std::atomic<bool> ended = false;
};

// Counts "event: " fields, so a ping counts as 0 and a chunk holding both reset and hello as 2.
// Searching on from at + 1 keeps the loop from finding the same field again.
std::size_t event_count(const std::string& chunk) {
  std::size_t count = 0;
  for (auto at = chunk.find("event: "); at != std::string::npos; at = chunk.find("event: ", at + 1)) ++count;
  return count;
}

// Follows one screen through a fresh start, a resume from a known position and a resume from a
// foreign one.
TEST_F(PushStreams, StartsWithHelloOrResetThenPagesOfAHundred) {
  const HubClient screen = pair_screen("Grill");
  // Five events before anyone subscribes. A subscriber without a cursor starts after them, hence
  // ".5" in the hello and no replay.
  for (int i = 0; i < 5; ++i) publish("orders://changed", {"station:Bar"});
  const auto fresh = subscribe(HubCaller{screen}, std::nullopt);
  const std::string stream = fresh->start.stream;
  // The topics come from the pairing: the station in the scope, plus one for this client alone.
  EXPECT_EQ(fresh->topics, (std::vector<std::string>{"station:Grill", "client:" + screen.client_id}));

  RecordingSender first;
  std::thread running = start_stream(fresh, first);
  auto chunks = first.wait_for([](const auto& sent) { return !sent.empty(); });
  EXPECT_EQ(chunks.at(0), fmt::format("retry: 2000\n\nevent: hub://hello\ndata: "
                                      "{{\"cursor\":\"{0}.5\",\"reset\":false,\"stream\":\"{0}\"}}\n\n",
                                      stream));
  // 250 events for the screen, interleaved with ones for another station.
  std::vector<std::int64_t> mine;
  // The two kinds alternate after the first five, so the screen's numbers are 7, 9 and so on up to
  // 505. The gaps show that ids are global sequence numbers and not a count per subscriber.
  for (int i = 0; i < 250; ++i) {
    publish("orders://changed", {"station:Bar"});
    mine.push_back(publish("orders://changed", {"station:Grill"}, testing::json(fmt::format(R"({{"n":{}}})", i))));
  }
  // How events are split into chunks here depends on timing, so the total is counted across
  // chunks. Index 0 is skipped because it is the hello, itself an event.
  chunks = first.wait_for([](const auto& sent) {
    std::size_t events = 0;
    for (std::size_t i = 1; i < sent.size(); ++i) events += event_count(sent[i]);
    return events >= 250;
  });
  // Pings of the ticks in between aside.
  std::string all;
  for (std::size_t i = 1; i < chunks.size(); ++i) {
    if (chunks[i] != ": ping\n\n") all += chunks[i];
  }
  // Comparing the joined text catches a lost, repeated or reordered event as well as one of the
  // Bar station slipping in.
  std::string expected;
  for (int i = 0; i < 250; ++i) {
    expected += fmt::format("id: {}.{}\nevent: orders://changed\ndata: {{\"n\":{}}}\n\n", stream, mine[i], i);
  }
  EXPECT_EQ(all, expected);
  first.leave();
  running.join();

  // A client coming back from before them gets the 250, in pages of 100
  // without waiting for a publication.
  const auto resumed = subscribe(HubCaller{screen}, fmt::format("{}.5", stream));
  RecordingSender second;
  running = start_stream(resumed, second);
  chunks = second.wait_for([](const auto& sent) { return sent.size() >= 4; });
  // Fatal on purpose: the lines below index chunks[0] to chunks[3].
  ASSERT_GE(chunks.size(), 4u);
  EXPECT_EQ(event_count(chunks[0]), 1u);  // the hello alone
  EXPECT_EQ(event_count(chunks[1]), 100u);
  EXPECT_EQ(event_count(chunks[2]), 100u);
  // 250 events make two full pages and a remainder: 100 + 100 + 50. The chunk numbers also require
  // that no ping falls between the pages.
  EXPECT_EQ(event_count(chunks[3]), 50u);
  // Then pings, one per tick.
  chunks = second.wait_for([](const auto& sent) { return sent.size() >= 5; });
  EXPECT_EQ(chunks.at(4), ": ping\n\n");
  second.leave();
  running.join();

  // A foreign position: reset with the position's id, then the hello.
  const auto reset = subscribe(HubCaller{screen}, "0123456789abcdef.3");
  RecordingSender third;
  running = start_stream(reset, third);
  chunks = third.wait_for([](const auto& sent) { return !sent.empty(); });
  // The cursor is the newest event, not the position the client sent, so nothing is replayed and
  // the client has to reload its state. The same JSON serves as data for both the reset and the
  // hello.
  const std::string hello = fmt::format(R"({{"cursor":"{0}.{1}","reset":true,"stream":"{0}"}})", stream, mine.back());
  // Only the reset carries an id line. It replaces the foreign position in the client, so its next
  // reconnect sends one that this stream knows.
  EXPECT_EQ(chunks.at(0), fmt::format("retry: 2000\n\nid: {0}.{1}\nevent: hub://reset\ndata: {2}\n\n"
                                      "event: hub://hello\ndata: {2}\n\n",
                                      stream, mine.back(), hello));
  third.leave();
  running.join();
}

// Three ways for a stream to end: told that it is revoked, silently on a failed check, and at once
// when the client leaves.
TEST_F(PushStreams, EndsForARevokedScreenAFailedCheckAndALeavingClient) {
  const HubClient screen = pair_screen("Grill");
  RecordingSender revoked;
  std::thread running = start_stream(subscribe(HubCaller{screen}, std::nullopt), revoked);
  revoked.wait_for([](const auto& sent) { return !sent.empty(); });
  ASSERT_TRUE(sign_out_screen(*hub.app, screen.client_id));
  // Pings may arrive before the revocation is noticed, so this waits for a later chunk that is not
  // a ping. The hello awaited above is what makes sent.back() valid here.
  auto chunks = revoked.wait_for([](const auto& sent) { return sent.back() != ": ping\n\n" && sent.size() > 1; });
  // There is no leave() before this join: the stream has to end by itself after the sign-out.
  running.join();
  EXPECT_EQ(chunks.back(), "event: hub://revoked\ndata: {}\n\n");

  // A check that cannot run ends the stream with nothing more.
  RecordingSender failing;
  running = start_stream(subscribe(HubCaller{tills.till}, std::nullopt), failing);
  // Two chunks mean the hello and at least one more, so the check starts to fail in a running
  // stream and not during its start.
  failing.wait_for([](const auto& sent) { return sent.size() >= 2; });
  tills.failing = true;
  running.join();
  // The condition holds at once, so this only takes a copy of the chunks under the lock.
  chunks = failing.wait_for([](const auto&) { return true; });
  for (std::size_t i = 1; i < chunks.size(); ++i) EXPECT_EQ(chunks[i], ": ping\n\n");
  // Restored before the next part, which streams for the same till.
  tills.failing = false;

  // A client leaving a stream that waits ends it without a tick.
  RecordingSender leaving;
  const auto slow = subscribe(HubCaller{tills.till}, std::nullopt);
  std::thread waiting([&] {
    // With a tick of an hour, the join below can return in reasonable time only if the close hook
    // wakes the waiting stream.
    run_push_stream(hub.app, *slow, leaving, &tills, PushStreamTiming{.tick = std::chrono::hours(1)});
    ended = true;
  });
  leaving.wait_for([](const auto& sent) { return !sent.empty(); });
  leaving.leave();
  waiting.join();
  EXPECT_TRUE(ended);
}

// A poll with news to tell, here a reset, answers without waiting; one with nothing to tell is
// held until a matching event is published.
TEST_F(PushStreams, LongPollsAnswerAtOnceOrOnAPublication) {
  const auto till = HubCaller{tills.till};
  publish("k", {"*"});
  // The position names another stream, so the poll is answered with a reset although it carries no
  // events. Its cursor is ".1", the event published just above.
  const auto reset = subscribe(till, "0123456789abcdef.1");
  auto answer = poll_hub_events(*hub.app, *reset, 100, 15s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(write_json(*answer),
            fmt::format(R"({{"cursor":"{0}.1","events":[],"reset":true,"stream":"{0}"}})", reset->start.stream));

  // Without a cursor this starts after event 1, so only the next publication can answer it.
  const auto waiting = subscribe(till, std::nullopt);
  std::thread publisher([&] {
    // Gives the poll time to start waiting. The result does not depend on it, since event 2 lies
    // after the subscription's cursor even if it is published first.
    std::this_thread::sleep_for(20ms);
    publish("qr://changed", {"device:dev-1"});
  });
  answer = poll_hub_events(*hub.app, *waiting, 100, 15s);
  // Joined before the ASSERTs, because a fatal one returns from the test and destroying a thread
  // that is still joinable terminates the process.
  publisher.join();
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->find("events")->items().size(), 1u);
  EXPECT_EQ(answer->find("events")->items()[0].find("kind")->as_string(), "qr://changed");
  EXPECT_EQ(answer->find("cursor")->as_string(), waiting->start.stream + ".2");
}

// Two screens parked on the same SharedPushReads must each get the page they would have read
// alone, although most rows published in between match neither.
TEST_F(PushStreams, ParkedPollsWokenTogetherEachTakeTheirOwnTopicsFromOneRead) {
  const auto reads = std::make_shared<SharedPushReads>();
  const auto grill = subscribe(HubCaller{pair_screen("Grill")}, std::nullopt);
  const auto bar = subscribe(HubCaller{pair_screen("Bar")}, std::nullopt);
  std::vector<std::shared_ptr<HubParkedPoll>> parked;
  for (const auto& subscription : {grill, bar}) {
    // The outcome is a variant: either an answer or a parked poll. Nothing has been published
    // since subscribing, so it has to be parked.
    HubMethodOutcome outcome = start_hub_poll(*hub.app, subscription, 100, 15s, reads);
    auto* waiting = std::get_if<std::shared_ptr<HubParkedPoll>>(&outcome);
    ASSERT_NE(waiting, nullptr);
    // Copied out because outcome, which holds the other reference, ends with this loop pass.
    parked.push_back(*waiting);
  }
  // More rows for no one than one read holds, then one for each screen.
  for (int i = 0; i < 250; ++i) publish("k", {"station:Fryer"});
  publish("grill", {"station:Grill"});
  publish("bar", {"station:Bar"});
  std::size_t i = 0;
  for (const auto& subscription : {grill, bar}) {
    SCOPED_TRACE(subscription->topics.front());
    // parked was filled in the order of this same list, so i++ pairs each subscription with its
    // own poll.
    HubMethodOutcome outcome = parked[i++]->resume(hub.app.get());
    const auto* page = std::get_if<JsonValue>(&outcome);
    ASSERT_NE(page, nullptr);
    // The reference result: a separate read from the subscription's starting cursor, with its own
    // topics and the same limit of 100.
    const auto alone = hub.app->db_task([&](Connection& db) {
      return read_push_page(db, "tovira_restaurant", subscription->start.stream, subscription->start.cursor,
                            subscription->topics, 100);
    });
    ASSERT_TRUE(alone);
    // One row out of the 252 published, which shows that the Fryer rows and the other screen's
    // event are filtered out.
    ASSERT_EQ(alone->events.size(), 1u);
    const std::string& stream = subscription->start.stream;
    // The whole JSON is compared, cursor included. A cursor that stopped too early or ran past
    // unread rows would show here even with the right events.
    EXPECT_EQ(write_json(*page),
              write_json(push_page_json(stream, push_position(stream, alone->cursor), false, alone->events)));
  }
}

// Mixes both kinds of reader on one SharedPushReads: two live streams and a parked poll that has
// the same subscription as one of them.
TEST_F(PushStreams, LiveStreamsAndAPollOnOneSetOfReadsEachHearWhatReadingAloneFinds) {
  const auto reads = std::make_shared<SharedPushReads>();
  const auto grill = subscribe(HubCaller{pair_screen("Grill")}, std::nullopt);
  const auto bar = subscribe(HubCaller{pair_screen("Bar")}, std::nullopt);
  RecordingSender grill_screen;
  RecordingSender bar_screen;
  std::thread grill_stream = start_stream(grill, grill_screen, reads);
  std::thread bar_stream = start_stream(bar, bar_screen, reads);
  // Both streams have to be past their hello before anything is published, so the events reach
  // them live.
  for (RecordingSender* screen : {&grill_screen, &bar_screen}) {
    screen->wait_for([](const auto& sent) { return !sent.empty(); });
  }
  HubMethodOutcome polled = start_hub_poll(*hub.app, grill, 100, 15s, reads);
  auto* parked = std::get_if<std::shared_ptr<HubParkedPoll>>(&polled);
  ASSERT_NE(parked, nullptr);
  // Keeps the parked poll alive independently of the variant it came in.
  const std::shared_ptr<HubParkedPoll> waiting = *parked;

  // More rows for no one than one read holds, then one for each screen.
  for (int i = 0; i < 250; ++i) publish("k", {"station:Fryer"});
  publish("grill", {"station:Grill"}, testing::json(R"({"n":1})"));
  publish("bar", {"station:Bar"}, testing::json(R"({"n":2})"));
  // Reads what one subscription would find alone. Anything but exactly one event throws, so the
  // callers may use events.front().
  const auto alone = [&](const PushSubscription& subscription) {
    auto page = hub.app->db_task([&](Connection& db) {
      return read_push_page(db, "tovira_restaurant", subscription.start.stream, subscription.start.cursor,
                            subscription.topics, 100);
    });
    if (!page || page->events.size() != 1) throw std::runtime_error("not one event alone");
    return *page;
  };
  for (const auto& [subscription, screen] : {std::pair{grill, &grill_screen}, std::pair{bar, &bar_screen}}) {
    SCOPED_TRACE(subscription->topics.front());
    // Waits for the first event after the hello; pings count as 0 in event_count and do not end
    // the wait.
    const auto chunks = screen->wait_for([](const auto& sent) {
      std::size_t events = 0;
      for (std::size_t i = 1; i < sent.size(); ++i) events += event_count(sent[i]);
      return events >= 1;
    });
    std::string heard;
    for (std::size_t i = 1; i < chunks.size(); ++i) {
      if (chunks[i] != ": ping\n\n") heard += chunks[i];
    }
    const PushPage page = alone(*subscription);
    const StoredHubEvent& event = page.events.front();
    // Equality with a single formatted event also rules out a duplicate and the other screen's
    // event among the chunks copied.
    EXPECT_EQ(heard, format_sse_event(event.id, event.kind, event.data));
  }
  HubMethodOutcome answered = waiting->resume(hub.app.get());
  const auto* page = std::get_if<JsonValue>(&answered);
  ASSERT_NE(page, nullptr);
  const PushPage grill_alone = alone(*grill);
  const std::string& stream = grill->start.stream;
  EXPECT_EQ(write_json(*page),
            write_json(push_page_json(stream, push_position(stream, grill_alone.cursor), false, grill_alone.events)));
  // These streams have no other reason to end, so both clients leave before the joins.
  grill_screen.leave();
  bar_screen.leave();
  grill_stream.join();
  bar_stream.join();
}

// Walks through the checks on subscribing, dispatching, publishing and calling, with exact
// messages. Several cases also pin which check comes first.
TEST_F(PushStreams, ChannelRefusals) {
  const HubClient screen = pair_screen("Grill");
  const HubCaller as_screen{screen};
  const HubCaller as_till{tills.till};
  // Reduces a result to one string. An unexpected success turns into "ok" and so fails the
  // comparison with a readable message.
  const auto refused = [](const auto& result) { return result ? std::string("ok") : result.error().message; };
  EXPECT_EQ(refused(subscribe_hub_topics(*hub.app, "nope", std::nullopt, std::nullopt, as_till)),
            "No hub extension \"nope\"");
  std::vector<std::string> many(33, "t");
  EXPECT_EQ(refused(subscribe_hub_topics(*hub.app, "tovira_restaurant", std::nullopt, many, as_till)),
            "Invalid topics");
  // A space inside a topic makes the whole list invalid, not just that entry.
  EXPECT_EQ(refused(subscribe_hub_topics(*hub.app, "tovira_restaurant", std::nullopt, std::vector<std::string>{"a b"},
                                         as_till)),
            "Invalid topics");
  // A screen asking for another station gets nothing of it; a till all.
  const std::vector<std::string> asked = {"station:Bar", "station:Grill", "x"};
  // A screen's request is cut down to what its pairing grants. Topics outside it are dropped
  // without an error, so "station:Bar" and "x" vanish and "station:Grill" stays.
  EXPECT_EQ(subscribe(as_screen, std::nullopt, asked)->topics, std::vector<std::string>{"station:Grill"});
  EXPECT_EQ(subscribe(as_till, std::nullopt, asked)->topics, asked);
  // When it asks for nothing in particular, a till gets the broadcast topic and the one for its
  // own device.
  EXPECT_EQ(subscribe(as_till, std::nullopt)->topics, (std::vector<std::string>{"*", "device:dev-1"}));

  const JsonValue args = testing::json(R"({"event": {"event_id": "E1"}})");
  // Command names are case-sensitive: "Echo" is unknown although "echo" is used successfully
  // below.
  EXPECT_EQ(refused(dispatch_hub_command(*hub.app, "tovira_restaurant", "Echo", args, as_till, nullptr)),
            "Unknown command Echo");
  EXPECT_EQ(refused(dispatch_hub_command(*hub.app, "tovira_restaurant", std::string(65, 'e'), args, as_till, nullptr)),
            "Unknown command " + std::string(65, 'e'));
  // The till's event was never recorded; a screen's command has none to check.
  const auto unrecorded = dispatch_hub_command(*hub.app, "tovira_restaurant", "echo", args, as_till, nullptr);
  ASSERT_FALSE(unrecorded);
  EXPECT_EQ(unrecorded.error().status, 500);
  EXPECT_EQ(unrecorded.error().message, "The branch master did not record this till's change");
  // The same arguments that failed for the till succeed here, and echo returns them unchanged.
  EXPECT_EQ(dispatch_hub_command(*hub.app, "tovira_restaurant", "echo", args, as_screen, nullptr), args);

  // Only ext differs from the paired screen, so the 403 can come from nothing but the extension
  // check.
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
  // The padded name passes the name check and gets as far as the pairing check, which shows that
  // surrounding blanks are removed first.
  EXPECT_EQ(refused(call_hub_extension(*hub.app, "tovira_restaurant", "  print_kots ", empty)),
            "This till is not paired with a branch master");
  // Trimming leaves the inner space, so the name is invalid. This message instead of the pairing
  // one shows that the name is checked before the till's role.
  EXPECT_EQ(refused(call_hub_extension(*hub.app, "tovira_restaurant", " print kots ", empty)),
            "Invalid command \"print kots\"");
  // The extension is also checked before the role, as this till is still unpaired.
  EXPECT_EQ(refused(call_hub_extension(*hub.app, "nope", "x", empty)), "Unknown hub extension \"nope\"");
}

// The channel's services on a listener, with one till and no methods.
class ChannelOnly final : public HubChannelServices {
 public:
  // The 100 ms tick keeps pings and the checks of the caller frequent enough for a short test.
  ChannelOnly(const std::shared_ptr<PosApp>& app, std::shared_ptr<OneTill> tills)
      : HubChannelServices(app, nullptr, PushStreamTiming{.tick = 100ms}), tills_(std::move(tills)) {}
  // The pointer is borrowed: tills_ keeps the registry alive for as long as these services exist.
  const HubTerminalRegistry* terminals() const override { return tills_.get(); }
  HubMethodOutcome dispatch_hub_method(HubMethodCall /*call*/) override { return JsonValue("ok"); }

 private:
  std::shared_ptr<OneTill> tills_;
};

// Runs the whole path with a real client: pairing, TLS, token header, stream and revocation,
// compared as raw bytes.
TEST(PushStreamOverHttps, CurlSeesTheStreamByteForByte) {
  const auto tills = std::make_shared<OneTill>();
  // The services need the app, which the fixture creates, so they are handed over as a factory.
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
  // Event 1 is published before the client connects. It fixes the cursor of the reset at ".1" and
  // must not be replayed.
  ASSERT_TRUE(
      publish_hub_event(*hub.app, {.extension = "tovira_restaurant", .kind = "k", .topics = grill, .data = data}));

  const auto out = hub.dir / "stream";
  std::thread client([&] {
    // curl blocks until the stream ends, hence the thread. -N writes data out as it arrives, which
    // the polling of the file below relies on; -k accepts the test server's certificate, and
    // --max-time bounds a stream that does not end.
    run_output(
        fmt::format("curl -skN --http1.1 --max-time 20 -o '{}' -H 'Authorization: token {}' "
                    "-H 'Last-Event-ID: 0123456789abcdef.1' '{}/hub/x/tovira_restaurant/events'",
                    out.string(), paired->token, hub.base_url()));
  });
  // Reads the file from the start on each call, in binary so that line ends stay as sent. Before
  // curl has created the file this gives an empty string.
  const auto read_out = [&] {
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Up to 400 waits of 25 ms, about 10 s. Publishing before the hello would put the event behind
  // the starting cursor, and the client would not see it.
  for (int i = 0; i < 400 && read_out().find("hub://hello") == std::string::npos; ++i) {
    std::this_thread::sleep_for(25ms);
  }
  const auto seq = publish_hub_event(
      *hub.app, {.extension = "tovira_restaurant", .kind = "orders://changed", .topics = grill, .data = data});
  ASSERT_TRUE(seq);
  // The event has to be in the file before the sign-out below, or the revocation could end the
  // stream ahead of it.
  for (int i = 0; i < 400 && read_out().find("orders://changed") == std::string::npos; ++i) {
    std::this_thread::sleep_for(25ms);
  }
  ASSERT_TRUE(sign_out_screen(*hub.app, paired->client.client_id));
  // The sign-out ends the stream on the server's side, which lets curl exit and this join return.
  client.join();

  std::string transcript = read_out();
  // The number of pings depends on timing, so they are cut out before the comparison. 8 is the
  // length of ": ping" plus two line feeds.
  for (auto at = transcript.find(": ping\n\n"); at != std::string::npos; at = transcript.find(": ping\n\n")) {
    transcript.erase(at, 8);
  }
  // There is no subscription object to ask in this test, so the stream id is read from the
  // database. The result wraps an optional, hence the double check and the double dereference.
  auto stream = hub.app->db_task([](Connection& db) { return get_push_meta(db, "stream_id"); });
  ASSERT_TRUE(stream && *stream);
  const std::string hello = fmt::format(R"({{"cursor":"{0}.1","reset":true,"stream":"{0}"}})", **stream);
  // The data was parsed from text with a space after the colon and is expected without it: events
  // carry the JSON as written by the hub, not the publisher's text.
  EXPECT_EQ(transcript, fmt::format("retry: 2000\n\nid: {0}.1\nevent: hub://reset\ndata: {1}\n\n"
                                    "event: hub://hello\ndata: {1}\n\n"
                                    "id: {0}.{2}\nevent: orders://changed\ndata: {{\"localIds\":[\"O1\"]}}\n\n"
                                    "event: hub://revoked\ndata: {{}}\n\n",
                                    **stream, hello, *seq));
}

}  // namespace
}  // namespace pos::testing
