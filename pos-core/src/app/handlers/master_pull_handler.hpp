#pragma once

// The core's pulled master entities: items, prices, customers, stock,
// batches, cashiers, item groups, pricing rules, units and the expenses'
// masters and bookings. One handler per entity, each applying its pages with
// that entity's writer inside the page job's transaction.

#include <memory>
#include <string>
#include <string_view>

#include "pos-core/src/app/seams/expense_host.hpp"
#include "pos-core/src/repo/sync/pull_entity.hpp"

namespace pos {

class MasterPullHandler final : public PullEntityHandler {
 public:
  // `expense_host` names the tables the three expense entities write.
  MasterPullHandler(std::string entity, std::shared_ptr<const ExpenseHost> expense_host, bool optional)
      : entity_(std::move(entity)), expense_host_(std::move(expense_host)), optional_(optional) {}

  std::string_view entity() const override { return entity_; }
  bool optional() const override { return optional_; }
  // Applies the page as this handler's entity, whatever the page names; an
  // entity of none of the twelve is refused "unknown entity {}".
  Result<void> apply_page(Connection& connection, const PullPage& page, const PullApplyContext& context) const override;
  // Every applied master page is relayed to a hub's terminals.
  bool hub_follow_up() const override { return true; }
  // A server without batches: the setting "batch_entity_supported" becomes "0".
  Result<void> mark_unsupported(Connection& connection, Instant now) const override;

 private:
  std::string entity_;
  std::shared_ptr<const ExpenseHost> expense_host_;
  bool optional_;
};

}  // namespace pos
