#pragma once

// How a bill is asked for: the order, how it is split into parts, the
// service charge and the tips (`BillRequest`, `SplitRequest`), and the input
// of settling one part (`SettleInput`). Plain data with a fixed JSON form.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/staff/approval.hpp"
#include "restaurant-core/src/records/credit/credit_inputs.hpp"
#include "restaurant-core/src/records/inputs/inputs.hpp"

namespace restaurant {

// A split never makes more parts than this: a guest table never needs more,
// and a larger count would have the till build that many parts.
inline constexpr std::uint32_t kMaxSplitParts = 100;
// The most entries any map or list of a bill request or settle input holds.
inline constexpr std::size_t kMaxBillEntries = 1000;

struct SplitNone {
  bool operator==(const SplitNone&) const = default;
};
struct SplitEqual {
  std::uint32_t parts = 0;
  bool operator==(const SplitEqual&) const = default;
};
struct SplitItem {
  std::uint32_t bills = 0;
  std::map<std::string, std::int64_t> assign;  // line id -> bill index from 0
  ShareMap shares;
  bool operator==(const SplitItem&) const = default;
};
struct SplitSeat {
  ShareMap shares;
  bool operator==(const SplitSeat&) const = default;
};

// Tagged by "mode" ("none", "equal", "item", "seat") inside the same object.
using SplitRequest = std::variant<SplitNone, SplitEqual, SplitItem, SplitSeat>;

struct BillRequest {
  std::string order_local_id;
  SplitRequest split;
  bool service_charge = false;
  std::map<std::string, std::string> tips;  // part id ("all" on an equal split) -> decimal text

  bool operator==(const BillRequest&) const = default;
};

struct SettleInput {
  BillRequest request;
  std::string part_id;
  std::vector<PaymentLine> payments;
  std::optional<std::string> tendered;
  bool print_receipt = false;
  bool complete_for_provider = false;
  std::optional<CreditTender> credit;
  std::vector<pos::Approval> approvals;
};

// An object whose "mode" names the kind, its fields beside it, or an array
// of the mode and then the kind's fields. "parts" and "bills" are at most
// kMaxSplitParts; maps and share lists at most kMaxBillEntries entries.
pos::JsonResult<SplitRequest> read_split_request(const pos::JsonValue& value);

// An object ("orderLocalId", "split", "serviceCharge", "tips"; other keys
// skipped) or an array of two to four values in that order.
pos::JsonResult<BillRequest> read_bill_request(const pos::JsonValue& value);

// An object or an array of the eight fields: "request", "partId", "payments"
// (required), "tendered", "printReceipt", "completeForProvider", "credit",
// "approvals".
pos::JsonResult<SettleInput> read_settle_input(const pos::JsonValue& value);

// The split as an object, its "mode" first and the kind's fields after it.
pos::JsonValue split_request_json(const SplitRequest& split);

// The request as an object in field order, the split's "mode" first and its
// fields after it; "serviceCharge" and "tips" always written.
pos::JsonValue bill_request_json(const BillRequest& request);

// For a stored request where only its JSON is at hand: true exactly when
// "split" is an object whose "mode" is the string "equal".
bool is_equal_split(const pos::JsonValue& stored);

}  // namespace restaurant
