#pragma once

// The core's documents "Customer", "Sales Invoice" and "Tovira POS Shift" as
// outbox kinds: one handler that holds its document type and branches on it.
// It records the back office's answers on the local rows, records a conflict
// when the back office totals an invoice differently, and on the hub
// describes and keeps the invoices and shifts that terminals send.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app/seams/outbox_push_handler.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/sync_state.hpp"
#include "pos-core/src/repo/device.hpp"

namespace pos {

inline constexpr std::string_view kCustomerDocType = "Customer";
inline constexpr std::string_view kSalesInvoiceDocType = "Sales Invoice";
inline constexpr std::string_view kShiftDocType = "Tovira POS Shift";

class SalesDocumentHandler final : public OutboxPushHandler {
 public:
  explicit SalesDocumentHandler(std::string_view document_type) : document_type_(document_type) {}

  std::string_view document_type() const override { return document_type_; }
  // "submit".
  std::span<const std::string_view> operations() const override;
  // customer, sales_invoice, or shift for any other type.
  std::optional<std::string_view> local_table() const override;
  Result<void> apply_answer(Connection& connection, std::string_view local_id, const AnswerRecord& answer,
                            Instant now) const override;
  Result<void> set_sync_state(Connection& connection, std::string_view local_id, SyncState state,
                              std::optional<std::string_view> error, Instant now) const override;
  Result<EventDescription> describe_hub_event(Connection& connection, const HubEventContext& context) const override;
  Result<void> store_at_hub(Connection& connection, const HubEventContext& context, std::string_view payload_json,
                            std::vector<std::string>& item_codes, Instant now) const override;

 private:
  std::string document_type_;
};

// How the hub keeps a terminal's invoice.
struct BranchInvoiceOptions {
  SyncState state = SyncState::at_hub;
  bool with_stock_lines = false;  // the invoice's stock lines with it, when first stored
  // The customer's name looked up from the hub's own customer, or the newest
  // event of that customer, when the payload names a local customer.
  bool resolve_customer = false;
};

// Stores the hub's copy of a terminal's invoice from its payload; an invoice
// already stored is left as it is.
Result<void> store_branch_invoice(Connection& connection, const HubEventContext& context, const JsonValue& payload,
                                  const BranchInvoiceOptions& options, Instant now);

// On the hub, stores the hub's own sale or return at once as a branch invoice,
// queued, under `payload_json`, the canonical text its outbox event holds; on
// any other till it does nothing.
Result<void> sale_hub_copy(Connection& connection, const DeviceProfile& device,
                           const std::optional<std::string>& event_id, const std::optional<std::string>& customer_name,
                           std::string_view payload_json, Instant now);

// Copies the sales and returns this till recorded before it became the hub
// into the branch's invoices, from their outbox events, each with the sale's
// state, back-office name, e-invoice status and first sync moment. Runs in
// the caller's transaction; the first failure ends it.
Result<void> copy_own_sales_to_branch(Connection& connection, const DeviceProfile& device, Instant now);

}  // namespace pos
