/*
 * Implements the outlet hub, printing and status follow-up interfaces for a till that has none of
 * them. No method here does outside work: those that return something give a fixed outcome, and
 * the rest are empty. The outcomes differ in kind, since some report the absence as an ordinary
 * value and others as an error, and callers have to handle both.
 */
#include "restaurant-pos/src/lib/interim_seams.hpp"

#include <string>

namespace tovira {

namespace {

// Both ticket methods report through this, so a void ticket and a fired ticket fail alike: ok is
// false and problem holds the kNoPrinting text. A ticket without a station gets an empty station
// text.
restaurant::PrintedKot unprinted(const restaurant::KotRecord& kot) {
  return {.kot = kot.local_id,
          .station = kot.station.value_or(""),
          .printer = std::nullopt,
          .ok = false,
          .problem = std::string(kNoPrinting),
          .unconfirmed = false,
          .slips = {}};
}

}  // namespace

// An absent hub is a successful result holding the away reply, so checking the result for an error
// is not enough to notice it.
restaurant::Result<restaurant::HubReply> NoOutletHub::call_outlet_hub(std::string_view /*request*/,
                                                                      const pos::JsonValue& /*arguments*/) {
  return restaurant::HubReply::away();
}

// Unlike call_outlet_hub, this reports the absent hub as an offline error.
pos::Result<pos::JsonValue> NoOutletHub::call_hub_extension(std::string_view /*extension*/,
                                                            std::string_view /*request*/,
                                                            const pos::JsonValue& /*arguments*/) {
  return std::unexpected(pos::CoreError::offline("This till is not paired with an outlet hub"));
}

// Nothing is sent and neither argument is read; hub_away tells the caller so as a value, not as an
// error.
restaurant::Result<restaurant::QueuedChangesSent> NoOutletHub::send_queued_changes(
    std::span<const restaurant::ChainEntry> /*documents*/, const std::optional<restaurant::ChainEntry>& /*next*/) {
  return restaurant::QueuedChangesSent::hub_away;
}

void NoOutletHub::refresh_orders_from_hub(std::span<const std::string> /*local_ids*/) {}

// Succeeds for every operation, payload and actor, as no hub is asked who owns the order.
restaurant::Result<void> NoOutletHub::check_order_ownership(std::string_view /*operation*/,
                                                            const pos::JsonValue& /*payload*/,
                                                            const std::optional<std::string>& /*actor*/,
                                                            pos::Instant /*now*/) {
  return {};
}

// The error is not_configured instead of offline, which keeps a till that runs no hub apart from
// one that cannot reach a hub.
pos::Result<void> NoOutletHub::publish_hub_event(std::string_view /*event*/, std::span<const std::string> /*topics*/,
                                                 const pos::JsonValue& /*data*/) {
  return std::unexpected(pos::CoreError::not_configured("This till runs no outlet hub"));
}

restaurant::Result<std::vector<restaurant::PrintedKot>> NoPrinting::print_void_ticket(
    const restaurant::OrderRecord& /*order*/, const restaurant::KotRecord& kot,
    std::span<const std::string> /*voided_lines*/) {
  return std::vector{unprinted(kot)};
}

void NoPrinting::keep_unprinted_slips(const restaurant::PrintedKot& /*outcome*/) {}

// Fails, so that no caller takes the ticket for queued; the text is the one unprinted puts into
// problem.
restaurant::Result<void> NoPrinting::queue_unprinted_ticket(const restaurant::UnprintedTicket& /*ticket*/) {
  return std::unexpected(restaurant::RestaurantError(restaurant::ErrorCode::validation, kNoPrinting));
}

// Gives one outcome per ticket in the order received: three tickets give three entries, and no
// tickets give an empty list.
std::vector<restaurant::PrintedKot> NoPrinting::print_fired_tickets(const restaurant::OrderRecord& /*order*/,
                                                                    std::span<const restaurant::KotRecord> kots) {
  std::vector<restaurant::PrintedKot> printed;
  printed.reserve(kots.size());
  for (const restaurant::KotRecord& kot : kots) printed.push_back(unprinted(kot));
  return printed;
}

void NoStatusFollowUps::refresh_hub_orders(const restaurant::RestaurantService& /*service*/) {}
void NoStatusFollowUps::upload_bill_photos(const restaurant::RestaurantService& /*service*/) {}
void NoStatusFollowUps::reconcile_day_open(const restaurant::RestaurantService& /*service*/) {}

}  // namespace tovira
