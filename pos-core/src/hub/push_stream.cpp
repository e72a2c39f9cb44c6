/*
 * Delivers stored push events to subscribers, either as a live server-sent event stream or as a
 * long poll. Both read pages after a cursor and wait on the subscription's sequence watch, whose
 * value they take before reading so that a publication during the read still wakes them. The
 * stream loops on its own thread, while a poll with nothing to return is parked with a resume
 * function that looks again. The route service methods at the end pass their calls to the free
 * functions of the same names.
 */
#include "pos-core/src/hub/push_stream.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/repo/branch/hub_client.hpp"

namespace pos {

namespace {

constexpr std::size_t kStreamPage = 100;
constexpr std::size_t kMaxPollLimit = 500;
constexpr std::chrono::milliseconds kMaxPollWait{15000};

JsonValue hello_json(const StreamStart& start) {
  JsonValue hello = JsonValue::object();
  hello.set("cursor", push_position(start.stream, start.cursor));
  hello.set("reset", start.reset);
  hello.set("stream", start.stream);
  return hello;
}

// One live stream's running state.
class PushStream {
 public:
  PushStream(const std::weak_ptr<PosApp>& app, const PushSubscription& subscription, HubEventSender& sender,
             const HubTerminalRegistry* terminals, PushStreamTiming timing)
      : app_(app),
        subscription_(subscription),
        sender_(sender),
        terminals_(terminals),
        timing_(timing),
        cursor_(subscription.start.cursor) {}

  void run() {
    const StreamStart& start = subscription_.start;
    // The retry delay (2000 ms), the reset if due and the hello go out in one send. The reset
    // carries a position as its event id; the hello is given none.
    std::string first = "retry: 2000\n\n";
    if (start.reset)
      first += format_sse_event(push_position(start.stream, start.cursor), "hub://reset", hello_json(start));
    first += format_sse_event(std::nullopt, "hub://hello", hello_json(start));
    if (!sender_.send(std::move(first))) return;
    PushSeqWatch& watch = *subscription_.watch;
    // The poke wakes a wait under way, so a closed connection is noticed before the next tick. The
    // handler holds its own shared pointer, which keeps the watch alive for as long as the handler
    // exists.
    sender_.on_close([watch = subscription_.watch] { watch->poke(); });
    // Must come before the first read: an event stored during that read raises the sequence past
    // seen, and the wait then returns at once. Taken afterwards, such an event could lie unsent
    // until the next publication.
    std::int64_t seen = watch.current();
    if (!read_pages()) return;
    auto next_tick = std::chrono::steady_clock::now() + timing_.tick;
    for (;;) {
      const auto woken = watch.wait(seen, next_tick, [&] { return sender_.gone(); });
      if (sender_.gone() || woken.closed) return;
      if (woken.seq > seen) {
        seen = woken.seq;
        if (!read_pages()) return;
        // next_tick is left alone here, so sending events does not push the subscriber check back
        // by another tick.
        continue;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now < next_tick) continue;
      next_tick = now + timing_.tick;
      if (!check_subscriber()) return;
    }
  }

 private:
  // Pages of 100 until one is not full; false when the stream ends.
  bool read_pages() {
    for (;;) {
      // Locked for one page at a time, so an idle stream does not keep the core alive while it
      // waits.
      const auto app = app_.lock();
      if (!app) return false;
      auto page = fetch_hub_events(*app, subscription_, cursor_, kStreamPage);
      if (!page) {
        log_warn(fmt::format("event stream ended: {}", page.error().message));
        return false;
      }
      cursor_ = page->cursor;
      if (!page->events.empty()) {
        std::string chunk;
        for (const StoredHubEvent& event : page->events) chunk += format_sse_event(event.id, event.kind, event.data);
        if (!sender_.send(std::move(chunk))) return false;
      }
      // With 250 matching events and full pages, the reads give 100, 100 and 50, and the third
      // ends the loop. Exactly 100 events cost one more, empty read.
      if (page->events.size() < kStreamPage) return true;
    }
  }

  // A ping while the subscriber stands; "hub://revoked" once it is gone. A
  // check that cannot run ends the stream with nothing more: the client
  // reconnects and is checked again.
  bool check_subscriber() {
    const auto app = app_.lock();
    if (!app) return false;
    auto alive = app->db_task(
        [&](Connection& connection) { return check_subscriber_alive(connection, subscription_.caller, terminals_); });
    if (!alive) {
      log_warn(fmt::format("event stream ended: {}", alive.error().message));
      return false;
    }
    if (*alive) return sender_.send(": ping\n\n");
    sender_.send(format_sse_event(std::nullopt, "hub://revoked", JsonValue::object()));
    return false;
  }

