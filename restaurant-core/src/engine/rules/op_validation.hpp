#pragma once

// The operations of an order update, the new item lines and modifiers they
// and a create carry, and the order's header fields, validated field by field
// into typed values. The first bad field fails the whole event.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// The order types and the sources of orders and their lines.
inline constexpr std::array<std::string_view, 4> kOrderTypes = {"dine_in", "takeaway", "delivery", "quick_sale"};
inline constexpr std::array<std::string_view, 4> kOrderSources = {"pos", "waiter", "qr", "online"};

struct ModifierInput {
  std::string group;
  std::string option;
  std::optional<std::string> name;
  std::optional<std::string> item_code;
  pos::Decimal qty;          // above 0; 1 when not sent
  pos::Decimal price_delta;  // either sign; 0 when not sent

  bool operator==(const ModifierInput&) const = default;
};

// A new order line; new lines always start with status "new".
struct ItemLineInput {
  std::string line_id;
  std::string item_code;
  std::optional<std::string> item_name;
  std::optional<std::string> uom;
  pos::Decimal qty;   // above 0
  pos::Decimal rate;  // 0 or more
  std::vector<ModifierInput> modifiers;
  std::optional<std::string> notes;
  std::optional<std::int64_t> seat;  // 1..999
  std::optional<std::string> course;
  std::optional<std::string> station;
  std::optional<std::string> source;  // pos, waiter, qr or online

  bool operator==(const ItemLineInput&) const = default;
};

enum class HeaderKind : std::uint8_t {
  order_number,
  order_type,
  table,
  covers,
  customer,
  customer_name,
  customer_phone,
  waiter,
  notes,
  source_platform,
};

// One header field to set; a none value clears it.
struct HeaderField {
  HeaderKind kind;
  std::optional<std::string> text;     // every kind but covers
  std::optional<std::int64_t> covers;  // kind covers: 0..9999

  bool operator==(const HeaderField&) const = default;
};

struct AddOp {
  ItemLineInput line;
  bool operator==(const AddOp&) const = default;
};
struct RemoveOp {
  std::string line_id;
  bool operator==(const RemoveOp&) const = default;
};
struct QtyOp {
  std::string line_id;
  pos::Decimal qty;  // above 0
  bool operator==(const QtyOp&) const = default;
};
struct NotesOp {
  std::string line_id;
  std::optional<std::string> notes;
  bool operator==(const NotesOp&) const = default;
};
struct ModifiersOp {
  std::string line_id;
  std::vector<ModifierInput> modifiers;
  bool operator==(const ModifiersOp&) const = default;
};
struct SeatOp {
  std::string line_id;
  std::optional<std::int64_t> seat;
  bool operator==(const SeatOp&) const = default;
};
struct CourseOp {
  std::string line_id;
  std::optional<std::string> course;
  bool operator==(const CourseOp&) const = default;
};
// Lines moved to accepted, preparing, ready or served.
struct StatusOp {
  std::vector<std::string> line_ids;
  std::string status;
  std::optional<std::string> at;
  bool operator==(const StatusOp&) const = default;
};
struct HeaderOp {
  std::vector<HeaderField> fields;  // at least one, in the fixed kind order
  bool operator==(const HeaderOp&) const = default;
};
struct ConfirmOp {
  bool operator==(const ConfirmOp&) const = default;
};
struct BillOp {
  std::optional<std::string> at;
  bool operator==(const BillOp&) const = default;
};
struct ReopenOp {
  bool operator==(const ReopenOp&) const = default;
};
enum class KotAction : std::uint8_t { printed, bump, recall, rush };
// kot_printed, kot_bump, kot_recall and kot_rush.
struct KotOp {
  std::string kot;
  std::optional<std::string> at;
  KotAction action;
  bool rush = false;  // read for rush only
  bool operator==(const KotOp&) const = default;
};
struct SplitOp {
  std::string line_id;
  std::int64_t shares = 1;  // 1..20
  bool operator==(const SplitOp&) const = default;
};
// The outer none leaves a field as it is; an inner none clears it.
struct DeliveryAddressOp {
  std::optional<std::optional<std::string>> address;
  std::optional<std::optional<std::string>> address_text;
  bool operator==(const DeliveryAddressOp&) const = default;
};
struct DeliveryDriverOp {
  std::optional<std::string> driver;  // none takes the driver off
  std::optional<std::string> at;
  bool operator==(const DeliveryDriverOp&) const = default;
};
struct DeliveryStatusOp {
  std::string status;  // assigned, out_for_delivery, delivered or returned
  std::optional<std::string> driver;
  std::optional<std::string> at;
  bool operator==(const DeliveryStatusOp&) const = default;
};
struct PriceOp {
  std::string line_id;
  pos::Decimal rate;  // 0 or more
  std::optional<std::string> approved_by;
  bool operator==(const PriceOp&) const = default;
};

using OrderOp =
    std::variant<AddOp, RemoveOp, QtyOp, NotesOp, ModifiersOp, SeatOp, CourseOp, StatusOp, HeaderOp, ConfirmOp, BillOp,
                 ReopenOp, KotOp, SplitOp, DeliveryAddressOp, DeliveryDriverOp, DeliveryStatusOp, PriceOp>;

// The op at `index` of an update's ops, labelled "ops[{index}]".
EngineResult<OrderOp> validate_order_op(const pos::JsonValue& op, std::size_t index);

// A new line labelled `label` ("items[0]", "ops[2].line").
EngineResult<ItemLineInput> validate_item_line(const pos::JsonValue* value, std::string_view label);

// The "modifiers" member (nullptr when absent); empty when absent or null.
EngineResult<std::vector<ModifierInput>> validate_modifiers(const pos::JsonValue* value, std::string_view label);

// The member's key of a header kind ("order_number", ..., "source_platform").
std::string_view header_key(HeaderKind kind);

// The header member of `kind` in `object` (an op or a create's payload),
// labelled "{prefix}.{key}"; every field is optional at this level.
EngineResult<HeaderField> validate_header_field(const pos::JsonValue& object, HeaderKind kind, std::string_view prefix);

}  // namespace restaurant
