#pragma once

// Push events the hub keeps for its live clients (`hub_push_event`), and the
// topics and data of the order-change events.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// The most topics one event carries.
inline constexpr std::size_t kMaxPushTopics = 32;

// Stores one event on the caller's connection. Refused with validation: a
// blank extension or event name, no topics, more than kMaxPushTopics, or a
// blank topic.
Result<void> store_hub_push_event(Connection& connection, std::string_view extension, std::string_view event,
                                  std::span<const std::string> topics, const JsonValue& data, Instant now);

// "role:pos", then "station:{}" per station, repeats skipped, at most
// kMaxPushTopics in all.
std::vector<std::string> station_event_topics(std::span<const std::string> stations);

// {"localIds": [...]} in the given order.
JsonValue local_ids_json(std::span<const std::string> ids);

}  // namespace pos
