/*
 * Keeps granted approvals in one mutex-guarded list. grant adds to it, take removes what it hands
 * out, give_back puts approvals back, and outstanding only looks.
 */
#include "pos-core/src/app/runtime/granted_approvals.hpp"

#include <algorithm>
#include <utility>

namespace pos {

void GrantedApprovals::grant(Approval approval, Instant now) {
  const std::lock_guard lock(mutex_);
  // Purging here keeps the list from growing without end, as no other method clears out stale
  // entries.
  std::erase_if(kept_, [&](const Approval& kept) { return !approval_is_fresh(kept, now); });
  kept_.push_back(std::move(approval));
}

std::vector<Approval> GrantedApprovals::take(std::span<const Approval> given, Instant now) {
  std::vector<Approval> taken;
  const std::lock_guard lock(mutex_);
  for (const Approval& approval : given) {
    if (!approval_is_fresh(approval, now)) continue;
    // A match is erased at once, so an approval given twice is taken twice only if two equal
    // entries are stored.
    const auto twin = std::ranges::find(kept_, approval);
    if (twin == kept_.end()) continue;
    taken.push_back(std::move(*twin));
    kept_.erase(twin);
  }
  return taken;
}

void GrantedApprovals::give_back(std::span<const Approval> approvals, Instant now) {
  if (approvals.empty()) return;
  const std::lock_guard lock(mutex_);
  for (const Approval& approval : approvals) {
    if (approval_is_fresh(approval, now)) kept_.push_back(approval);
  }
}

std::vector<Approval> GrantedApprovals::outstanding(std::span<const Approval> approvals, Instant now) const {
  std::vector<Approval> kept;
  const std::lock_guard lock(mutex_);
  // Twins are not used up here: an approval listed twice comes back twice even with one stored.
  for (const Approval& approval : approvals) {
    if (approval_is_fresh(approval, now) && std::ranges::find(kept_, approval) != kept_.end()) kept.push_back(approval);
  }
  return kept;
}

}  // namespace pos
