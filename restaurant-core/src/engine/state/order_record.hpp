#pragma once

// The order record: the form in which an order leaves the engine and comes back
// (back-office documents, command answers, kitchen print jobs), its text and
// value writers, its reader, and its making from an order state.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"

namespace restaurant {

// Amounts are held as the texts they were read or written as, never parsed
// here; flags are integers as the back office sends them.

struct LineModifierRecord {
  std::string group;
  std::string option;
  std::optional<std::string> name;
  std::string price_delta = "0";
  std::optional<std::string> item_code;
  std::string qty = "1";

  bool operator==(const LineModifierRecord&) const = default;
};

struct LineShareRecord {
  std::uint32_t share_no = 0;
  std::string qty;
  std::optional<std::string> sales_invoice;

  bool operator==(const LineShareRecord&) const = default;
};

struct DeliveryRecord {
  std::optional<std::string> address;
  std::optional<std::string> address_text;
  std::optional<std::string> driver;
  std::optional<std::string> driver_name;
  std::optional<std::string> status;
  std::optional<std::string> assigned_at;
  std::optional<std::string> out_for_delivery_at;
  std::optional<std::string> delivered_at;
  std::optional<std::string> returned_at;

  bool operator==(const DeliveryRecord&) const = default;
};

struct OrderLineRecord {
  std::string line_id;
  std::string item_code;
  std::optional<std::string> item_name;
  std::string qty;
  std::optional<std::string> uom;
  std::string rate;
  std::string amount = "0";
  std::vector<LineModifierRecord> modifiers;
  std::optional<std::string> notes;
  std::optional<std::int64_t> seat;
  std::optional<std::string> course;
  std::optional<std::string> station;
  std::string status;
  std::optional<std::string> kot;
  std::optional<std::int64_t> kot_no;
  std::int64_t refired = 0;
  std::optional<std::string> sent_at;
  std::optional<std::string> ready_at;
  std::optional<std::string> served_at;
  std::optional<std::string> voided_at;
  std::optional<std::string> void_reason;
  std::optional<std::string> voided_by;
  std::optional<std::string> approved_by;
  std::optional<std::string> source;
  std::uint32_t share_count = 0;
  std::vector<LineShareRecord> shares;

  bool operator==(const OrderLineRecord&) const = default;
};

// A kitchen order ticket.
struct KotRecord {
  std::string local_id;
  std::optional<std::string> station;
  std::int64_t kot_no = 0;  // 0 when it has none
  std::optional<std::string> printed_no;
  std::string status;
  std::int64_t rush = 0;
  std::int64_t refire = 0;
  std::optional<std::string> fired_at;
  std::optional<std::string> bumped_at;
  std::optional<std::string> printed_at;
  std::int64_t print_count = 0;

  // Every key, keys in ascending byte order; cannot fail for a record.
  pos::JsonResult<pos::JsonValue> to_value() const;
  // Object or positional array; see read_order_record.
  static pos::JsonResult<KotRecord> deserialize(const pos::JsonValue& value);

  bool operator==(const KotRecord&) const = default;
};

struct OrderRecord {
  std::string name;
  std::string local_id;
  std::string status;
  std::string source;
  std::string order_type;
  std::optional<std::string> order_number;
  std::optional<std::string> table;
  std::int64_t covers = 0;
  std::optional<std::int64_t> table_seq;
  std::optional<std::string> table_order_label;
  std::optional<std::string> customer;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> waiter;
  std::optional<std::string> notes;
  std::optional<std::string> opened_at;
  std::optional<std::string> billed_at;
  std::optional<std::string> paid_at;
  std::optional<std::string> closed_at;
  std::string subtotal = "0";
  std::string invoiced_total = "0";
  std::optional<std::string> sales_invoice;
  std::optional<std::string> merged_into;
  std::optional<std::string> device;
  std::int64_t prepaid = 0;
  std::optional<std::string> source_platform;
  std::optional<std::string> external_order_id;
  std::optional<std::string> qr_request;
  std::optional<std::string> void_reason;
  std::optional<std::string> voided_by;
  std::vector<std::string> removed_line_ids;
  std::optional<DeliveryRecord> delivery;
  std::vector<OrderLineRecord> lines;
  std::vector<KotRecord> kots;
  std::string modified;

  // Compact text, every key of every record in declaration order, absent
  // values null.
  std::string serialize() const;
  // Every key, keys in ascending byte order at every level; cannot fail for a
  // record.
  pos::JsonResult<pos::JsonValue> to_value() const;
  static pos::JsonResult<OrderRecord> deserialize(const pos::JsonValue& value);

  bool operator==(const OrderRecord&) const = default;
};

// Append `"order":{record}` / `"kots":[tickets]` to an object being written,
// after a comma unless the entry opens the object.
void serialize_order_entry(std::string& out, const OrderRecord& record);
void serialize_kots_entry(std::string& out, std::span<const KotRecord> kots);
// Appends the compact text of record.to_value(), written straight.
void append_order_record_in_key_order(const OrderRecord& record, std::string& out);

// The readers of every record. An object's members are visited in ascending
// byte order of their keys, a repeated key is refused and unknown keys are
// skipped; a positional array gives the values in declaration order, missing
// trailing values taking their defaults. Records nested in a record are read
// the same way.
pos::JsonResult<OrderRecord> read_order_record(const pos::JsonValue& value);
pos::JsonResult<OrderLineRecord> read_order_line_record(const pos::JsonValue& value);
pos::JsonResult<LineModifierRecord> read_line_modifier_record(const pos::JsonValue& value);
pos::JsonResult<LineShareRecord> read_line_share_record(const pos::JsonValue& value);
pos::JsonResult<DeliveryRecord> read_delivery_record(const pos::JsonValue& value);
pos::JsonResult<KotRecord> read_kot_record(const pos::JsonValue& value);

// The record of a stored order: `name` is the back-office name or, while
// there is none, the local id; `subtotal`, `invoiced_total` and line `rate`
// and `amount` are rounded ties-to-even to `precision` places, quantities and
// modifier amounts written without trailing zeros. An amount out of the
// decimal's range fails with validation "amount out of range: order {} line
// {}", never counted as zero.
Result<OrderRecord> order_record_from_state(const OrderState& state, const std::optional<std::string>& name,
                                            std::string modified, std::uint32_t precision);

// The state's decimals held in the texts its record writes them in, so that a
// copy read back from the record (a terminal's copy of the hub's order) is the
// same text: `invoiced_total` and line rates at `precision` places,
// quantities and modifier amounts without trailing zeros. Only the scale
// changes: a rate with more places than `precision` keeps them, normalised.
void hold_in_record_forms(OrderState& state, std::uint32_t precision);

}  // namespace restaurant
