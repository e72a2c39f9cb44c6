/*
 * Delivers journal events to subscribers in two ways: a live event stream that holds its thread
 * until it ends, and long polls that park on the subscription's watch and are resumed when it
 * moves. Both read through `read_poll_page`, which takes the watch's value before it reads rows,
 * so an event stored during the read still wakes the reader. The rows come from `SharedPushReads`,
 * where readers standing at the same cursor share one journal read. A poll goes round between
 * `look_for_events` and `answer_or_park` until it has events, its deadline passes or the core
 * goes.
 */
#include "pos-core/src/hub/push/push_stream.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/repo/branch/hub_client.hpp"

namespace pos {

namespace {

// A full page means there may be more, so the stream reads again; a shorter one means it has
// caught up.
constexpr std::size_t kStreamPage = 100;
// A poll's limit is clamped to 1..500, so asking for 0 still gives one event.
constexpr std::size_t kMaxPollLimit = 500;
constexpr std::chrono::milliseconds kMaxPollWait{15000};

JsonValue hello_json(const StreamStart& start) {
  JsonValue hello = JsonValue::object();
  hello.set("cursor", push_position(start.stream, start.cursor));
  hello.set("reset", start.reset);
  hello.set("stream", start.stream);
  return hello;
}

// A page of the subscription after `cursor`, and the watch as it stood
// before the rows were read, so that a poll parked on it misses nothing.
struct PollPage {
  PushPage page;
  // The watch value to wait on next. It may be lower than what the rows cover, which costs one
  // needless look, but must not be higher, or an event would be slept through.
  std::int64_t seen = 0;
};

// `fresh` is taken once, before the first batch, and each batch must come from a read begun at
// that value or later. `seen` ends as the lowest of the batches: with `fresh` at 7, a shared batch
// read at 9 and then an own read at 7 give 7. The loop goes on while batches are full of rows for
// other topics, so the cursor passes those too and they are not examined again.
template <class ReadRows>
Result<PollPage> read_poll_page(const PushSubscription& subscription, std::int64_t cursor, std::size_t limit,
                                ReadRows read_rows) {
  const std::int64_t fresh = subscription.watch->current();
  PollPage out{.page = {.events = {}, .cursor = cursor}, .seen = std::numeric_limits<std::int64_t>::max()};
  for (;;) {
    Result<SharedPushReads::Rows> rows = read_rows(out.page.cursor, fresh);
    if (!rows) return std::unexpected(std::move(rows.error()));
    out.seen = std::min(out.seen, rows->seen);
    if (take_push_rows(out.page, *rows->rows, subscription.topics, limit)) return out;
  }
}

// A page read off any job through the shared reads.
Result<PollPage> read_page(PosApp& app, const PushSubscription& subscription, std::int64_t cursor, std::size_t limit,
                           SharedPushReads& reads) {
  return read_poll_page(subscription, cursor, limit, [&](std::int64_t after, std::int64_t fresh) {
    return reads.rows_after(app, subscription.extension, subscription.start.stream, after, fresh);
  });
}

// One live stream's running state.
class PushStream {
 public:
  PushStream(const std::weak_ptr<PosApp>& app, const PushSubscription& subscription, HubEventSender& sender,
             const HubTerminalRegistry* terminals, PushStreamTiming timing, SharedPushReads& reads)
      : app_(app),
        subscription_(subscription),
        sender_(sender),
        terminals_(terminals),
        timing_(timing),
        reads_(reads),
        cursor_(subscription.start.cursor) {}