  const std::weak_ptr<PosApp>& app_;
  const PushSubscription& subscription_;
  HubEventSender& sender_;
  const HubTerminalRegistry* terminals_;
  PushStreamTiming timing_;
  std::int64_t cursor_;
};

}  // namespace

// Reads the stored row again, because the caller only holds what was known when it was checked. A
// missing or revoked row gives false, while a failed read gives an error; the stream sends its
// revoked notice only for the first.
Result<bool> check_subscriber_alive(Connection& connection, const HubCaller& caller,
                                    const HubTerminalRegistry* terminals) {
  if (const HubClient* client = caller.client()) {
    auto row = get_hub_client(connection, client->client_id);
    if (!row) return std::unexpected(std::move(row.error()));
    return row->has_value() && !(*row)->revoked;
  }
  if (!terminals) return false;
  auto entry = terminals->get_hub_terminal(connection, caller.terminal()->terminal_id);
  if (!entry) return std::unexpected(std::move(entry.error()));
  return entry->has_value() && !(*entry)->revoked;
}

void run_push_stream(const std::weak_ptr<PosApp>& app, const PushSubscription& subscription, HubEventSender& sender,
                     const HubTerminalRegistry* terminals, PushStreamTiming timing) {
  PushStream(app, subscription, sender, terminals, timing).run();
}

namespace {

// One look after `cursor`: the events, or none once `deadline` has come or
// the core has gone (its watch closes as it goes); otherwise the poll parked on the watch as it was before
// the read, so that nothing published meanwhile is missed.
HubMethodOutcome look_for_events(PosApp* app, const std::shared_ptr<const PushSubscription>& subscription,
                                 std::int64_t cursor, std::size_t limit,
                                 std::chrono::steady_clock::time_point deadline) {
  const std::string& stream = subscription->start.stream;
  const std::shared_ptr<PushSeqWatch>& watch = subscription->watch;
  // The cursor is returned unchanged, so the client can ask again from the same place.
  if (!app) return push_page_json(stream, push_position(stream, cursor), false, {});
  const std::int64_t seen = watch->current();
  auto page = fetch_hub_events(*app, *subscription, cursor, limit);
  if (!page) return hub_error_reply(page.error());
  // At the deadline an empty page is a normal reply, and it carries the page's cursor for the
  // client's next poll.
  if (!page->events.empty() || std::chrono::steady_clock::now() >= deadline) {
    return push_page_json(stream, push_position(stream, page->cursor), false, page->events);
  }
  auto parked = std::make_shared<HubParkedPoll>();
  parked->watch = watch;
  parked->seen = seen;
  parked->deadline = deadline;
  // The shared subscription is captured, so it lives as long as the parked poll. The deadline is
  // passed on unchanged: however often the poll is woken without finding events, its total wait
  // does not grow.
  parked->resume = [subscription, cursor = page->cursor, limit, deadline](PosApp* again) {
    return look_for_events(again, subscription, cursor, limit, deadline);
  };
  return parked;
}

}  // namespace

HubMethodOutcome start_hub_poll(PosApp& app, std::shared_ptr<const PushSubscription> subscription, std::size_t limit,
                                std::chrono::milliseconds wait) {
  const StreamStart& start = subscription->start;
  if (start.reset) return push_page_json(start.stream, push_position(start.stream, start.cursor), true, {});
  // A limit of 0 becomes 1 and 9999 becomes 500. Without the lower bound a poll could ask for no
  // rows, take the empty page for silence and wait although events exist.
  limit = std::clamp<std::size_t>(limit, 1, kMaxPollLimit);
  // A wait of zero puts the deadline at now, so the first look answers with what it finds and
  // nothing is parked; 60 seconds are cut to 15.
  const auto deadline = std::chrono::steady_clock::now() + std::min(wait, kMaxPollWait);
  return look_for_events(&app, subscription, start.cursor, limit, deadline);
}

// The shared pointer made below owns nothing and only lets the borrowed subscription pass for a
// shared one. That holds because each parked poll that captures it is resumed and dropped within
// this call.
HubResult<JsonValue> poll_hub_events(PosApp& app, const PushSubscription& subscription, std::size_t limit,
                                     std::chrono::milliseconds wait) {
  // The caller keeps the subscription for the whole call.
  HubMethodOutcome outcome =
      start_hub_poll(app, std::shared_ptr<const PushSubscription>(std::shared_ptr<void>(), &subscription), limit, wait);
  while (const auto* parked = std::get_if<std::shared_ptr<HubParkedPoll>>(&outcome)) {
    const std::shared_ptr<HubParkedPoll> waiting = *parked;
    const auto woken = waiting->watch->wait(waiting->seen, waiting->deadline, [] { return false; });
    // A closed watch resumes the poll with null, which yields an empty page instead of another
    // parked poll and so ends the loop.
    outcome = waiting->resume(woken.closed ? nullptr : &app);
  }
  if (auto* error = std::get_if<HubError>(&outcome)) return std::unexpected(std::move(*error));
  return std::get<JsonValue>(std::move(outcome));
}

HubResult<std::shared_ptr<HubEventSubscription>> HubChannelServices::subscribe_hub_topics(
    std::string_view ext, std::optional<std::string> cursor, std::optional<std::vector<std::string>> topics,
    const HubCaller& caller, PosApp& app) {
  auto made = pos::subscribe_hub_topics(app, ext, cursor, std::move(topics), caller);
  if (!made) return std::unexpected(std::move(made.error()));
  return std::shared_ptr<HubEventSubscription>(std::move(*made));
}

void HubChannelServices::run_push_stream(std::shared_ptr<HubEventSubscription> subscription, HubEventSender& sender) {
  const auto* push = dynamic_cast<const PushSubscription*>(subscription.get());
  // Null or a subscription of another type ends the stream before anything is sent.
  if (!push) return;
  pos::run_push_stream(app_, *push, sender, terminals(), timing_);
}

HubResult<JsonValue> HubChannelServices::dispatch_hub_command(std::string_view ext, std::string_view command,
                                                              const JsonValue& body, const HubCaller& caller,
                                                              PosApp& app) {
  return pos::dispatch_hub_command(app, ext, command, body, caller, intake_.get());
}

}  // namespace pos
