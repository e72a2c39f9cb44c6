#pragma once

// The restaurant's invoice hooks: on the till, the settle hook writes the
// settled bill's side of each sales invoice inside the core's recording; on
// the outlet hub, the relay hook applies a paired till's settled bill to the
// hub's copy of the order.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "pos-core/src/app/seams/invoice_hooks.hpp"
#include "restaurant-core/src/bills/settlement_record.hpp"
#include "restaurant-core/src/engine/shared_state.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/extension_name.hpp"

namespace restaurant {

// The core's clock, given when the core opens.
class ClockSlot {
 public:
  void fill(std::shared_ptr<const pos::Clock> clock);
  // internal "settlement clock missing" until filled.
  Result<pos::Instant> now() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const pos::Clock> clock_;
};

class SettleHook final : public pos::InvoiceExtender {
 public:
  std::string_view name() const override { return kRestaurantExtensionName; }
  pos::Result<void> core_opened(pos::Connection& connection, std::shared_ptr<const pos::Clock> clock) const override;
  pos::Result<std::optional<pos::JsonValue>> invoice_extension(pos::Connection& connection,
                                                               const pos::SalesInvoiceDraft& invoice) const override;

  // The settle flow's hand-over: replaces whatever was pending.
  void put_pending(PendingSettlement settlement) const;
  // Empties the slot; what was still there.
  std::optional<PendingSettlement> take_pending() const;
  // The record of the order the last settlement saved, taken once: the
  // settle flow shows it once the sale is committed.
  std::optional<OrderRecord> take_settled_order() const;

 private:
  Result<std::optional<pos::JsonValue>> extend(pos::Connection& connection,
                                               const pos::SalesInvoiceDraft& invoice) const;

  mutable std::mutex pending_mutex_;
  mutable std::optional<PendingSettlement> pending_;
  mutable std::optional<OrderRecord> settled_order_;
  mutable ClockSlot clock_;
};

// The settle flow's hand-over around recording a sale: the settlement waits
// in the hook's slot (replacing one left there) while `record` runs, and the
// slot and the settled order are empty afterwards whatever came of the
// recording.
template <class Record>
std::invoke_result_t<Record&> record_with_settlement(const SettleHook& hook, PendingSettlement settlement,
                                                     Record&& record) {
  struct EmptiesSlot {
    const SettleHook& hook;
    ~EmptiesSlot() {
      hook.take_pending();
      hook.take_settled_order();
    }
  };
  hook.put_pending(std::move(settlement));
  const EmptiesSlot empties{hook};
  return record();
}

class SettleRelayHook final : public pos::InvoiceRelayHook {
 public:
  explicit SettleRelayHook(std::shared_ptr<RestaurantSharedState> shared) : shared_(std::move(shared)) {}

  std::string_view name() const override { return kRestaurantExtensionName; }
  // Fills the clock and counts the charge problems.
  pos::Result<void> core_opened(pos::Connection& connection, std::shared_ptr<const pos::Clock> clock) const override;
  pos::Result<void> apply_relayed_invoice(pos::Connection& connection, const pos::RelayedInvoice& invoice,
                                          const pos::JsonValue& extension) const override;

 private:
  Result<void> apply(pos::Connection& connection, const pos::RelayedInvoice& invoice,
                     const pos::JsonValue& extension) const;

  std::shared_ptr<RestaurantSharedState> shared_;
  mutable ClockSlot clock_;
};

// Status "void" with merged_into set.
bool order_is_merged_void(const std::optional<OrderState>& order);
// The distinct stations of every line, cancelled ones too, first met first.
std::vector<std::string> order_line_stations(const std::optional<OrderState>& order);

}  // namespace restaurant
