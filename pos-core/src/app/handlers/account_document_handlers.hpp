#pragma once

// Two more core documents as outbox kinds: "Customer Payment", a payment
// received on a customer's account (`account_receipt`), and "Customer Credit
// Facility", a customer's House Account, which has no table of its own. On
// the hub the payment kind also keeps its terminals' payments, with whether
// they were cash.

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app/seams/outbox_push_handler.hpp"
#include "pos-core/src/repo/credit/facility.hpp"

namespace pos {

inline constexpr std::string_view kCustomerPaymentDocType = "Customer Payment";

// How long the hub keeps a terminal's payment once it is synced.
inline constexpr std::chrono::seconds kBranchReceiptRetention{2'592'000};

class CustomerPaymentHandler final : public OutboxPushHandler {
 public:
  std::string_view document_type() const override { return kCustomerPaymentDocType; }
  std::span<const std::string_view> operations() const override;
  std::optional<std::string_view> local_table() const override { return "account_receipt"; }
  Result<void> apply_answer(Connection& connection, std::string_view local_id, const AnswerRecord& answer,
                            Instant now) const override;
  Result<void> set_sync_state(Connection& connection, std::string_view local_id, SyncState state,
                              std::optional<std::string_view> error, Instant now) const override;
  Result<EventDescription> describe_hub_event(Connection& connection, const HubEventContext& context) const override;
  Result<void> store_at_hub(Connection& connection, const HubEventContext& context, std::string_view payload_json,
                            std::vector<std::string>& item_codes, Instant now) const override;
};

class CreditFacilityHandler final : public OutboxPushHandler {
 public:
  std::string_view document_type() const override { return kFacilityAggregateType; }
  std::span<const std::string_view> operations() const override;
  Result<EventDescription> describe_hub_event(Connection& connection, const HubEventContext& context) const override;
};

}  // namespace pos