  // Blocks until the client goes, the watch closes, a read fails or the subscriber no longer
  // stands. The greeting goes out before any event, so a client told to reset hears it before the
  // events that follow.
  void run() {
    const StreamStart& start = subscription_.start;
    // The `retry` field of server-sent events: the client waits 2000 ms before it reconnects. The
    // reset event below carries an id, which replaces the client's last position; the hello has
    // none and leaves it alone.
    std::string first = "retry: 2000\n\n";
    if (start.reset)
      first += format_sse_event(push_position(start.stream, start.cursor), "hub://reset", hello_json(start));
    first += format_sse_event(std::nullopt, "hub://hello", hello_json(start));
    if (!sender_.send(std::move(first))) return;
    PushSeqWatch& watch = *subscription_.watch;
    // The callback holds its own share of the watch, since it may run when this object is no
    // longer there. The poke is what gets the wait below to look at `gone()` before the next tick.
    sender_.on_close([watch = subscription_.watch] { watch->poke(); });
    auto read = read_pages();
    if (!read) return;
    std::int64_t seen = *read;
    auto next_tick = std::chrono::steady_clock::now() + timing_.tick;
    for (;;) {
      // Waiting holds no reference to the app, so a quiet stream does not keep it alive.
      const auto woken = watch.wait(seen, next_tick, [&] { return sender_.gone(); });
      if (sender_.gone() || woken.closed) return;
      if (woken.seq > seen) {
        read = read_pages();
        if (!read) return;
        seen = *read;
        continue;
      }
      const auto now = std::chrono::steady_clock::now();
      // A wake with neither a new event nor a due tick, such as a poke for another stream on the
      // same watch, just goes back to waiting.
      if (now < next_tick) continue;
      // Counted from now rather than from the missed time, so a late tick is not followed by a
      // burst of pings.
      next_tick = now + timing_.tick;
      if (!check_subscriber()) return;
    }
  }

 private:
  // Pages of 100 until one is not full: the lowest watch seen before the
  // reads they came from, as every event up to it has been sent; none when
  // the stream ends.
  std::optional<std::int64_t> read_pages() {
    std::int64_t seen = std::numeric_limits<std::int64_t>::max();
    for (;;) {
      // Locked anew for each page and released after it; a failed lock means the app is gone and
      // ends the stream.
      const auto app = app_.lock();
      if (!app) return std::nullopt;
      auto found = read_page(*app, subscription_, cursor_, kStreamPage, reads_);
      if (!found) {
        log_warn(fmt::format("event stream ended: {}", found.error().message));
        return std::nullopt;
      }
      seen = std::min(seen, found->seen);
      const PushPage& page = found->page;
      // Moves even when no row matched the topics, so the next read starts past them. It also
      // moves before the send, which does no harm: a failed send ends the stream, and the client
      // comes back with the last id it received.
      cursor_ = page.cursor;
      if (!page.events.empty()) {
        std::string chunk;
        for (const StoredHubEvent& event : page.events) chunk += format_sse_event(event.id, event.kind, event.data);
        if (!sender_.send(std::move(chunk))) return std::nullopt;
      }
      // With 250 matching events the pages hold 100, 100 and 50, and the third ends the loop; with
      // exactly 200, an empty third page does.
      if (page.events.size() < kStreamPage) return seen;
    }
  }

  // A ping while the subscriber stands; "hub://revoked" once it is gone. A
  // check that cannot run ends the stream with nothing more: the client
  // reconnects and is checked again.
  bool check_subscriber() {
    const auto app = app_.lock();
    if (!app) return false;
    auto alive = app->db_read_task(
        [&](Connection& connection) { return check_subscriber_alive(connection, subscription_.caller, terminals_); });
    if (!alive) {
      log_warn(fmt::format("event stream ended: {}", alive.error().message));
      return false;
    }
    // A line starting with a colon is a comment in an event stream, which clients ignore; sending
    // it also shows whether the connection still takes data, as a failed send ends the stream.
    if (*alive) return sender_.send(": ping\n\n");
    sender_.send(format_sse_event(std::nullopt, "hub://revoked", JsonValue::object()));
    return false;
  }

  // The references are borrowed from the caller of `run_push_stream`, which must keep them valid
  // until `run` returns.
  const std::weak_ptr<PosApp>& app_;
  const PushSubscription& subscription_;
  HubEventSender& sender_;
  const HubTerminalRegistry* terminals_;
  PushStreamTiming timing_;
  SharedPushReads& reads_;
  std::int64_t cursor_;
};

}  // namespace

// Looks the caller up in the database again instead of relying on what was known when it
// subscribed. A missing or revoked entry is false, while a failed lookup is an error, so that
// callers can tell "gone" from "could not check". A caller without a client is taken to be a
// terminal, and without a registry no terminal stands.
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
                     const HubTerminalRegistry* terminals, SharedPushReads& reads, PushStreamTiming timing) {
  PushStream(app, subscription, sender, terminals, timing, reads).run();
}

