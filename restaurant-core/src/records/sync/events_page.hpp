#pragma once

// One page of the outlet hub's event stream, as a terminal's live link reads
// it.

#include <cstddef>
#include <string>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace restaurant {

struct EventsPage {
  std::string stream;                  // identity of the hub's event stream
  std::string cursor;                  // the reader's position after this page
  bool reset = false;                  // the hub's reset flag for the reader
  std::vector<pos::JsonValue> events;  // the hub's stored events, as sent

  bool operator==(const EventsPage&) const = default;
};

// Far beyond one page of the hub's stream.
inline constexpr std::size_t kMaxPageEvents = 10'000;

// The object, or the array of the four in order; every key required,
// others skipped.
pos::JsonResult<EventsPage> read_events_page(const pos::JsonValue& value);

}  // namespace restaurant
