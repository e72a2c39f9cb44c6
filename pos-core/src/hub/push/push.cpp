/*
 * Keeps the journal of pushed events in SQLite and reads it back in batches ordered by sequence
 * number. A client's place is a position made of stream and number; start_in_stream turns it into
 * a cursor, or asks for a reset when it is foreign, ahead of the journal or behind what was
 * pruned. From that cursor read_push_rows fetches a batch, and take_push_rows filters it by topic
 * into a page while moving the page's cursor. The meta table holds the stream's identity and the
 * pruned-through mark, and resuming relies on that mark moving together with the deletes.
 */
#include "pos-core/src/hub/push/push.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/os_random.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"

namespace pos {

namespace {

// Rows for each read, counted before the topic filter; a full batch is what signals that more may
// follow.
constexpr std::size_t kPageBatch = 200;
// Ample for a position of this journal: 16 hex digits, a point and at most 19 digits make 36
// bytes.
constexpr std::size_t kMaxPositionBytes = 64;
constexpr std::string_view kPrunedThrough = "pruned_through";
constexpr std::string_view kStreamId = "stream_id";
constexpr std::string_view kPageSql =
    "SELECT seq, kind, topics, data, created_at FROM hub_push_event\n"
    "  WHERE ext = ?1 AND seq > ?2 ORDER BY seq LIMIT ?3";
constexpr std::string_view kMetaWriteSql =
    "INSERT INTO hub_push_meta (key, value) VALUES (?1, ?2)\n"
    "  ON CONFLICT (key) DO UPDATE SET value = excluded.value";

// Neither spaces nor line breaks pass, so a kind fits on the one-line "event:" field that
// format_sse_event writes.
bool valid_kind(std::string_view kind) {
  if (kind.empty() || kind.size() > 64) return false;
  return std::ranges::all_of(
      kind, [](char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '/' || c == ':' || c == '_'; });
}

// Digits only after an optional sign ("+" always, "-" when allowed), no
// overflow.
std::optional<std::int64_t> parse_decimal(std::string_view text, bool allow_negative) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || (allow_negative && text.front() == '-'))) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::ranges::all_of(text, is_ascii_digit)) return std::nullopt;
  // Unsigned, because the magnitude of the smallest int64, 9223372036854775808, is one more than
  // the largest positive value.
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > max + 1) return std::nullopt;
    // That smallest value is returned by name, since its magnitude does not fit an int64 that
    // could then be negated.
    return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > max) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// Text that is not an array of strings gives no topics at all, not the readable part. Such an
// event then matches only subscribers of "*".
std::vector<std::string> topics_from_text(std::string_view text) {
  auto parsed = parse_json(text);
  std::vector<std::string> topics;
  if (!parsed || !parsed->is_array()) return topics;
  for (const JsonValue& item : parsed->items()) {
    if (!item.is_string()) return {};
    topics.push_back(item.as_string());
  }
  return topics;
}

// "*" on either side matches everything; otherwise one shared topic is enough. Two lists without
// "*" and without a common entry never match, and neither does an empty one.
bool topics_match(std::span<const std::string> subscriber, std::span<const std::string> event) {
  const auto has = [](std::span<const std::string> list, std::string_view topic) {
    return std::ranges::find(list, topic) != list.end();
  };
  if (has(subscriber, "*") || has(event, "*")) return true;
  return std::ranges::any_of(event, [&](const std::string& topic) { return has(subscriber, topic); });
}

std::string new_stream_id() {
  std::array<unsigned char, 8> bytes{};
  fill_os_random(std::as_writable_bytes(std::span(bytes)));
  return lower_hex(bytes);
}

