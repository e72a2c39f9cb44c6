/*
 * Checks push events and stores them as rows of hub_push_event, and builds the topic list and data
 * object for order changes. Topics and data become JSON text before the insert, and the topic
 * builder keeps to the same limit that the store enforces.
 */
#include "pos-core/src/hub/push_events.hpp"

#include <algorithm>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/write.hpp"

namespace pos {

Result<void> store_hub_push_event(Connection& connection, std::string_view extension, std::string_view event,
                                  std::span<const std::string> topics, const JsonValue& data, Instant now) {
  if (trim(extension).empty()) return std::unexpected(CoreError::validation("A push event needs its extension"));
  if (trim(event).empty()) return std::unexpected(CoreError::validation("A push event needs a name"));
  if (topics.empty()) return std::unexpected(CoreError::validation("A push event needs at least one topic"));
  if (topics.size() > kMaxPushTopics) {
    return std::unexpected(CoreError::validation("A push event carries at most 32 topics"));
  }
  JsonValue topic_list = JsonValue::array();
  for (const std::string& topic : topics) {
    // One blank topic anywhere in the list refuses the whole event, before a row is written.
    if (trim(topic).empty()) return std::unexpected(CoreError::validation("A push event topic is blank"));
    topic_list.push_back(topic);
  }
  const std::string topics_text = write_json(topic_list);
  const std::string data_text = write_json(data);
  const std::string created_at = format_utc_millis(now);
  return sqlite_guarded([&] {
    connection.execute("INSERT INTO hub_push_event (ext, kind, topics, data, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                       extension, event, topics_text, data_text, created_at);
  });
}

std::vector<std::string> station_event_topics(std::span<const std::string> stations) {
  // The role topic takes the first of the 32 places, so at most 31 distinct stations fit; further
  // ones are dropped without an error.
  std::vector<std::string> topics = {"role:pos"};
  for (const std::string& station : stations) {
    if (topics.size() == kMaxPushTopics) break;
    std::string topic = "station:" + station;
    // Keeps the first of each repeat in the given order: stations "a", "b", "a" give role:pos,
    // station:a, station:b.
    if (std::find(topics.begin(), topics.end(), topic) == topics.end()) topics.push_back(std::move(topic));
  }
  return topics;
}

JsonValue local_ids_json(std::span<const std::string> ids) {
  JsonValue list = JsonValue::array();
  for (const std::string& id : ids) list.push_back(id);
  JsonValue out = JsonValue::object();
  out.set("localIds", std::move(list));
  return out;
}

}  // namespace pos
