#pragma once

// The bill screen's view of an order's bill as the quote command answers it:
// its parts with their lines and priced quotes, the split in force, the
// payment state, the tills' reservations and the House Account use so far.
// Amounts and quantities are decimal texts as the bill service formats them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/records/bills/bill_request.hpp"
#include "restaurant-core/src/records/credit/credit_inputs.hpp"

namespace restaurant {

// One line shared between parts: this part's share of `count`.
struct LineShareView {
  std::uint32_t index = 0;
  std::uint32_t count = 0;
};

struct BillLineView {
  std::string line_id;
  std::string item_code;
  std::string item_name;
  std::string qty;
  std::string rate;
  std::string amount;
  std::optional<LineShareView> share;
};

struct QuoteLineView {
  std::string key;
  std::string qty;
  std::string rate;
  std::string amount;
  std::string net_amount;
  std::string tax_amount;
};

struct ServiceChargeView {
  std::string amount;
  std::string percent;
  std::string mode;
  bool taxable = false;
};

struct BillTaxRowView {
  std::string account_head;
  std::string description;
  std::optional<std::string> description_ar;
  std::string rate;
  bool inclusive = false;
  bool service_charge = false;  // the row charged on the service charge
  std::string taxable;
  std::string amount;
};

struct QuoteTotalsView {
  std::string total_qty;
  std::string total;
  std::string net_total;
  std::vector<BillTaxRowView> taxes;
  std::string total_taxes;
  std::string grand_total;
  std::string rounding_adjustment;
  std::string rounded_total;
};

struct PartQuoteView {
  std::vector<QuoteLineView> lines;
  std::string items_total;
  std::optional<ServiceChargeView> service_charge;
  std::optional<std::string> tip;
  QuoteTotalsView totals;
  std::string payable;
};

struct BillPartView {
  std::string id;  // "bill-{}", "seat-{}" or "part-{}"
  std::optional<std::uint32_t> seat;
  std::vector<BillLineView> lines;
  PartQuoteView quote;
  bool paid = false;
  std::optional<std::string> invoice_local_id;
};

struct BillHoldView {
  std::string part_id;
  std::string device_name;
  std::optional<std::string> cashier_name;
  bool mine = false;  // held by this till
  std::optional<std::string> until;
};

struct BillView {
  std::string order_local_id;
  SplitRequest split;
  bool locked = false;
  std::vector<BillPartView> parts;
  std::optional<std::vector<std::string>> equal_amounts;
  std::vector<std::string> paid_parts;
  std::string total;
  std::string paid;
  std::string due;
  std::map<std::string, std::string> share_errors;
  std::vector<BillHoldView> holds;
  std::optional<CreditSoFar> credit_so_far;
};

// The view as compact JSON text, written in one pass: keys in the order the
// screen reads them ("orderLocalId" ... "holds"), optional values null,
// except "creditSoFar", which is left out without House Account use.
std::string bill_view_text(const BillView& bill);

}  // namespace restaurant
