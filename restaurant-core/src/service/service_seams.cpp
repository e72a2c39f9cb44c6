#include "restaurant-core/src/service/service_seams.hpp"

#include <utility>

namespace restaurant {

void HubApprovalMemory::keep(const HubApproval& approval, pos::Instant now) {
  const std::lock_guard lock(mutex_);
  entries_.insert_or_assign(approval.user, Entry{approval, now + kKeptHubApprovalLifetime});
}

std::optional<HubApproval> HubApprovalMemory::peek(std::string_view user, pos::Instant now) {
  const std::lock_guard lock(mutex_);
  std::erase_if(entries_, [now](const auto& entry) { return entry.second.expires_at <= now; });
  const auto found = entries_.find(std::string(user));
  if (found == entries_.end()) return std::nullopt;
  return found->second.approval;
}

std::optional<HubApproval> HubApprovalMemory::take(std::string_view user) {
  const std::lock_guard lock(mutex_);
  const auto found = entries_.find(std::string(user));
  if (found == entries_.end()) return std::nullopt;
  HubApproval approval = std::move(found->second.approval);
  entries_.erase(found);
  return approval;
}

}  // namespace restaurant
