#pragma once

// A settled bill part as the restaurant records it with its sales invoice:
// the settlement handed to the settle hook, the restaurant invoice extension
// it is written as (and read back from on the outlet hub), and its effect on
// the order's bill progress and the order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// One paid share of a shared line.
struct ShareRef {
  std::string line_id;
  std::uint32_t share_no = 0;

  bool operator==(const ShareRef&) const = default;
};

// One order line as a bill saw it.
struct CopyLine {
  std::string line_id;
  std::string item_code;
  pos::Decimal qty;
  pos::Decimal amount;

  bool operator==(const CopyLine&) const = default;
};

// The object {"line_id", "item_code", "qty", "amount"} (decimals as texts,
// or numbers) or the array of the four values; unknown keys skipped.
pos::JsonResult<CopyLine> read_copy_line(const pos::JsonValue& value);
// The array of CopyLine objects, decimals as their plain text, keys sorted.
pos::JsonValue copy_lines_value(const std::vector<CopyLine>& lines);

// The service-charge item of a bill and its percentage text.
struct ServiceRow {
  std::string item_code;
  std::string percent;

  bool operator==(const ServiceRow&) const = default;
};

// What the settle flow hands the settle hook just before the core records
// the bill's invoice.
struct PendingSettlement {
  std::string order_local_id;
  std::string part_id;
  std::vector<std::string> equal_parts;  // equal-split parts this invoice also settles
  std::vector<ShareRef> shares;
  std::optional<std::vector<CopyLine>> copy_lines;  // the bill came from this till's own copy
  std::optional<ServiceRow> service_row;
  // The House Account print data in its stored JSON form.
  std::optional<pos::JsonValue> credit;
  pos::JsonValue request;    // the bill request in force
  pos::JsonValue extension;  // settlement_extension_base and the flow's own members
  pos::Decimal amount;
  pos::Decimal earlier_amount;  // equal shares paid before this invoice
  bool settles_order = false;
};

// A settlement applied to the bill progress and the order.
struct Settlement {
  std::string invoice_local_id;
  PendingSettlement pending;
  pos::Decimal payable;  // what the invoice charges
};

// The extension's top-level members; the optional ones only when given.
pos::JsonValue settlement_extension_base(std::string_view order_local_id, bool settles_order,
                                         const std::vector<ShareRef>& shares, const std::optional<std::string>& table,
                                         std::int64_t covers, const std::optional<std::string>& waiter,
                                         const std::vector<std::string>& line_ids);

// The "bill" member the settle hook adds: the settlement's facts with the
// invoice's payable and receipt number.
pos::JsonValue settlement_bill_value(const Settlement& settlement, std::string_view receipt_no);

// The member as a trimmed, non-empty text; validation "bill.{key} is missing".
Result<std::string> bill_text_field(const pos::JsonValue& object, std::string_view key);
// An object with a text "line_id" and an integer "share_no" within u32.
std::optional<ShareRef> share_ref_from_json(const pos::JsonValue& value);
// The bill's "receipt_no" when a non-empty text.
std::optional<std::string> bill_receipt_no(const pos::JsonValue& extension);

// None when the extension carries no "bill" object.
Result<std::optional<Settlement>> read_relayed_settlement(std::string_view invoice_local_id,
                                                          const pos::JsonValue& extension);

// The order a settlement changed, as its record with amounts at `precision`
// places: what the settle flow shows once the sale is committed, without
// reading the order back.
struct SettledOrder {
  std::uint32_t precision = 0;
  std::optional<OrderRecord> record;
};

// Inside the caller's transaction: false when the invoice was applied to the
// bill progress before, and then nothing is written. With `shown`, the order
// it saved is given there as a record (none without an order row, or when
// the record cannot be made).
Result<bool> apply_settlement(pos::Connection& connection, const Settlement& settlement, pos::Instant now,
                              SettledOrder* shown = nullptr);

}  // namespace restaurant
