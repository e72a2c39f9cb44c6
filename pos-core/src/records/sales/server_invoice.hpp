#pragma once

// A sales invoice fetched from the back office or the hub, to return goods
// against or to cancel, with this branch's unsynced returns added to it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

struct ServerInvoiceItem {
  std::int64_t idx = 0;  // the line number returns refer to
  std::optional<std::string> row_name;
  std::string item_code;
  std::string item_name;
  std::optional<std::string> item_name_ar;
  Decimal qty;
  std::string uom;
  std::optional<Decimal> conversion_factor;
  std::optional<Decimal> price_list_rate;
  std::optional<Decimal> discount_percentage;
  Decimal rate;
  Decimal amount;
  std::optional<std::string> item_tax_template;
  Decimal returned_qty;
  std::optional<Decimal> returnable_qty;
  bool is_free_item = false;
  std::optional<std::string> batch_no;
  std::optional<std::string> expiry_date;

  bool operator==(const ServerInvoiceItem&) const = default;
};

struct ServerPayment {
  std::string mode_of_payment;
  Decimal amount;

  bool operator==(const ServerPayment&) const = default;
};

// A sales invoice as the back office (or the branch hub) holds it, fetched to
// return goods against it or to cancel a credit bill of another till.
struct ServerInvoice {
  std::string name;
  std::optional<std::string> tovira_local_id;
  std::optional<std::string> tovira_offline_number;
  std::string customer;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_local_id;
  std::string posting_date;
  std::string currency;
  Decimal grand_total;
  std::optional<std::string> pos_profile;
  std::optional<std::string> taxes_and_charges;
  Decimal loyalty_amount;
  std::vector<ServerInvoiceItem> items;
  std::vector<ServerPayment> payments;
  bool branch_only = false;  // known only to the branch hub so far
  std::optional<Decimal> on_account;
  std::optional<Decimal> credited;

  bool operator==(const ServerInvoice&) const = default;
};

inline constexpr std::size_t kMaxServerInvoiceRows = 1000;  // lines, and payment rows

// Required: `name`, each line's `item_code`, each payment's `mode_of_payment`.
JsonResult<ServerInvoice> read_server_invoice(const JsonValue& value);

// Every key, in ascending byte order at every level; decimals as strings of
// their held text, absent values as null.
JsonValue server_invoice_json(const ServerInvoice& invoice);

// What is returned of a line: the back office's count without its sign plus
// this branch's returns of the line it has not seen yet. A validation error
// when the sum is out of range.
Result<Decimal> returned_with_branch(const Decimal& server_returned, const Decimal& unsynced_returns);

// Counts returns this branch recorded that the back office has not (by line
// number): `returned_qty` grows by them, `returnable_qty` is what is left of
// `qty` (never below 0); both without trailing zeros.
Result<void> add_branch_returns(ServerInvoice& invoice, const std::map<std::int64_t, Decimal>& unsynced_returns);

}  // namespace pos
