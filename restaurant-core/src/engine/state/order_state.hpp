#pragma once

// The engine state of one order as kept in `rest_order.state_json`: its records,
// the one text form they are written in, and the strict reader of that form.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace pos {
class Row;
}

namespace restaurant {

struct OrderRecord;

struct Modifier {
  std::string group;
  std::string option;
  std::optional<std::string> name;
  pos::Decimal price_delta;
  std::optional<std::string> item_code;
  pos::Decimal qty;

  bool operator==(const Modifier&) const = default;
};

struct Line {
  std::string line_id;
  std::string item_code;
  std::optional<std::string> item_name;
  pos::Decimal qty;
  std::optional<std::string> uom;
  pos::Decimal rate;
  std::vector<Modifier> modifiers;
  std::optional<std::string> notes;
  std::optional<std::int64_t> seat;
  std::optional<std::string> course;
  std::optional<std::string> station;
  std::optional<std::string> source;
  std::string status;
  std::optional<std::string> kot;
  std::optional<std::int64_t> kot_no;
  bool refired = false;
  std::optional<std::string> sent_at;
  std::optional<std::string> ready_at;
  std::optional<std::string> served_at;
  std::optional<std::string> void_reason;
  std::optional<std::string> voided_by;
  std::optional<std::string> approved_by;
  std::optional<std::string> voided_at;
  std::uint32_t share_count = 0;
  std::vector<pos::Decimal> share_qtys;
  // Share number to the sales invoice that paid it.
  std::map<std::uint32_t, std::string> paid_shares;

  bool operator==(const Line&) const = default;
};

// A kitchen order ticket.
struct Kot {
  std::string local_id;
  std::optional<std::string> station;
  std::vector<std::string> line_ids;
  std::string status;
  bool rush = false;
  bool refire = false;
  std::optional<std::string> printed_no;
  std::optional<std::string> printed_at;
  std::int64_t print_count = 0;
  std::optional<std::string> fired_at;
  std::optional<std::string> bumped_at;
  std::optional<std::int64_t> kot_no;

  bool operator==(const Kot&) const = default;
};

// The statuses of an order still in play: not closed, void or merged away.
inline constexpr std::array<std::string_view, 4> kLiveOrderStatuses = {"draft", "open", "billed", "paid"};

bool is_live_order_status(std::string_view status);

struct OrderState {
  std::string local_id;
  std::optional<std::string> outlet;
  std::optional<std::string> device;
  std::string status;
  std::string source;
  std::string order_type;
  std::optional<std::string> order_number;
  std::optional<std::string> table;
  std::optional<std::int64_t> table_seq;
  std::optional<std::string> table_order_label;
  std::int64_t covers = 0;
  std::optional<std::string> customer;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> waiter;
  std::optional<std::string> notes;
  std::optional<std::string> opened_at;
  std::optional<std::string> billed_at;
  std::optional<std::string> paid_at;
  std::optional<std::string> closed_at;
  std::optional<std::string> void_reason;
  std::optional<std::string> voided_by;
  std::optional<std::string> merged_into;
  bool prepaid = false;
  std::optional<std::string> delivery_address;
  std::optional<std::string> delivery_address_text;
  std::optional<std::string> delivery_driver;
  std::optional<std::string> delivery_driver_name;
  std::optional<std::string> delivery_status;
  std::optional<std::string> delivery_assigned_at;
  std::optional<std::string> out_for_delivery_at;
  std::optional<std::string> delivered_at;
  std::optional<std::string> returned_at;
  std::optional<std::string> source_platform;
  std::optional<std::string> external_order_id;
  std::optional<std::string> qr_request;
  bool invoiced = false;
  pos::Decimal invoiced_total;
  std::optional<std::string> sales_invoice;
  std::vector<std::string> settled_invoices;
  std::vector<Line> lines;
  std::vector<std::string> removed;
  std::vector<Kot> kots;

  // The stored text: compact, every key in declaration order, absent values
  // null, decimals as strings keeping their scale.
  std::string to_json() const;
  // The strict reader of that text; errors carry their position.
  static pos::JsonResult<OrderState> from_json(std::string_view text);
  // The working state of a received order record; the first unreadable
  // decimal text fails it with internal "restaurant_order: invalid {} {}".
  static Result<OrderState> from_record(const OrderRecord& record, const std::optional<std::string>& outlet);

  bool operator==(const OrderState&) const = default;
};

// Value readers of the stored form: objects only.
pos::JsonResult<OrderState> read_order_state(const pos::JsonValue& value);
pos::JsonResult<Line> read_line(const pos::JsonValue& value);
pos::JsonResult<Kot> read_kot(const pos::JsonValue& value);
pos::JsonResult<Modifier> read_modifier(const pos::JsonValue& value);
// A decimal of the stored form: a string (plain, else exponent form) or a
// number (an integer exactly, any other through its shortest text).
pos::JsonResult<pos::Decimal> read_state_decimal(const pos::JsonValue& value);

// The trimmed text as a decimal (places past 28 rounded); otherwise internal
// "restaurant_order: invalid {label} {text as a JSON string}".
Result<pos::Decimal> parse_order_decimal(std::string_view text, std::string_view label);

// One `rest_order` row as read: its five columns, in their column order.
struct OrderRow {
  std::string state_json;
  std::string sync_state;
  std::optional<std::string> sync_error;
  std::optional<std::string> erp_name;
  std::string modified;

  // By position; a NULL or non-text value where text belongs throws SqliteError.
  static OrderRow from_row(const pos::Row& row);
};

// An order as loaded: its state with the row's sync columns beside it.
struct StoredOrder {
  OrderState state;
  std::string sync_state;
  std::optional<std::string> sync_error;
  std::optional<std::string> erp_name;
  std::string modified;

  // Unreadable state text fails with internal "serialization error: {}".
  // `to_change`: the caller saves a changed state, so a kept one is taken
  // rather than copied and a parsed one is not kept (`take_order_state`).
  static Result<StoredOrder> from_row(OrderRow row, bool to_change = false);

  bool operator==(const StoredOrder&) const = default;
};

}  // namespace restaurant
