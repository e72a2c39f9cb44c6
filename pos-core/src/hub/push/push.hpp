#pragma once

// The hub's journal of push events (`hub_push_event`, `hub_push_meta`): what
// screens and tills follow, live or by long poll. An event has a kind, the
// topics that say who may see it and a small JSON payload; readers hold a
// position "{stream}.{seq}" in it. Every function taking a connection runs in
// the caller's database job.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/app/runtime/push_watch.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// The most topics one event carries.
inline constexpr std::size_t kMaxPushTopics = 32;
// The longest compact JSON text of an event's data.
inline constexpr std::size_t kMaxPushDataBytes = 65536;

// Stores one event and answers its sequence number. Refused with validation:
// a kind of other than 1..64 letters, digits and "-./:_", other than 1..32
// topics, a topic failing `is_valid_topic`, or data past 64 KiB. The data is
// kept as canonical JSON, the form of the hub's replies.
Result<std::int64_t> store_hub_push_event(Connection& connection, std::string_view extension, std::string_view kind,
                                          std::span<const std::string> topics, const JsonValue& data, Instant now);

// 1..128 bytes of printable ASCII but the comma; "*" is everyone.
bool is_valid_topic(std::string_view topic);

// An event as read from the journal and sent to clients.
struct StoredHubEvent {
  std::int64_t seq = 0;
  std::string id;  // "{stream}.{seq}"
  std::string kind;
  std::vector<std::string> topics;
  JsonValue data;
  std::string created_at;

  // {"created_at","data","id","kind","seq","topics"}
  JsonValue to_json() const;
  bool operator==(const StoredHubEvent&) const = default;
};

// An event of the journal as a till reads it from the hub's answer: every key
// required ("missing field `{}`"), others skipped.
Result<StoredHubEvent> read_stored_hub_event(const JsonValue& value);

struct PushPage {
  std::vector<StoredHubEvent> events;
  std::int64_t cursor = 0;  // the last row examined, the given cursor when none
};

// The next 200 events of `extension` after `cursor`, whatever their topics;
// `more` when the batch was full and others may follow.
struct PushRows {
  std::vector<StoredHubEvent> events;
  bool more = false;
};
Result<PushRows> read_push_rows(Connection& connection, std::string_view extension, std::string_view stream,
                                std::int64_t cursor);
// Moves `page` on over the rows after its cursor: the cursor to each row
// examined, the ones reaching `topics` added, until it holds `limit` events.
// True when the page is complete (the limit reached or no rows follow).
bool take_push_rows(PushPage& page, const PushRows& rows, std::span<const std::string> topics, std::size_t limit);

// The newest sequence number ever given, 0 before the first.
Result<std::int64_t> newest_push_seq(Connection& connection);
Result<std::optional<std::string>> get_push_meta(Connection& connection, std::string_view key);
Result<void> set_push_meta(Connection& connection, std::string_view key, std::string_view value);
// The highest sequence number pruned, 0 when none or unreadable.
Result<std::int64_t> read_pruned_through(Connection& connection);
// Deletes the events older than the age or not among the newest kept, and
// records how far, in one savepoint.
Result<void> prune_push_events(Connection& connection, const PushRetention& retention, Instant now);

// Where a reader starts: the journal's identity, the sequence number after
// which it is served, and whether it must rebuild its own state.
struct StreamStart {
  std::string stream;
  std::int64_t cursor = 0;
  bool reset = false;

  bool operator==(const StreamStart&) const = default;
};
// From the last position a client saw (none: start at the present). A
// malformed, foreign, future or pruned position is a reset, never an error.
Result<StreamStart> open_push_stream(Connection& connection, std::optional<std::string_view> last_event_id);
// The same without a write, for a read connection: none while the journal
// has no stream yet (the first `open_push_stream` makes it).
Result<std::optional<StreamStart>> find_push_stream(Connection& connection,
                                                    std::optional<std::string_view> last_event_id);

// The requested topics the allowed ones permit, in the requested order.
std::vector<std::string> narrow_topics(std::span<const std::string> requested, std::span<const std::string> allowed);

// "id: {}\n" when given, then "event: {}\ndata: {}\n\n".
std::string format_sse_event(std::optional<std::string_view> id, std::string_view event, const JsonValue& data);
// {"cursor","events","reset","stream"}: the answer of a long poll.
JsonValue push_page_json(std::string_view stream, std::string_view cursor, bool reset,
                         std::span<const StoredHubEvent> events);
// "{stream}.{seq}".
std::string push_position(std::string_view stream, std::int64_t seq);

// The topic of a kitchen station: "station:{}" with the name unchanged
// where it may stand in a topic; a space, a comma, '%' or any byte outside
// printable ASCII is written as %XX, so "Hot Kitchen" is "station:Hot%20Kitchen".
// None when even that is past the topic length.
std::optional<std::string> station_topic(std::string_view station);

// "role:pos", then `station_topic` per station, repeats and stations without
// a topic skipped, at most kMaxPushTopics in all.
std::vector<std::string> station_event_topics(std::span<const std::string> stations);

// {"localIds": [...]} in the given order.
JsonValue local_ids_json(std::span<const std::string> ids);

}  // namespace pos
