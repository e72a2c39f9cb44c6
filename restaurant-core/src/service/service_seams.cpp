/*
 * Parses a hub approval from JSON and keeps granted ones in a map keyed by manager user. A change
 * takes an approval out, and give_back restores it with its first expiry. Callers pass in the
 * time, and one mutex guards the map.
 */
#include "restaurant-core/src/service/service_seams.hpp"

#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"

namespace restaurant {

pos::JsonResult<HubApproval> read_hub_approval(const pos::JsonValue& value) {
  HubApproval out;
  TRY(pos::read_record(value, {.expecting = "struct HubApproval", .last_value_wins = true},
                       pos::field("token", out.token), pos::field("user", out.user),
                       pos::field("fullName", out.full_name)));
  return out;
}

void HubApprovalMemory::keep(const HubApproval& approval, pos::Instant now) {
  const std::lock_guard lock(mutex_);
  entries_.insert_or_assign(approval.user, HeldHubApproval{approval, now + kKeptHubApprovalLifetime});
}

std::optional<HubApproval> HubApprovalMemory::peek(std::string_view user, pos::Instant now) {
  const std::lock_guard lock(mutex_);
  // Sweeps out every user's expired entries, not just this one's. The expiry instant itself counts
  // as expired: an approval kept at second 0 is gone at second 300.
  std::erase_if(entries_, [now](const auto& entry) { return entry.second.expires_at <= now; });
  const auto found = entries_.find(std::string(user));
  if (found == entries_.end()) return std::nullopt;
  return found->second.approval;
}

std::optional<HubApproval> HubApprovalMemory::take(std::string_view user, std::string_view token) {
  const std::lock_guard lock(mutex_);
  const auto found = entries_.find(std::string(user));
  if (found == entries_.end() || found->second.approval.token != token) return std::nullopt;
  HubApproval approval = std::move(found->second.approval);
  entries_.erase(found);
  return approval;
}

std::optional<HeldHubApproval> HubApprovalMemory::take_usable(std::string_view user, pos::Instant now) {
  const std::lock_guard lock(mutex_);
  const auto found = entries_.find(std::string(user));
  if (found == entries_.end()) return std::nullopt;
  HeldHubApproval held = std::move(found->second);
  entries_.erase(found);
  // The entry is already erased, so an expired approval is dropped here as well.
  if (held.expires_at <= now) return std::nullopt;
  return held;
}

void HubApprovalMemory::give_back(const HeldHubApproval& held, pos::Instant now) {
  if (held.expires_at <= now) return;
  const std::lock_guard lock(mutex_);
  // try_emplace leaves an existing entry alone, which lets a newer approval win; insert_or_assign
  // would overwrite it with the older one.
  entries_.try_emplace(held.approval.user, held);
}

}  // namespace restaurant
