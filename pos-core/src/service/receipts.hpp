#pragma once

// Payments a customer makes into its House Account at the till: the receipt
// stored in the open shift with its plan over the customer's open bills, the
// "Customer Payment" event for the back office, and the printable receipt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/credit/account_receipt.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "pos-core/src/service/sale_record.hpp"

namespace pos {

inline constexpr std::size_t kMaxReceiptBills = 1000;

// What the cashier entered.
struct ReceiptInput {
  std::string customer_key{};  // ERPNext name or local id
  std::string mode_of_payment{};
  std::string amount{};  // decimal text in the outlet currency
  std::optional<std::string> reference{};
  std::optional<std::string> note{};
  std::optional<std::string> client_ref{};  // the screen's request id
  std::vector<std::string> invoices{};      // bill keys, in the order ticked
  bool advance_confirmed = false;           // the excess stays on the account
};

enum class ReceiptLineKind : std::uint8_t {
  customer,
  previous_balance,
  received,
  balance,
  advance,
  mode,
  reference,
  text,
};

std::string_view receipt_line_kind_text(ReceiptLineKind kind);

struct ReceiptLine {
  ReceiptLineKind kind = ReceiptLineKind::text;
  std::string en{};
  std::string ar{};
  std::string value{};

  bool operator==(const ReceiptLine&) const = default;
};

// A stored receipt as it is shown and printed; money as texts at the
// receipt's precision.
struct CreditReceiptView {
  std::string local_id{};
  std::string shift_local_id{};
  std::string customer_key{};
  std::string customer_name{};
  std::string mode_of_payment{};
  bool cash = false;
  std::string currency{};
  std::string amount{};
  std::optional<std::string> previous_balance{};
  std::optional<std::string> balance{};
  std::optional<std::string> advance{};
  std::optional<std::string> reference{};
  std::optional<std::string> note{};
  std::string created_at{};
  SyncState sync_state = SyncState::queued;
  std::optional<std::string> sync_error{};
  std::string title_en{};
  std::string title_ar{};
  std::vector<ReceiptLine> lines{};
  std::vector<std::string> invoices{};
  std::optional<PlannedAllocation> planned{};
  std::optional<JsonValue> allocation{};

  bool operator==(const CreditReceiptView&) const = default;
};

// The view's JSON under its camel-case keys in the view's order: absent
// balances, reference, note and sync error null; "invoices", "planned" and
// "allocation" left out when there are none.
JsonValue credit_receipt_json(const CreditReceiptView& view);

CreditReceiptView payment_receipt_document(const Bootstrap& bootstrap, const AccountReceipt& receipt);

// The stored receipt's view; "Receipt not found" when there is none.
Result<CreditReceiptView> payment_receipt_print(Connection& connection, std::string_view local_id);

// How `amount_minor` would settle the customer's open bills, the named ones
// when `named` lists any (else oldest first). None when nothing is named and
// the customer's open bills were never fetched.
Result<std::optional<PlannedAllocation>> payment_allocation_plan(Connection& connection, const CustomerKey& customer,
                                                                 std::int64_t amount_minor,
                                                                 const std::optional<std::vector<std::string>>& named);

// The event a payment's event waits for: of the customer's pending event and
// the newest open event of each named local sale, the one queued last.
Result<std::optional<std::string>> receipt_wait_event(Connection& connection,
                                                      const std::optional<std::string>& customer_event,
                                                      const std::vector<std::string>& named);

// "Payment {amount} · {customer}".
std::string payment_event_label(const AccountReceipt& receipt, const CurrencyRules& rules);

JsonValue customer_payment_payload(const AccountReceipt& receipt, const Bootstrap& bootstrap,
                                   const SaleCustomer& customer, std::string_view business_date,
                                   std::string_view cashier, const std::vector<std::string>& named,
                                   bool advance_confirmed);

// Records the payment in one immediate transaction and answers its receipt,
// read before the commit. A request id seen before answers the receipt it
// made when customer, mode and amount are the same, and is refused otherwise.
Result<CreditReceiptView> receive_payment(PosApp& app, const ReceiptInput& input,
                                          const std::optional<std::string>& acting_user, ShiftRule rule);

}  // namespace pos
