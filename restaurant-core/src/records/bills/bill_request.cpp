/*
 * Reads bill requests, splits and settle inputs from parsed JSON into plain structs, and writes
 * requests and splits back. A settle input contains a bill request, which contains a split: the
 * split's mode is found first, then what stands beside it is gathered into a fresh value and read
 * as that mode's fields. Maps and lists are checked against a cap before their entries are read,
 * and the first error ends the read. A mode's position in one table ties together its name, the
 * reader's switch and the variant's alternatives.
 */
#include "restaurant-core/src/records/bills/bill_request.hpp"

#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bounded_list.hpp"

namespace restaurant {

namespace {

using pos::JsonError;
using pos::JsonResult;
using pos::JsonValue;

// The order must match the alternatives of `SplitRequest` and the cases in `read_split_fields`:
// writing looks the name up by `split.index()`, and reading turns the name into this same
// position. "item" is 2 both ways; moving an entry here alone would pair names with the wrong
// kinds.
constexpr std::array<std::string_view, 4> kSplitModes{"none", "equal", "item", "seat"};

// Refuses a map or list of more than kMaxBillEntries entries before any of
// them is read.
JsonResult<void> check_entries(const JsonValue& value) {
  if (!value.is_object()) return pos::check_list_length(value, kMaxBillEntries, "entries");
  // Members are counted as sent, repeated keys included: 1001 entries under one key are refused,
  // although they would leave a single map entry.
  if (value.members().size() <= kMaxBillEntries) return {};
  return std::unexpected(pos::json_error_at(
      value, fmt::format("invalid length {}, expected at most {} entries", value.members().size(), kMaxBillEntries)));
}

// "parts" or "bills": an unsigned 32-bit integer of at most kMaxSplitParts.
auto part_count_reader(std::string_view what) {
  // The lambda holds a view of `what`, so that text must outlive the reader; the string literals
  // passed below do.
  return [what](const JsonValue& value) -> JsonResult<std::uint32_t> {
    TRY_ASSIGN(const std::uint32_t count, pos::read_integer<std::uint32_t>(value));
    // 100 is read and 101 is refused; 0 is read as 0.
    if (count > kMaxSplitParts) {
      return std::unexpected(pos::invalid_value(value, fmt::format("at most {} {}", kMaxSplitParts, what)));
    }
    return count;
  };
}

// An object of entries read by `read`; a later entry of the same key wins.
template <class T, class Reader>
JsonResult<std::map<std::string, T>> read_bounded_map(const JsonValue& value, Reader read) {
  // Has to be asked separately, because `check_entries` also accepts lists.
  if (!value.is_object()) return std::unexpected(pos::invalid_type(value, "a map"));
  TRY(check_entries(value));
  std::map<std::string, T> out;
  for (const auto& [key, member] : value.members()) {
    TRY_ASSIGN(T entry, read(member));
    // `emplace` would keep the first entry of a repeated key instead of the last.
    out.insert_or_assign(key, std::move(entry));
  }
  return out;
}

JsonResult<std::vector<std::int64_t>> read_share_list(const JsonValue& value) {
  TRY(check_entries(value));
  return pos::read_list(value, pos::read_integer<std::int64_t>);
}

// The cap holds at each level: at most 1000 keys, and at most 1000 numbers under each.
JsonResult<ShareMap> read_shares(const JsonValue& value) {
  return read_bounded_map<std::vector<std::int64_t>>(value, read_share_list);
}

JsonResult<std::map<std::string, std::int64_t>> read_assign(const JsonValue& value) {
  return read_bounded_map<std::int64_t>(value, pos::read_integer<std::int64_t>);
}

JsonResult<std::map<std::string, std::string>> read_tips(const JsonValue& value) {
  return read_bounded_map<std::string>(value, pos::read_string);
}

// A sequence of at most kMaxBillEntries, read strictly.
template <class Reader>
auto capped_list(Reader read) {
  // Wraps an entry reader into a list reader that can be handed to `field` or `defaulted`. The
  // length is checked first, so an overlong list is refused before an entry is converted.
  return [read](const JsonValue& value) -> JsonResult<std::vector<pos::detail::read_value_t<Reader>>> {
    TRY(check_entries(value));
    return pos::read_list(value, read);
  };
}

JsonResult<std::size_t> read_split_mode(const JsonValue& tag) {
  // A tag of another type, such as 1, is reported as a wrong type rather than as an unknown mode.
  if (!tag.is_string()) return std::unexpected(pos::invalid_type(tag, "variant identifier"));
  return pos::read_variant(tag, kSplitModes, "variant identifier");
}

// The fields of the chosen mode, from the members or elements left beside
// the tag.
JsonResult<SplitRequest> read_split_fields(std::size_t mode, const JsonValue& fields) {
  using pos::defaulted;
  using pos::field;
  switch (mode) {
    // Whatever stands beside the tag is ignored, so ["none", 5] reads as `SplitNone`.
    case 0: return SplitNone{};
    case 1: {
      SplitEqual equal;
      TRY(pos::read_record(fields, {.expecting = "struct variant SplitRequest::Equal"},
                           field("parts", equal.parts, part_count_reader("parts"))));
      return equal;
    }
    case 2: {
      SplitItem item;
      TRY(pos::read_record(fields, {.expecting = "struct variant SplitRequest::Item"},
                           field("bills", item.bills, part_count_reader("bills")),
                           defaulted("assign", item.assign, read_assign),
                           defaulted("shares", item.shares, read_shares)));
      return item;
    }
    // Position 3, "seat". A mode added to the table would also land here until it gets its own
    // case.
    default: {
      SplitSeat seat;
      TRY(pos::read_record(fields, {.expecting = "struct variant SplitRequest::Seat"},
                           defaulted("shares", seat.shares, read_shares)));
      return seat;
    }
  }
}

}  // namespace

// An equal split into 3 gives {"mode":"equal","parts":3}; `SplitNone` gives the mode alone.
JsonValue split_request_json(const SplitRequest& split) {
  JsonValue out = JsonValue::object();
  auto& members = out.members();
  members.emplace_back("mode", JsonValue(kSplitModes[split.index()]));
  if (const auto* equal = std::get_if<SplitEqual>(&split)) {
    members.emplace_back("parts", JsonValue(equal->parts));
  } else if (const auto* item = std::get_if<SplitItem>(&split)) {
    members.emplace_back("bills", JsonValue(item->bills));
    // "assign" is written even when empty, and its members come out sorted by line id, as
    // `std::map` iterates in key order.
    JsonValue assign = JsonValue::object();
    for (const auto& [line, bill] : item->assign) assign.members().emplace_back(line, JsonValue(bill));
    members.emplace_back("assign", std::move(assign));
    members.emplace_back("shares", share_map_json(item->shares));
  } else if (const auto* seat = std::get_if<SplitSeat>(&split)) {
    members.emplace_back("shares", share_map_json(seat->shares));
  }
  return out;
}

namespace {

// The members beside the tag are a copy without a position: an error found
// in the copy as a whole (a missing field) is placed at the split itself.
JsonResult<SplitRequest> placed_at(const JsonValue& split, JsonResult<SplitRequest> read) {
  if (!read && read.error().line == 0) {
    read.error().line = split.line();
    read.error().column = split.column();
  }
  return read;
}

}  // namespace

JsonResult<SplitRequest> read_split_request(const JsonValue& value) {
  if (value.is_object()) {
    const JsonValue* tag = nullptr;
    JsonValue fields = JsonValue::object();
    for (const auto& member : value.members()) {
      // The mode may stand anywhere in the object, so the other members are collected first and
      // read once the mode is known.
      if (member.first != "mode") {
        fields.members().push_back(member);
        continue;
      }
      // A second "mode" is an error, unlike a repeated key in "assign" or "tips", where the last
      // value wins.
      if (tag != nullptr) return std::unexpected(pos::json_error_at(member.second, "duplicate field `mode`"));
      // Still valid after the loop because `member` is a reference into `value`; a loop variable
      // held by value would leave this pointer dangling.
      tag = &member.second;
    }
    if (tag == nullptr) return std::unexpected(pos::json_error_at(value, "missing field `mode`"));
    TRY_ASSIGN(const std::size_t mode, read_split_mode(*tag));
    return placed_at(value, read_split_fields(mode, fields));
  }
  if (value.is_array()) {
    const auto& items = value.items();
    if (items.empty()) return std::unexpected(pos::json_error_at(value, "missing field `mode`"));
    TRY_ASSIGN(const std::size_t mode, read_split_mode(items.front()));
    // The elements after the mode move up one place: ["equal", 3] leaves [3], which reads as
    // `parts` = 3.
    JsonValue fields = JsonValue::array();
    for (auto it = items.begin() + 1; it != items.end(); ++it) fields.push_back(*it);
    return placed_at(value, read_split_fields(mode, fields));
  }
  return std::unexpected(pos::invalid_type(value, "internally tagged enum SplitRequest"));
}

JsonResult<BillRequest> read_bill_request(const JsonValue& value) {
  using pos::defaulted;
  using pos::field;
  BillRequest out;
  // An error in the split or the tips returns at once and drops `out`, so a caller gets a complete
  // request or none.
  TRY(pos::read_record(value, {.expecting = "struct BillRequest"}, field("orderLocalId", out.order_local_id),
                       field("split", out.split, read_split_request), defaulted("serviceCharge", out.service_charge),
                       defaulted("tips", out.tips, read_tips)));
  return out;
}

JsonResult<SettleInput> read_settle_input(const JsonValue& value) {
  using pos::defaulted;
  using pos::field;
  SettleInput out;
  // The approvals are `pos::Approval`, read by `pos::read_approval`; `restaurant::Approval` is a
  // separate type with its own reader.
  TRY(pos::read_record(value, {.expecting = "struct SettleInput"}, field("request", out.request, read_bill_request),
                       field("partId", out.part_id), field("payments", out.payments, capped_list(read_payment_line)),
                       field("tendered", out.tendered), defaulted("printReceipt", out.print_receipt),
                       defaulted("completeForProvider", out.complete_for_provider),
                       field("credit", out.credit, read_credit_tender),
                       defaulted("approvals", out.approvals, capped_list(pos::read_approval))));
  return out;
}

// The keys are those `read_bill_request` takes, so a renamed key has to change in both.
JsonValue bill_request_json(const BillRequest& request) {
  JsonValue out = JsonValue::object();
  auto& members = out.members();
  members.emplace_back("orderLocalId", JsonValue(request.order_local_id));
  members.emplace_back("split", split_request_json(request.split));
  members.emplace_back("serviceCharge", JsonValue(request.service_charge));
  JsonValue tips = JsonValue::object();
  for (const auto& [part, tip] : request.tips) tips.members().emplace_back(part, JsonValue(tip));
  members.emplace_back("tips", std::move(tips));
  return out;
}

bool is_equal_split(const JsonValue& stored) {
  // Each lookup runs only on an object, so a missing or mistyped level gives false.
  // {"split":["equal",3]} gives false too, though `read_split_request` accepts that form;
  // `split_request_json` writes the object form looked for here.
  const JsonValue* split = stored.is_object() ? stored.find("split") : nullptr;
  const JsonValue* mode = split != nullptr && split->is_object() ? split->find("mode") : nullptr;
  return mode != nullptr && mode->is_string() && mode->as_string() == "equal";
}

}  // namespace restaurant
