#pragma once

// The argument records of the administration, house-account, report and
// expense commands and the item prices of an item edit. Each is read from an
// object or from an array in field order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/staff/approval.hpp"
#include "restaurant-core/src/records/inputs/inputs.hpp"
#include "restaurant-core/src/records/menu/item_sizes.hpp"
#include "restaurant-core/src/records/reports/report.hpp"

namespace restaurant {

struct ReceiptInput {
  std::string customer_key;
  std::string mode_of_payment;
  std::string amount;
  std::optional<std::string> reference;
  std::optional<std::string> note;
  std::optional<std::string> client_ref;
  std::vector<std::string> invoices;
  bool advance_confirmed = false;

  bool operator==(const ReceiptInput&) const = default;
};

struct CancelInput {
  std::string bill_key;
  std::string reason;
  std::optional<std::string> refund_mode;
  bool refund_settled = false;
  std::vector<pos::Approval> approvals;
  std::string client_ref;
};

struct AdminTableInput {
  std::optional<std::string> name;
  std::string table_label;
  std::optional<std::int64_t> table_number;
  std::string floor;
  std::optional<std::string> section;
  std::int64_t seats = 0;
  std::optional<bool> active;

  bool operator==(const AdminTableInput&) const = default;
};

// Amounts are decimal texts as sent: a number's literal, a string trimmed;
// none when absent, blank, null or of another type.
struct AdminProviderInput {
  std::optional<std::string> name;
  std::string provider_name;
  std::optional<std::string> provider_name_ar;
  std::optional<std::string> commission_percent;
  std::optional<std::string> commission_type;
  std::optional<std::string> commission_amount;
  std::optional<bool> enabled;

  bool operator==(const AdminProviderInput&) const = default;
};

struct AdminItemPrices {
  std::optional<std::string> default_price;  // key "default"
  std::optional<std::string> dine_in;
  std::optional<std::string> takeaway;
  std::optional<std::string> delivery;
  std::map<std::string, std::optional<std::string>> providers;  // provider name -> price

  bool operator==(const AdminItemPrices&) const = default;
};

struct AdminItemInput {
  std::optional<std::string> item_code;
  std::string item_name;
  std::optional<std::string> item_name_ar;
  std::string item_group;
  std::string uom;
  std::optional<std::string> item_tax_template;
  std::optional<bool> disabled;
  AdminItemPrices prices;
  std::optional<std::vector<SizeInput>> sizes;

  bool operator==(const AdminItemInput&) const = default;
};

struct ItemImageInput {
  std::string item_code;
  std::optional<std::string> file_name;
  std::optional<std::string> data;

  bool operator==(const ItemImageInput&) const = default;
};

using pos::ExpenseInput;

struct SalesReportInput {
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
  std::optional<SalesReportKind> print;  // none prints nothing
};

// A field of amount type: a number's literal, a string trimmed; none for an
// empty string, null or any other type.
std::optional<std::string> json_to_text(const pos::JsonValue& value);

// Each member of an object by its name as written, with json_to_text of its
// value (a provider without price kept); any other value gives no providers.
std::map<std::string, std::optional<std::string>> read_provider_prices(const pos::JsonValue& value);

pos::JsonResult<ReceiptInput> read_receipt_input(const pos::JsonValue& value);
pos::JsonResult<CancelInput> read_cancel_input(const pos::JsonValue& value);
pos::JsonResult<AdminTableInput> read_admin_table_input(const pos::JsonValue& value);
pos::JsonResult<AdminProviderInput> read_admin_provider_input(const pos::JsonValue& value);
// At most five positional elements; a "providers" that is not an object is
// an empty map.
pos::JsonResult<AdminItemPrices> read_admin_item_prices(const pos::JsonValue& value);
pos::JsonResult<AdminItemInput> read_admin_item_input(const pos::JsonValue& value);
pos::JsonResult<ItemImageInput> read_item_image_input(const pos::JsonValue& value);
pos::JsonResult<ExpenseInput> read_expense_input(const pos::JsonValue& value);
pos::JsonResult<SalesReportInput> read_sales_report_input(const pos::JsonValue& value);

}  // namespace restaurant