// The first to ask for a key files an unfinished `Read` and does the database work outside the
// mutex; others with the same key wait for its result. A filed read serves only those whose
// `fresh` it reaches: one begun at 7 answers a reader at 5 or 7, but a reader at 9 starts a new
// one, as events 8 and 9 may be absent from it.
Result<SharedPushReads::Rows> SharedPushReads::rows_after(PosApp& app, std::string_view extension,
                                                          std::string_view stream, std::int64_t cursor,
                                                          std::int64_t fresh) {
  const Key key{std::string(extension), std::string(stream), cursor};
  std::shared_ptr<Read> read;
  {
    std::unique_lock lock(mutex_);
    const auto found = reads_.find(key);
    if (found != reads_.end() && found->second->seen >= fresh) {
      read = found->second;
      // The local share keeps the read alive even if `keep` drops it from the map meanwhile.
      finished_.wait(lock, [&] { return read->rows.has_value(); });
    } else {
      read = std::make_shared<Read>(Read{.seen = fresh});
      keep(key, read);
    }
  }
  // Only the thread that filed the read finds it without rows here; a waiter gets past its wait
  // only once they are set.
  if (!read->rows) {
    journal_reads_.fetch_add(1, std::memory_order_relaxed);
    auto rows =
        app.db_read_task([&](Connection& connection) { return read_push_rows(connection, extension, stream, cursor); });
    {
      // Set under the mutex so that a waiter cannot check, find nothing and fall asleep just after
      // the notification.
      const std::lock_guard lock(mutex_);
      if (rows) {
        read->rows.emplace(std::make_shared<const PushRows>(std::move(*rows)));
      } else {
        // A failure is filed too, or those waiting would never wake to an answer.
        read->rows.emplace(std::unexpected(std::move(rows.error())));
      }
    }
    finished_.notify_all();
  }
  // Once finished, a read is never changed.
  if (!*read->rows) return std::unexpected(read->rows->error());
  return Rows{.rows = **read->rows, .seen = read->seen};
}

// For a caller already inside a database job. It takes a finished, successful read but does not
// wait for one under way, as that would hold this job while the other read needs one of its own.
// Two callers may therefore read the same rows at once.
Result<SharedPushReads::Rows> SharedPushReads::rows_after(Connection& connection, std::string_view extension,
                                                          std::string_view stream, std::int64_t cursor,
                                                          std::int64_t fresh) {
  const Key key{std::string(extension), std::string(stream), cursor};
  {
    const std::lock_guard lock(mutex_);
    const auto found = reads_.find(key);
    if (found != reads_.end() && found->second->seen >= fresh && found->second->rows && *found->second->rows) {
      return Rows{.rows = **found->second->rows, .seen = found->second->seen};
    }
  }
  journal_reads_.fetch_add(1, std::memory_order_relaxed);
  auto rows = read_push_rows(connection, extension, stream, cursor);
  if (!rows) return std::unexpected(std::move(rows.error()));
  auto shared = std::make_shared<const PushRows>(std::move(*rows));
  {
    const std::lock_guard lock(mutex_);
    const auto found = reads_.find(key);
    // An entry at least as fresh stays, since others may be waiting on it; this call's rows then
    // go to its own caller alone.
    if (found == reads_.end() || found->second->seen < fresh) keep(key, std::make_shared<Read>(Read{fresh, shared}));
  }
  return Rows{.rows = std::move(shared), .seen = fresh};
}

// Call with `mutex_` held. Dropping older reads of every key is what bounds the map: filing one at
// 12 drops those at 7 and 11 and leaves other cursors' reads at 12.
void SharedPushReads::keep(const Key& key, const std::shared_ptr<Read>& read) {
  // A poll asks for rows read after the watch it has seen, never before it:
  // reads from before this one's are of no more use.
  std::erase_if(reads_, [&](const auto& entry) { return entry.second->seen < read->seen; });
  reads_[key] = read;
}

