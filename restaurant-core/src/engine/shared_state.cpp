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
  return std::exchange(ids_, {});
}

void EventIdSet::insert(std::string_view id) {
  const std::lock_guard lock(mutex_);
  ids_.emplace(id);
}

void EventIdSet::erase(std::string_view id) {
  const std::lock_guard lock(mutex_);
  if (const auto found = ids_.find(id); found != ids_.end()) ids_.erase(found);
}

bool EventIdSet::contains(std::string_view id) const {
  const std::lock_guard lock(mutex_);
  return ids_.contains(id);
}

}  // namespace restaurant
