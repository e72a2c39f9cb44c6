#pragma once

// The live event stream of a subscription, its long-poll counterpart, and
// the route services that serve both through the hub's listener.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pos-core/src/hub/push/extension_channel.hpp"

namespace pos {

struct PushStreamTiming {
  // How often a stream confirms its subscriber and pings an idle client.
  std::chrono::milliseconds tick{15000};
};

// Whether the subscriber is still paired and not removed. Runs in the
// caller's job; `terminals` null knows no till.
Result<bool> check_subscriber_alive(Connection& connection, const HubCaller& caller,
                                    const HubTerminalRegistry* terminals);

class SharedPushReads;

// Feeds `sender` until the client goes, the subscriber is removed or cannot
// be confirmed, a page read fails, or the core goes: "retry: 2000", a reset
// when due, the hello, then every matching event in pages of 100, and a ping
// or "hub://revoked" each tick. The pages are read through `reads`.
void run_push_stream(const std::weak_ptr<PosApp>& app, const PushSubscription& subscription, HubEventSender& sender,
                     const HubTerminalRegistry* terminals, SharedPushReads& reads, PushStreamTiming timing = {});

// Reads of the journal shared by the long polls and live streams after the
// same position: when a publication wakes many of them, one read serves them
// all, each taking its own topics from the rows in memory.
class SharedPushReads {
 public:
  struct Rows {
    std::shared_ptr<const PushRows> rows;
    std::int64_t seen = 0;  // the push watch as it stood before the read
  };
  // The rows of `extension` after `cursor` as read once the watch stood at
  // `fresh` or later: another poll's, the one under way, or a read of its
  // own. Blocking; never called inside a job.
  Result<Rows> rows_after(PosApp& app, std::string_view extension, std::string_view stream, std::int64_t cursor,
                          std::int64_t fresh);
  // The same in the caller's job, which takes a finished read or reads itself
  // and never waits for another's.
  Result<Rows> rows_after(Connection& connection, std::string_view extension, std::string_view stream,
                          std::int64_t cursor, std::int64_t fresh);
  // How many times the journal has been read, shared reads counted once.
  std::uint64_t journal_reads() const { return journal_reads_.load(std::memory_order_relaxed); }

 private:
  struct Read {
    std::int64_t seen = 0;
    std::optional<Result<std::shared_ptr<const PushRows>>> rows{};  // none while the read runs
  };
  using Key = std::tuple<std::string, std::string, std::int64_t>;

  // `read` made the newest read of its key; older reads of every key forgotten.
  void keep(const Key& key, const std::shared_ptr<Read>& read);

  std::mutex mutex_;
  std::condition_variable finished_;
  std::map<Key, std::shared_ptr<Read>> reads_;
  std::atomic<std::uint64_t> journal_reads_ = 0;
};

// What a "hub.events" long poll asks.
struct HubPollAsk {
  std::string_view extension;
  std::optional<std::string_view> after;
  std::optional<std::vector<std::string>> topics;
  std::size_t limit = 500;
  std::chrono::milliseconds wait{0};
};

// The long poll of "hub.events": at once when the client must reset,
// otherwise up to `limit` (at most 500) events, waiting up to `wait` (at most
// 15 seconds) for the first. The caller's check, the subscription and the
// first page are one read job (one that writes for the journal's first
// subscription), the caller's sighting follows it; the wait is a parked poll
// the listener holds without a thread; its reads go through `reads`, which
// the parked poll keeps (never null).
HubMethodOutcome open_hub_poll(PosApp& app, const HubPollAsk& ask, const HubCallerCheck& check,
                               std::shared_ptr<SharedPushReads> reads);
// The same for a subscription already made.
HubMethodOutcome start_hub_poll(PosApp& app, std::shared_ptr<const PushSubscription> subscription, std::size_t limit,
                                std::chrono::milliseconds wait, std::shared_ptr<SharedPushReads> reads);
// The same poll waited for on this thread.
HubResult<JsonValue> poll_hub_events(PosApp& app, const PushSubscription& subscription, std::size_t limit,
                                     std::chrono::milliseconds wait);

// The route services of the extension channel: subscriptions, their streams
// and extension commands. The hub's method dispatch and its terminals come
// from the hub's services, which derive from this.
class HubChannelServices : public HubRouteServices {
 public:
  // The streams read through `reads`, which the long polls may share.
  HubChannelServices(std::weak_ptr<PosApp> app, std::shared_ptr<HubEventIntake> intake, PushStreamTiming timing = {},
                     std::shared_ptr<SharedPushReads> reads = std::make_shared<SharedPushReads>())
      : app_(std::move(app)), intake_(std::move(intake)), timing_(timing), reads_(std::move(reads)) {}

  HubResult<std::shared_ptr<HubEventSubscription>> subscribe_hub_topics(std::string_view ext,
                                                                        std::optional<std::string> cursor,
                                                                        std::optional<std::vector<std::string>> topics,
                                                                        const HubCaller& caller, PosApp& app) override;
  void run_push_stream(std::shared_ptr<HubEventSubscription> subscription, HubEventSender& sender) override;
  HubResult<JsonValue> dispatch_hub_command(std::string_view ext, std::string_view command, const JsonValue& body,
                                            const HubCaller& caller, PosApp& app) override;

 private:
  std::weak_ptr<PosApp> app_;
  std::shared_ptr<HubEventIntake> intake_;
  PushStreamTiming timing_;
  std::shared_ptr<SharedPushReads> reads_;
};

}  // namespace pos
