/*
 * Reads one page of hub events from JSON into an EventsPage, handing any read error back to the
 * caller through TRY.
 */
#include "restaurant-core/src/records/sync/events_page.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bounded_list.hpp"

namespace restaurant {

pos::JsonResult<EventsPage> read_events_page(const pos::JsonValue& value) {
  using pos::field;
  static constexpr std::string_view kExpecting = "struct EventsPage";
  EventsPage out;
  TRY(pos::read_record(value, {.expecting = kExpecting}, field("stream", out.stream), field("cursor", out.cursor),
                       field("reset", out.reset), field("events", out.events, [](const pos::JsonValue& v) {
                         // Events are kept as raw JSON values and not interpreted here; the bound
                         // limits how many one page may bring.
                         return pos::read_bounded_list(v, kMaxPageEvents, pos::read_as<pos::JsonValue>);
                       })));
  return out;
}

}  // namespace restaurant
