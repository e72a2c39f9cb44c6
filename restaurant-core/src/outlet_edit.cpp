#include "restaurant-core/src/outlet_edit.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "restaurant-core/src/engine/hub_approvals.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/records/setup/device_type.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

constexpr std::array<std::string_view, 1> kUpsert = {"upsert"};

bool has_approving_role(const std::map<std::string, std::vector<std::string>>& cashiers, const std::string& approver,
                        const std::vector<std::string>& approving) {
  const auto cashier = cashiers.find(approver);
  if (cashier == cashiers.end()) return false;
  return std::ranges::any_of(
      cashier->second, [&](const std::string& role) { return std::ranges::find(approving, role) != approving.end(); });
}

// A name alone proves nothing: the hub must have checked the manager's PIN
// for this till, and that approval is used up by this change.
pos::Result<void> spend_outlet_edit_approval(pos::Connection& db, std::string_view aggregate_type,
                                             const pos::HubEventContext& event, const std::string& approver,
                                             pos::Instant now) {
  TRY_ASSIGN(const auto token, to_core(oldest_open_hub_approval(db, event.device_id, approver, now)));
  if (token) {
    const std::string used_for = fmt::format("outlet_edit:{}/{}", aggregate_type, event.local_id);
    TRY_ASSIGN(const bool spent, to_core(consume_hub_approval(db, *token, event.device_id, approver, used_for, now)));
    if (spent) return {};
  }
  pos::log_warn("outlet edit refused: no approval of the hub", {{"approver", approver}, {"device", event.device_id}});
  return std::unexpected(pos::CoreError::validation(fmt::format(
      "The outlet hub did not check this manager's PIN for this till: save the change again with the manager's PIN "
      "({})",
      approver)));
}

pos::Result<void> apply_edit(std::string_view aggregate_type, pos::Connection& db, const pos::HubEventContext& event,
                             const OutletEditSteps& steps, const pos::Bootstrap& profile,
                             const pos::JsonValue& settings, const std::string& approver, pos::Instant now) {
  std::optional<std::string> refusal;
  if (aggregate_type == "Tovira Service Provider") {
    TRY_ASSIGN(refusal, to_core(steps.apply_provider_edit(db, event.payload, now)));
  } else if (aggregate_type == "Tovira Table") {
    TRY_ASSIGN(refusal, to_core(steps.apply_table_edit(db, event.payload, now)));
  } else {
    const auto local_id = json_text(event.payload.find("local_id"));
    TRY_ASSIGN(refusal, to_core(steps.apply_price_edit(db, profile, settings, local_id, approver, event.payload)));
    if (!refusal) {
      TRY_ASSIGN(refusal, to_core(steps.upsert_outlet_item(db, profile, settings, event.payload, now)));
    }
  }
  if (refusal) return std::unexpected(pos::CoreError::validation(std::move(*refusal)));
  return {};
}

}  // namespace

pos::Result<pos::EventDescription> apply_outlet_edit_at_hub(std::string_view aggregate_type, pos::Connection& db,
                                                            const pos::HubEventContext& event,
                                                            const OutletEditSteps& steps, pos::Instant now) {
  const auto type = event.confirmed_type ? parse_device_type(*event.confirmed_type) : std::nullopt;
  if (type != DeviceType::restaurant_pos) {
    return std::unexpected(
        pos::CoreError::validation("Only a restaurant till changes tables, menu items and service providers"));
  }
  TRY_ASSIGN(const auto profile, pos::Bootstrap::load_cached(db));
  if (!profile) return std::unexpected(pos::CoreError::server("The outlet hub is not set up"));
  const pos::JsonValue* extension = profile->extension("restaurant");
  const pos::JsonValue settings = extension != nullptr ? *extension : pos::JsonValue();

  const std::string approver = json_text(event.payload.find("approved_by")).value_or("");
  const std::vector<std::string> approving = void_approver_roles(settings);
  TRY_ASSIGN(const auto cashiers, to_core(cashier_names(db)));
  if (!has_approving_role(cashiers, approver, approving)) {
    return std::unexpected(pos::CoreError::validation(fmt::format(
        "{} may not change the outlet's tables and menu (needs the {} role)", approver, fmt::join(approving, " or "))));
  }
  TRY(spend_outlet_edit_approval(db, aggregate_type, event, approver, now));

  TRY(apply_edit(aggregate_type, db, event, steps, *profile, settings, approver, now));

  TRY_ASSIGN(const auto latest, pos::latest_open_outbox_event(db, aggregate_type, event.local_id));
  pos::EventDescription description;
  if (latest) description.depends_on_event_id = latest->event_id;
  description.label =
      fmt::format("{} · {}", steps.outlet_edit_label(aggregate_type, event.payload), event.device_name.value_or(""));
  return description;
}

std::span<const std::string_view> OutletEditKind::operations() const { return kUpsert; }

pos::Result<pos::EventDescription> OutletEditKind::describe_hub_event(pos::Connection& db,
                                                                      const pos::HubEventContext& context) const {
  return apply_outlet_edit_at_hub(document_type_, db, context, *steps_, clock_->now());
}

}  // namespace restaurant
