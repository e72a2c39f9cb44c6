#pragma once

// The restaurant's pulled master data: one pull handler per entity, applying
// each page to the `rest_master` cache inside the sync's page job, and the
// state the handlers share (the outlet's enabled kitchen stations).

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/sync/pull_entity.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// What the twelve master handlers share for the life of the process.
class RestaurantPullContext {
 public:
  // The enabled kitchen station names; none until the first "kitchen_station"
  // page of this process was applied.
  std::optional<std::set<std::string>> enabled_kitchen_stations() const;
  void replace_kitchen_stations(std::set<std::string> names);

  // When set, pulled "kitchen_printer" pages are accepted and not stored.
  std::atomic<bool> ignore_kitchen_printers{false};

 private:
  mutable std::mutex mutex_;
  std::optional<std::set<std::string>> stations_;
};

// One pulled restaurant master entity.
class MasterPullHandler final : public pos::PullEntityHandler {
 public:
  MasterPullHandler(std::string entity, bool optional, std::shared_ptr<RestaurantPullContext> context)
      : entity_(std::move(entity)), optional_(optional), context_(std::move(context)) {}

  std::string_view entity() const override { return entity_; }
  bool optional() const override { return optional_; }
  pos::Result<void> apply_page(pos::Connection& db, const pos::PullPage& page,
                               const pos::PullApplyContext& context) const override;

 private:
  std::string entity_;
  bool optional_;
  std::shared_ptr<RestaurantPullContext> context_;
};

// The handlers of the twelve master entities in registration order, all on
// the one context.
std::vector<std::shared_ptr<const pos::PullEntityHandler>> master_pull_handlers(
    const std::shared_ptr<RestaurantPullContext>& context);

}  // namespace restaurant
