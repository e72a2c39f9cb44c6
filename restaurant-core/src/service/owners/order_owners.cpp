/*
 * Decides whether a device may make an order event, answering with a refusal text or nothing. The
 * event is first sorted into charge changes and whole-bill changes; one that is neither passes
 * before any database read. A charge change is checked against each order it names, then a
 * whole-bill change against the hold on the event's own order, and the first refusal ends the
 * check.
 */
#include "restaurant-core/src/service/owners/order_owners.hpp"

#include <array>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/device.hpp"
#include "restaurant-core/src/bills/bill_hold_steps.hpp"
#include "restaurant-core/src/engine/order_hold.hpp"
#include "restaurant-core/src/engine/rules/event_classes.hpp"

namespace restaurant {

namespace {

// The order matters: the whole-bill check takes only the first key, so local_id must stay in
// front.
constexpr std::array<std::string_view, 2> kOrderKeys{"local_id", "merge_into"};

// An id given by the caller wins without a database read; otherwise the stored device profile
// supplies it, and without a profile the result is an empty string, not an error.
Result<std::string> changing_device(pos::Connection& db, const std::optional<std::string>& device_id) {
  if (device_id) return *device_id;
  TRY_ASSIGN(const auto profile, from_core(pos::load_device_profile(db)));
  return profile ? profile->device_id : std::string();
}

}  // namespace

Result<std::optional<std::string>> order_event_owner_check(pos::Connection& db, std::string_view operation,
                                                           const pos::JsonValue& payload,
                                                           const std::optional<std::string>& device_id,
                                                           pos::Instant now, RestaurantSharedState& shared) {
  const bool charges = event_changes_charges(operation, payload);
  const bool whole_bill = event_touches_whole_bill(operation, payload);
  if (!charges && !whole_bill) return std::nullopt;
  TRY_ASSIGN(const std::string device, changing_device(db, device_id));
  if (charges) {
    for (const std::string& order : event_order_ids(payload, kOrderKeys)) {
      TRY_ASSIGN(const auto opener, unconnected_order_opener(db, order, device, now));
      // No opener means nothing blocks this order, so the loop goes on to the next one.
      if (!opener) continue;
      pos::log_warn("change refused: the till that opened the order is not connected to the hub",
                    {{"order", order}, {"opened_by", *opener}});
      return opened_elsewhere_refusal(*opener);
    }
  }
  if (!whole_bill) return std::nullopt;
  // Only local_id counts here: an order named just by merge_into is not checked for a hold, and an
  // event without its own order passes.
  const std::vector<std::string> own = event_order_ids(payload, std::span(kOrderKeys).first(1));
  if (own.empty()) return std::nullopt;
  TRY_ASSIGN(auto refusal, check_order_hold_for_billing(db, own.front(), device, now, shared));
  if (refusal) pos::log_warn(fmt::format("refused: {}", *refusal));
  return refusal;
}

}  // namespace restaurant