namespace {

HubMethodOutcome look_for_events(PosApp* app, const std::shared_ptr<const PushSubscription>& subscription,
                                 std::int64_t cursor, std::size_t limit, std::chrono::steady_clock::time_point deadline,
                                 const std::shared_ptr<SharedPushReads>& reads);

// The events when there are any or the time is up; otherwise the poll parked
// on the watch as it stood before the read.
HubMethodOutcome answer_or_park(const std::shared_ptr<const PushSubscription>& subscription, PollPage found,
                                std::size_t limit, std::chrono::steady_clock::time_point deadline,
                                std::shared_ptr<SharedPushReads> reads) {
  const std::string& stream = subscription->start.stream;
  // The time is checked after the read, so a poll resumed at its deadline still returns events
  // that have just arrived. An empty answer carries the moved cursor, which spares the client the
  // rows already passed over.
  if (!found.page.events.empty() || std::chrono::steady_clock::now() >= deadline) {
    return push_page_json(stream, push_position(stream, found.page.cursor), false, found.page.events);
  }
  auto parked = std::make_shared<HubParkedPoll>();
  parked->watch = subscription->watch;
  parked->seen = found.seen;
  parked->deadline = deadline;
  // The captured shares keep the subscription and the reads alive while parked; the app is handed
  // in by whoever resumes, null once it has gone. The deadline is a fixed point in time, so
  // parking again does not extend it: a 10 s poll woken after 4 s by an event for other topics
  // parks for the remaining 6.
  parked->resume = [subscription, cursor = found.page.cursor, limit, deadline, reads](PosApp* again) {
    return look_for_events(again, subscription, cursor, limit, deadline, reads);
  };
  return parked;
}

// One look after `cursor`: the events, none once the core has gone (its watch
// closes as it goes), or the poll parked again.
HubMethodOutcome look_for_events(PosApp* app, const std::shared_ptr<const PushSubscription>& subscription,
                                 std::int64_t cursor, std::size_t limit, std::chrono::steady_clock::time_point deadline,
                                 const std::shared_ptr<SharedPushReads>& reads) {
  const std::string& stream = subscription->start.stream;
  if (!app) return push_page_json(stream, push_position(stream, cursor), false, {});
  auto found = read_page(*app, *subscription, cursor, limit, *reads);
  if (!found) return hub_error_reply(found.error());
  return answer_or_park(subscription, std::move(*found), limit, deadline, reads);
}

// A wait of 60 s becomes 15 s; zero or less gives a deadline already reached, so the poll answers
// after one look.
std::chrono::steady_clock::time_point poll_deadline(std::chrono::milliseconds wait) {
  return std::chrono::steady_clock::now() + std::min(wait, kMaxPollWait);
}

// Answers at once without events; the cursor is where the client carries on after rebuilding its
// state.
HubMethodOutcome reset_answer(const StreamStart& start) {
  return push_page_json(start.stream, push_position(start.stream, start.cursor), true, {});
}

}  // namespace

// Checks the caller, subscribes and takes the first look in one database job, so a poll normally
// costs a single read job before it answers or parks.
HubMethodOutcome open_hub_poll(PosApp& app, const HubPollAsk& ask, const HubCallerCheck& check,
                               std::shared_ptr<SharedPushReads> reads) {
  const std::size_t limit = std::clamp<std::size_t>(ask.limit, 1, kMaxPollLimit);
  // Taken before the jobs, so time spent queuing for the database counts towards the wait.
  const auto deadline = poll_deadline(ask.wait);
  // None: a read job found no stream to subscribe to, which a job that
  // writes then makes.
  using Opened = std::variant<std::monostate, HubError, std::shared_ptr<PushSubscription>,
                              std::pair<std::shared_ptr<PushSubscription>, PollPage>>;
  struct FirstLook {
    std::optional<HubCaller> caller;  // once it passed, for its sighting
    Opened opened;
  };
  const auto first_look = [&](StreamAccess access) {
    // `access` is captured by value because the returned function outlives the parameter; the rest
    // lives in the enclosing call.
    return [&, access](Connection& connection) -> FirstLook {
      auto caller = check.read(connection);
      if (!caller) return {.caller = std::nullopt, .opened = std::move(caller.error())};
      auto subscription = subscribe_hub_topics(connection, app, ask.extension, ask.after, ask.topics, *caller, access);
      if (!subscription) return {.caller = std::move(*caller), .opened = std::move(subscription.error())};
      if (!*subscription) return {.caller = std::move(*caller), .opened = std::monostate()};
      // A reset is answered without events, so no rows are read for it.
      if ((*subscription)->start.reset) return {.caller = std::move(*caller), .opened = std::move(*subscription)};
      const PushSubscription& made = **subscription;
      auto found = read_poll_page(made, made.start.cursor, limit, [&](std::int64_t after, std::int64_t fresh) {
        return reads->rows_after(connection, made.extension, made.start.stream, after, fresh);
      });
      if (!found) return {.caller = std::move(*caller), .opened = hub_error_reply(found.error())};
      return {.caller = std::move(*caller), .opened = std::pair{std::move(*subscription), std::move(*found)}};
    };
  };
  auto looked = app.db_read_task(first_look(StreamAccess::read));
  // The write job repeats the whole look, the caller's check included, because nothing from the
  // read job is carried over.
  if (looked && std::holds_alternative<std::monostate>(looked->opened)) {
    looked = app.db_task(first_look(StreamAccess::write));
  }
  if (!looked) return hub_error_reply(looked.error());
  // Done outside the job for a caller that passed its check, even when its subscription was then
  // refused. A failure here is answered in place of the look's own outcome.
  if (looked->caller) {
    if (auto sighted = check.sighted(*looked->caller); !sighted) return std::move(sighted).error();
  }
  Opened& opened = looked->opened;
  if (auto* error = std::get_if<HubError>(&opened)) return std::move(*error);
  if (auto* reset = std::get_if<std::shared_ptr<PushSubscription>>(&opened)) return reset_answer((*reset)->start);
  auto& [subscription, found] = std::get<3>(opened);
  return answer_or_park(std::move(subscription), std::move(found), limit, deadline, std::move(reads));
}