// The sequence number a client's position names in the current stream, none
// for a malformed or foreign one.
std::optional<std::int64_t> position_seq(std::string_view position, std::string_view stream) {
  if (position.size() > kMaxPositionBytes) return std::nullopt;
  const auto point = position.find('.');
  // A bare number such as "42" names no stream and is taken as a place in the current one.
  if (point == std::string_view::npos) return parse_decimal(position, false);
  const std::string_view identity = position.substr(0, point);
  if (identity.empty() || !std::ranges::all_of(identity, [](char c) { return hex_digit_value(c) >= 0; })) {
    return std::nullopt;
  }
  const auto seq = parse_decimal(position.substr(point + 1), false);
  // The stored identity is lower-case hex, so the client's is lowered before comparing: "AB12.7"
  // gives 7 in stream "ab12".
  if (!seq || ascii_lower(identity) != stream) return std::nullopt;
  return seq;
}

}  // namespace

// Printable ASCII without space or comma. station_topic also asks this of single characters, so a
// change here changes what it escapes, and with that the topics of existing stations.
bool is_valid_topic(std::string_view topic) {
  if (topic.empty() || topic.size() > 128) return false;
  return std::ranges::all_of(topic, [](char c) { return c >= '!' && c <= '~' && c != ','; });
}

Result<std::int64_t> store_hub_push_event(Connection& connection, std::string_view extension, std::string_view kind,
                                          std::span<const std::string> topics, const JsonValue& data, Instant now) {
  if (!valid_kind(kind)) return std::unexpected(CoreError::validation(fmt::format("Invalid event name \"{}\"", kind)));
  if (topics.empty() || topics.size() > kMaxPushTopics) {
    return std::unexpected(
        CoreError::validation(fmt::format("An event has 1 to {} topics ({} for everyone)", kMaxPushTopics, "*")));
  }
  JsonValue topic_list = JsonValue::array();
  for (const std::string& topic : topics) {
    if (!is_valid_topic(topic)) {
      return std::unexpected(CoreError::validation(fmt::format("Invalid event topic \"{}\"", topic)));
    }
    topic_list.push_back(topic);
  }
  // Kept in the form of every reply the hub writes, so that the live stream
  // sends the very bytes a long poll answers.
  const std::string data_text = canonical_json(data);
  // Measured in bytes of the canonical text, which is exactly what gets stored.
  if (data_text.size() > kMaxPushDataBytes) {
    return std::unexpected(CoreError::validation("Event data is too large; send ids and let clients fetch"));
  }
  const std::string topics_text = write_json(topic_list);
  const std::string created_at = format_utc_millis(now);
  return sqlite_guarded([&] {
    connection.prepare("INSERT INTO hub_push_event (ext, kind, topics, data, created_at) VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(extension, kind, topics_text, data_text, created_at)
        .step();
    // Read on the same connection right after the insert, so it is this event's number; readers
    // use it as `seq`.
    return connection.last_insert_rowid();
  });
}

JsonValue StoredHubEvent::to_json() const {
  JsonValue list = JsonValue::array();
  for (const std::string& topic : topics) list.push_back(topic);
  JsonValue out = JsonValue::object();
  out.set("created_at", created_at);
  out.set("data", data);
  out.set("id", id);
  out.set("kind", kind);
  out.set("seq", seq);
  out.set("topics", std::move(list));
  return out;
}

// Reads back what to_json writes. A missing field is reported by name before any type is checked,
// and `data` may be of any type.
Result<StoredHubEvent> read_stored_hub_event(const JsonValue& value) {
  const auto wrong_shape = [] {
    return std::unexpected(CoreError::validation("invalid type: expected struct StoredHubEvent"));
  };
  if (!value.is_object()) return wrong_shape();
  for (const std::string_view key : {"seq", "id", "kind", "topics", "data", "created_at"}) {
    if (!value.find(key)) return std::unexpected(CoreError::validation(fmt::format("missing field `{}`", key)));
  }
  StoredHubEvent event;
  // The loop above has found all six keys, so none of these lookups gives null.
  const JsonValue& seq = *value.find("seq");
  const JsonValue& id = *value.find("id");
  const JsonValue& kind = *value.find("kind");
  const JsonValue& topics = *value.find("topics");
  const JsonValue& created_at = *value.find("created_at");
  if (!seq.as_int64() || !id.is_string() || !kind.is_string() || !topics.is_array() || !created_at.is_string()) {
    return wrong_shape();
  }
  for (const JsonValue& topic : topics.items()) {
    if (!topic.is_string()) return wrong_shape();
    event.topics.push_back(topic.as_string());
  }
  event.seq = *seq.as_int64();
  event.id = id.as_string();
  event.kind = kind.as_string();
  event.data = *value.find("data");
  event.created_at = created_at.as_string();
  return event;
}

// `stream` does not select rows; it only goes into the position each event carries as its id.
Result<PushRows> read_push_rows(Connection& connection, std::string_view extension, std::string_view stream,
                                std::int64_t cursor) {
  return sqlite_guarded([&] {
    PushRows rows;
    Statement statement = connection.prepare(kPageSql);
    statement.bind(extension, cursor, static_cast<std::int64_t>(kPageBatch));
    while (statement.step()) {
      const Row row = statement.row();
      const auto seq = row.get<std::int64_t>(0);
      // Data that does not parse becomes null and the event stays in the batch, so one bad row
      // does not stop the reading.
      auto data = parse_json(row.get<std::string>(3));
      rows.events.push_back(StoredHubEvent{.seq = seq,
                                           .id = push_position(stream, seq),
                                           .kind = row.get<std::string>(1),
                                           .topics = topics_from_text(row.get<std::string>(2)),
                                           .data = data ? std::move(*data) : JsonValue(nullptr),
                                           .created_at = row.get<std::string>(4)});
    }
    // A journal ending on exactly 200 rows also says more; the next read then comes back empty and
    // settles it.
    rows.more = rows.events.size() == kPageBatch;
    return rows;
  });
}

// True when the page is finished, either full or with nothing left to read; false asks for another
// batch after `page.cursor`.
bool take_push_rows(PushPage& page, const PushRows& rows, std::span<const std::string> topics, std::size_t limit) {
  for (const StoredHubEvent& event : rows.events) {
    // Lets rows read from an earlier cursor be offered to a page that is already further on,
    // without repeating events.
    if (event.seq <= page.cursor) continue;
    // Moved before the topic test, so events meant for others are not read again. From cursor 10
    // with limit 1, a foreign 11 and a matching 12 leave the cursor at 12, and 13 waits for the
    // next page.
    page.cursor = event.seq;
    if (!topics_match(topics, event.topics)) continue;
    page.events.push_back(event);
    if (page.events.size() >= limit) return true;
  }
  return !rows.more;
}

Result<std::int64_t> newest_push_seq(Connection& connection) {
  std::optional<Statement> statement;
  try {
    // SQLite keeps the highest number given out here even after rows are deleted, so pruning
    // cannot make the newest number fall back as MAX(seq) could.
    statement.emplace(connection.prepare("SELECT seq FROM sqlite_sequence WHERE name = 'hub_push_event'"));
    // There is no row before the first insert, so an unused journal reads as 0.
    if (!statement->step()) return std::int64_t{0};
  } catch (const SqliteError&) {
    return std::int64_t{0};
  }
  return sqlite_guarded([&] { return statement->row().get<std::int64_t>(0); });
}

Result<std::optional<std::string>> get_push_meta(Connection& connection, std::string_view key) {
  return sqlite_guarded([&]() -> std::optional<std::string> {
    Statement statement = connection.prepare("SELECT value FROM hub_push_meta WHERE key = ?1");
    statement.bind(key);
    if (!statement.step()) return std::nullopt;
    return statement.row().get<std::string>(0);
  });
}

Result<void> set_push_meta(Connection& connection, std::string_view key, std::string_view value) {
  return sqlite_guarded([&] { connection.prepare(kMetaWriteSql).bind(key, value).step(); });
}

Result<std::int64_t> read_pruned_through(Connection& connection) {
  auto text = get_push_meta(connection, kPrunedThrough);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::int64_t{0};
  // A mark that is no number counts as 0, as if nothing had been pruned yet.
  return parse_decimal(**text, true).value_or(0);
}

Result<void> prune_push_events(Connection& connection, const PushRetention& retention, Instant now) {
  auto newest = newest_push_seq(connection);
  if (!newest) return std::unexpected(std::move(newest.error()));
  // Written by the same formatter as `created_at`, so the comparison in the query is between texts
  // of one form.
  const std::string cutoff = format_utc_millis(now - retention.max_age);
  auto expired = sqlite_guarded([&] {
    Statement statement = connection.prepare("SELECT MAX(seq) FROM hub_push_event WHERE created_at < ?1");
    statement.bind(cutoff);
    statement.step();
    // MAX over no rows is NULL, which becomes 0 when nothing has expired.
    return statement.row().get<std::optional<std::int64_t>>(0).value_or(0);
  });
  if (!expired) return std::unexpected(std::move(expired.error()));
  // At least the newest number stays outside the count limit, even when the setting is 0 or
  // negative.
  const std::int64_t keep = std::max<std::int64_t>(retention.keep, 1);
  // Whichever limit reaches further wins. With newest 1000, keep 300 and the last expired event at
  // 750, the target is max(700, 750) = 750, and the events of all extensions up to it go.
  const std::int64_t target = std::max(*newest - keep, *expired);
  auto done = read_pruned_through(connection);
  if (!done) return std::unexpected(std::move(done.error()));
  // Also covers a short journal: newest 5 with keep 100 gives -95, which is below the mark, so
  // nothing is deleted and the mark never moves back.
  if (target <= *done) return {};
  // One savepoint: a delete whose mark is lost would let a client resume
  // past deleted events without a reset.
  return sqlite_guarded([&]() -> Result<void> {
    Savepoint savepoint(connection);
    connection.prepare("DELETE FROM hub_push_event WHERE seq <= ?1").bind(target).step();
    connection.prepare(kMetaWriteSql).bind(kPrunedThrough, std::to_string(target)).step();
    savepoint.release();
    return {};
  });
}

namespace {

// Where a subscriber of `stream` starts.
Result<StreamStart> start_in_stream(Connection& connection, std::string stream,
                                    std::optional<std::string_view> last_event_id) {
  auto newest = newest_push_seq(connection);
  if (!newest) return std::unexpected(std::move(newest.error()));
  // Without a position the subscriber starts at the newest event and receives only what comes
  // later.
  StreamStart start{.stream = std::move(stream), .cursor = *newest, .reset = false};
  const std::string_view position = last_event_id ? trim(*last_event_id) : std::string_view();
  if (position.empty()) return start;
  const auto seq = position_seq(position, start.stream);
  // A number above the newest was not given out by this journal as it stands. The reset leaves the
  // cursor at the newest event, so the client has to load its state afresh.
  if (!seq || *seq > *newest) {
    start.reset = true;
    return start;
  }
  auto pruned = read_pruned_through(connection);
  if (!pruned) return std::unexpected(std::move(pruned.error()));
  // Strictly less: with 750 pruned, a client at 750 has seen the last deleted event and goes on
  // with 751, while one at 749 has missed 750 and is reset.
  if (*seq < *pruned) {
    start.reset = true;
    return start;
  }
  start.cursor = *seq;
  return start;
}

}  // namespace

Result<StreamStart> open_push_stream(Connection& connection, std::optional<std::string_view> last_event_id) {
  auto stored = get_push_meta(connection, kStreamId);
  if (!stored) return std::unexpected(std::move(stored.error()));
  std::string stream;
  if (*stored) {
    stream = std::move(**stored);
  } else {
    stream = new_stream_id();
    // The identity is stored before it is handed out; otherwise the next subscriber would get a
    // different one and earlier positions would count as foreign.
    if (auto kept = set_push_meta(connection, kStreamId, stream); !kept)
      return std::unexpected(std::move(kept.error()));
  }
  return start_in_stream(connection, std::move(stream), last_event_id);
}

Result<std::optional<StreamStart>> find_push_stream(Connection& connection,
                                                    std::optional<std::string_view> last_event_id) {
  auto stored = get_push_meta(connection, kStreamId);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::nullopt;
  return start_in_stream(connection, std::move(**stored), last_event_id);
}

// Keeps the order of the request. A requested "*" passes only if "*" is itself allowed, so asking
// for everything does not widen what the caller may follow.
std::vector<std::string> narrow_topics(std::span<const std::string> requested, std::span<const std::string> allowed) {
  const bool everyone = std::ranges::find(allowed, "*") != allowed.end();
  std::vector<std::string> out;
  for (const std::string& topic : requested) {
    if (everyone || std::ranges::find(allowed, topic) != allowed.end()) out.push_back(topic);
  }
  return out;
}

std::string format_sse_event(std::optional<std::string_view> id, std::string_view event, const JsonValue& data) {
  std::string out;
  // Without an id the line is left out, and an event stream client then keeps the last id it saw.
  if (id) out += fmt::format("id: {}\n", *id);
  out += fmt::format("event: {}\ndata: ", event);
  write_json(data, out);
  // The blank line ends the event, so the JSON before it must hold no raw line break.
  out += "\n\n";
  return out;
}

JsonValue push_page_json(std::string_view stream, std::string_view cursor, bool reset,
                         std::span<const StoredHubEvent> events) {
  JsonValue list = JsonValue::array();
  for (const StoredHubEvent& event : events) list.push_back(event.to_json());
  JsonValue out = JsonValue::object();
  out.set("cursor", cursor);
  out.set("events", std::move(list));
  out.set("reset", reset);
  out.set("stream", stream);
  return out;
}

// Stream "ab12" and number 7 give "ab12.7", the form position_seq takes apart again.
std::string push_position(std::string_view stream, std::int64_t seq) { return fmt::format("{}.{}", stream, seq); }

std::optional<std::string> station_topic(std::string_view station) {
  std::string topic = "station:";
  for (const char c : station) {
    // "%" is escaped as well, so two different names cannot end in the same topic: "Bar 1,2"
    // becomes "station:Bar%201%2C2".
    if (c == '%' || !is_valid_topic(std::string_view(&c, 1))) {
      // The cast keeps bytes from 0x80 on at two hex digits where char is signed; a negative value
      // would print with a minus sign.
      topic += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      topic += c;
    }
  }
  // Escaping triples a byte's length, so a long name can pass the 128-byte limit; it then has no
  // topic and is not cut short.
  if (!is_valid_topic(topic)) return std::nullopt;
  return topic;
}

std::vector<std::string> station_event_topics(std::span<const std::string> stations) {
  std::vector<std::string> topics = {"role:pos"};
  for (const std::string& station : stations) {
    // "role:pos" takes one of the places, and stations beyond the limit are left out so that
    // store_hub_push_event does not refuse the event for its topic count.
    if (topics.size() == kMaxPushTopics) break;
    std::optional<std::string> topic = station_topic(station);
    // A station named twice, or one without a valid topic, takes up no place.
    if (topic && std::find(topics.begin(), topics.end(), *topic) == topics.end()) topics.push_back(std::move(*topic));
  }
  return topics;
}

// Event data that carries ids alone, which keeps it small; no ids give {"localIds":[]}.
JsonValue local_ids_json(std::span<const std::string> ids) {
  JsonValue list = JsonValue::array();
  for (const std::string& id : ids) list.push_back(id);
  JsonValue out = JsonValue::object();
  out.set("localIds", std::move(list));
  return out;
}

}  // namespace pos
