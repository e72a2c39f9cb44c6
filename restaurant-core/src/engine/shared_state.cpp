/*
 * Guards small shared collections with a mutex held for the whole of each call, so a single call
 * is atomic but a sequence of calls is not. An event passes through insert, keep_orders and erase
 * in that order, and contains may be asked at any point.
 */
#include "restaurant-core/src/engine/shared_state.hpp"

#include <algorithm>
#include <utility>

namespace restaurant {

void OrderIdList::append(std::span<const std::string> ids) {
  const std::lock_guard lock(mutex_);
  ids_.insert(ids_.end(), ids.begin(), ids.end());
}

void OrderIdList::add_once(std::string_view id) {
  const std::lock_guard lock(mutex_);
  if (std::ranges::find(ids_, id) == ids_.end()) ids_.emplace_back(id);
}

std::vector<std::string> OrderIdList::take() {
  const std::lock_guard lock(mutex_);
  // Swaps in an empty vector under the lock, so an id appended later waits for the next take.
  return std::exchange(ids_, {});
}

void EventIdSet::insert(std::string_view id) {
  const std::lock_guard lock(mutex_);
  // An event already marked keeps the orders stored for it.
  events_.try_emplace(std::string(id));
}

std::vector<OrderRecord> EventIdSet::erase(std::string_view id) {
  const std::lock_guard lock(mutex_);
  const auto found = events_.find(id);
  if (found == events_.end()) return {};
  std::vector<OrderRecord> orders = std::move(found->second);
  events_.erase(found);
  return orders;
}

bool EventIdSet::contains(std::string_view id) const {
  const std::lock_guard lock(mutex_);
  return events_.contains(id);
}

void EventIdSet::keep_orders(std::string_view id, std::vector<OrderRecord> orders) {
  const std::lock_guard lock(mutex_);
  // Orders for an event that is not in the set are dropped rather than marking it.
  if (const auto found = events_.find(id); found != events_.end()) found->second = std::move(orders);
}

}  // namespace restaurant
