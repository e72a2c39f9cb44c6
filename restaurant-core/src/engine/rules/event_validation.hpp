#pragma once

// An order event (its operation and JSON payload) validated as a whole into
// its typed input, defaults applied. Reads nothing but the payload.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/rules/op_validation.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

struct CreateInput {
  std::string local_id;
  std::optional<std::string> order_number;
  std::string order_type = "dine_in";  // dine_in, takeaway, delivery or quick_sale
  std::optional<std::string> table;
  std::optional<std::int64_t> covers;
  std::optional<std::string> customer;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> waiter;
  std::optional<std::string> notes;
  std::optional<std::string> outlet;
  std::string source = "pos";  // pos, waiter, qr or online
  std::optional<std::string> opened_at;
  bool needs_confirmation = false;
  bool prepaid = false;
  std::optional<std::string> delivery_address;
  std::optional<std::string> delivery_address_text;
  std::optional<std::string> source_platform;
  std::optional<std::string> external_order_id;
  std::vector<ItemLineInput> items;
  std::optional<std::int64_t> table_seq;  // 1..702
  std::optional<std::string> qr_request;

  bool operator==(const CreateInput&) const = default;
};

struct UpdateInput {
  std::string local_id;
  std::vector<OrderOp> ops;  // 1..200, in the order sent

  bool operator==(const UpdateInput&) const = default;
};

// One kitchen ticket of a fire.
struct KotInput {
  std::optional<std::string> local_id;
  std::optional<std::string> station;
  std::vector<std::string> line_ids;  // 1..500, none twice
  std::optional<std::string> printed_no;
  bool rush = false;
  bool refire = false;
  std::optional<std::string> printed_at;

  bool operator==(const KotInput&) const = default;
};

// At most one of `kots` and `line_ids`; neither leaves the choice of lines to
// the firing rules.
struct FireInput {
  std::string local_id;
  std::optional<std::vector<KotInput>> kots;
  std::optional<std::vector<std::string>> line_ids;
  std::optional<std::string> fired_at;

  bool operator==(const FireInput&) const = default;
};

struct VoidInput {
  std::string local_id;
  std::optional<std::vector<std::string>> line_ids;
  std::string reason;
  std::optional<std::string> voided_by;
  std::optional<std::string> approved_by;
  std::optional<std::string> at;

  bool operator==(const VoidInput&) const = default;
};

// A new table (with its sequence and waiter), only a new waiter, or a merge of
// the order, or of some of its lines, into another order.
struct TransferInput {
  std::string local_id;
  std::optional<std::string> table;
  std::optional<std::int64_t> table_seq;
  std::optional<std::string> waiter;
  std::optional<std::string> merge_into;
  std::optional<std::vector<std::string>> line_ids;

  bool operator==(const TransferInput&) const = default;
};

struct CloseInput {
  std::string local_id;
  std::vector<std::string> settled_by;  // at most 50
  std::optional<std::string> at;

  bool operator==(const CloseInput&) const = default;
};

using OrderEventInput = std::variant<CreateInput, UpdateInput, FireInput, VoidInput, TransferInput, CloseInput>;

// `operation` is exactly one of create, update, fire, void, transfer, close.
EngineResult<OrderEventInput> validate_order_event(std::string_view operation, const pos::JsonValue& payload);

}  // namespace restaurant