// For a subscription made beforehand: the first look goes through a shared read in a database job
// of its own.
HubMethodOutcome start_hub_poll(PosApp& app, std::shared_ptr<const PushSubscription> subscription, std::size_t limit,
                                std::chrono::milliseconds wait, std::shared_ptr<SharedPushReads> reads) {
  const StreamStart& start = subscription->start;
  if (start.reset) return reset_answer(start);
  limit = std::clamp<std::size_t>(limit, 1, kMaxPollLimit);
  return look_for_events(&app, subscription, start.cursor, limit, poll_deadline(wait), reads);
}

// Runs a poll to its end on the calling thread by doing the waiting and resuming itself. The
// pointer it passes on shares ownership with nothing, so it never deletes the subscription, which
// must outlive the call.
HubResult<JsonValue> poll_hub_events(PosApp& app, const PushSubscription& subscription, std::size_t limit,
                                     std::chrono::milliseconds wait) {
  // The caller keeps the subscription for the whole call.
  HubMethodOutcome outcome =
      start_hub_poll(app, std::shared_ptr<const PushSubscription>(std::shared_ptr<void>(), &subscription), limit, wait,
                     std::make_shared<SharedPushReads>());
  while (const auto* parked = std::get_if<std::shared_ptr<HubParkedPoll>>(&outcome)) {
    // A share of its own is needed: assigning to `outcome` releases the one held there, along with
    // the `resume` function that produced the value.
    const std::shared_ptr<HubParkedPoll> waiting = *parked;
    const auto woken = waiting->watch->wait(waiting->seen, waiting->deadline, [] { return false; });
    // A closed watch means the core is going, so null is passed and the poll ends with an empty
    // page at its cursor.
    outcome = waiting->resume(woken.closed ? nullptr : &app);
  }
  if (auto* error = std::get_if<HubError>(&outcome)) return std::unexpected(std::move(*error));
  return std::get<JsonValue>(std::move(outcome));
}

HubResult<std::shared_ptr<HubEventSubscription>> HubChannelServices::subscribe_hub_topics(
    std::string_view ext, std::optional<std::string> cursor, std::optional<std::vector<std::string>> topics,
    const HubCaller& caller, PosApp& app) {
  // The `pos::` matters here and in the methods below: inside the class the bare name would find
  // the member instead of the free function.
  auto made = pos::subscribe_hub_topics(app, ext, cursor, std::move(topics), caller);
  if (!made) return std::unexpected(std::move(made.error()));
  return std::shared_ptr<HubEventSubscription>(std::move(*made));
}

void HubChannelServices::run_push_stream(std::shared_ptr<HubEventSubscription> subscription, HubEventSender& sender) {
  // A subscription of another type, or none, ends the stream before anything is sent. The shared
  // pointer taken by value keeps the subscription alive while the stream refers to it.
  const auto* push = dynamic_cast<const PushSubscription*>(subscription.get());
  if (!push) return;
  pos::run_push_stream(app_, *push, sender, terminals(), *reads_, timing_);
}

HubResult<JsonValue> HubChannelServices::dispatch_hub_command(std::string_view ext, std::string_view command,
                                                              const JsonValue& body, const HubCaller& caller,
                                                              PosApp& app) {
  return pos::dispatch_hub_command(app, ext, command, body, caller, intake_.get());
}

}  // namespace pos
