#pragma once

// Recording a sale: the core's one way of turning a cart and its payments into
// a stored sales invoice. In one immediate transaction it checks the till, the
// shift and the customer, prices the cart, takes the loyalty redemption and
// the House Account part, checks and applies the payments, numbers the
// invoice, stores it with its lines, taxes and payments, claims the terminal
// payments, queues it for the back office, writes its audit events and builds
// the view it answers, all before the commit: an error always means nothing
// was recorded. Runs on the blocking pool with the connection locked. The
// steps returns and payments on account share are declared here too.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app/seams/invoice_hooks.hpp"
#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/sales/cart_input.hpp"
#include "pos-core/src/records/sales/invoice_view.hpp"
#include "pos-core/src/records/staff/approval.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/src/repo/sales/shift.hpp"
#include "pos-core/src/service/approvals.hpp"
#include "pos-core/src/service/credit_check.hpp"
#include "pos-core/src/service/sale_payments.hpp"
#include "pos-core/src/service/sales.hpp"

namespace pos {

inline constexpr std::size_t kMaxRemarksChars = 500;

// Points to redeem and the amount the till showed for them.
struct LoyaltyRedemption {
  std::int64_t points = 0;
  std::string amount{};

  bool operator==(const LoyaltyRedemption&) const = default;
};

// A customer's loyalty figures as the caller fetched them.
struct LoyaltySnapshot {
  std::string local_id_key{};  // the customer it was fetched for
  std::string erp_name_key{};
  std::optional<std::string> loyalty_program{};
  std::int64_t points_available = 0;
  Decimal value_per_point{};
  Decimal max_redeemable{};
  Instant fetched_at{};

  bool operator==(const LoyaltySnapshot&) const = default;
};

// Which shift a sale needs.
enum class ShiftRule : std::uint8_t {
  own_shift,           // the open shift, opened by the acting user
  any_shift,           // the open shift, whoever opened it
  open_shift_if_none,  // the open shift, else one opened for the acting user
};

// What the cashier entered.
struct SaleInput {
  CartInput cart{};
  std::vector<PaymentInput> payments{};     // at most kMaxSalePayments
  std::optional<std::string> customer{};    // a local id; absent or blank: the walk-in customer
  std::optional<std::string> on_account{};  // decimal text
  std::optional<std::string> remarks{};
  std::optional<LoyaltyRedemption> loyalty{};
};

struct SaleRequest {
  SaleInput input{};
  std::optional<std::string> acting_user{};  // else the till's ERP user, else empty
  std::optional<LoyaltySnapshot> loyalty_snapshot{};
  std::vector<Approval> approvals{};
  ShiftRule shift_rule = ShiftRule::own_shift;
  std::vector<std::shared_ptr<const InvoiceExtender>> extenders{};
  std::map<std::string, JsonValue, std::less<>> extension_data{};  // by app name
  // Called just before the sale's outbox event is inserted, when the core
  // gives it nothing to wait on, with the invoice's extensions: the event it
  // waits on; none leaves it waiting on nothing.
  std::function<Result<std::optional<std::string>>(Connection&, const std::map<std::string, JsonValue, std::less<>>&)>
      event_dependency{};
};

struct RecordedSale {
  InvoiceView invoice{};
  std::vector<Approval> approvals_used{};
};

Result<RecordedSale> record_sale(Connection& connection, const Clock& clock, const SaleRequest& request);

// Who a sale is for.
struct SaleCustomer {
  std::string customer_name{};
  std::optional<std::string> erp_name{};
  std::optional<std::string> local_id{};       // chosen from the customer table
  std::optional<std::string> local_only_id{};  // the local id while it has no back-office name
  std::optional<std::string> tax_id{};
  std::optional<std::string> wait_for_event{};  // the outbox event the sale's event waits for
  std::optional<std::string> server_modified{};

  bool operator==(const SaleCustomer&) const = default;
};

// The shift the sale goes on, by `rule`; inside the caller's transaction.
Result<ShiftRow> check_sale_shift(Connection& connection, std::string_view acting_user, ShiftRule rule,
                                  const DeviceProfile& device, const Bootstrap& bootstrap, Instant now);

Result<SaleCustomer> resolve_sale_customer(Connection& connection, const Bootstrap& bootstrap,
                                           const std::optional<std::string>& customer);

// The customer context of pricing rules; none for a customer without a
// back-office name yet.
Result<std::optional<SaleParty>> pricing_customer(Connection& connection, const Bootstrap& bootstrap,
                                                  const std::optional<std::string>& customer);

// The outlet's approval policy and the approvals sent with a request; cart
// pricing names what the cart's discounts need.
ApprovalContext build_approval_context(const Bootstrap& bootstrap, std::span<const Approval> approvals);
std::vector<Approval> approvals_used(const ApprovalContext& context);

// The points and what they are worth at the profile's precision.
Result<RedeemedLoyalty> redeem_loyalty(const LoyaltyRedemption& redemption,
                                       const std::optional<LoyaltySnapshot>& snapshot, const SaleCustomer& customer,
                                       const Bootstrap& bootstrap, const Decimal& bill_total, Instant now);

// The credit check of a sale on account, as its audit event records it.
struct OnAccountOutcome {
  std::string customer{};  // the credit key
  std::optional<std::string> limit{};
  std::optional<std::string> available_before{};
  std::optional<std::string> as_of{};
  bool balance_unknown = false;
};

Result<OnAccountOutcome> check_on_account(Connection& connection, const Bootstrap& bootstrap,
                                          const std::optional<std::string>& customer, const Decimal& amount,
                                          const Decimal& amount_due, Instant now, ApprovalContext& context);

// The prefix and the next "invoice_seq" at least six digits wide; sales and
// returns share the counter.
Result<std::string> next_offline_number(Connection& connection, const DeviceProfile& device);

// The caller's data (null values dropped) and each extender's, by app name.
Result<std::map<std::string, JsonValue, std::less<>>> invoice_extensions(
    Connection& connection, std::span<const std::shared_ptr<const InvoiceExtender>> extenders,
    const std::map<std::string, JsonValue, std::less<>>& extension_data, const NewSalesInvoice& invoice);

// Queues a recorded sale or return for the back office as its "Sales
// Invoice" "submit" event with its label, waiting on `depends_on`, and on the
// hub keeps the branch's copy; gives the event id. The payload comes as its
// canonical text.
Result<std::string> queue_invoice_event(Connection& connection, const DeviceProfile& device, const Bootstrap& bootstrap,
                                        const NewSalesInvoice& invoice, std::string_view payload_json,
                                        const std::optional<std::string>& depends_on, Instant now);

// "{number} · Sale · {rounded total}", "Return" for a return.
std::string sale_event_label(const NewSalesInvoice& invoice, const CurrencyRules& rules);

}  // namespace pos
