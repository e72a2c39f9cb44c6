/*
 * Builds one list of shift summaries from two sources: the hub's own shifts, and the JSON payloads
 * its terminals pushed. list_branch_shifts loads both, names each shift's till, sorts the merged
 * list by opening time and cuts it to the limit. branch_shift_view turns one payload into a
 * summary through small readers that replace missing or malformed members with defaults, so a poor
 * member costs only its own value. A payload that does not parse at all fails the whole list
 * instead.
 */
#include "pos-core/src/service/branch_shifts.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/json_keys.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/service/shifts.hpp"

namespace pos {

namespace {

constexpr std::uint32_t kMaxListed = 500;

// Missing text becomes an empty string here. Where absence must stay visible, as for closed_at and
// notes, branch_shift_view calls key_text directly.
std::string text_of(const JsonValue& object, std::string_view key) { return key_text(object, key).value_or(""); }

// A non-negative JSON integer, its low 32 bits; 0 for anything else.
std::uint32_t count_of(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.is_object() ? object.find(key) : nullptr;
  // A text such as "3" or a fraction such as 2.5 is not an integer and gives 0. A negative integer
  // has no unsigned reading and also ends as 0.
  if (value == nullptr || !value->is_integer()) return 0;
  const std::optional<std::uint64_t> count = value->as_uint64();
  return count ? static_cast<std::uint32_t>(*count) : 0;
}

// One entry per payment, in order, of the payment's `key` text.
std::vector<ShiftAmount> every_amount(const JsonValue& payload, std::string_view key) {
  std::vector<ShiftAmount> amounts;
  for (const JsonValue& payment : key_items(payload, "payments")) {
    // No payment is skipped, even when its amount is missing, so the expected, counted and
    // difference lists keep the same length and order and can be matched by position.
    amounts.push_back({.mode_of_payment = text_of(payment, "mode_of_payment"), .amount = text_of(payment, key)});
  }
  return amounts;
}

// The payments whose `key` is a text that reads as a decimal other than 0,
// under a mode that is a text; both kept as they stand.
std::vector<ShiftAmount> nonzero_amounts(const JsonValue& payload, std::string_view key) {
  std::vector<ShiftAmount> amounts;
  for (const JsonValue& payment : key_items(payload, "payments")) {
    if (!payment.is_object()) continue;
    const JsonValue* mode = payment.find("mode_of_payment");
    const JsonValue* amount = payment.find(key);
    if (mode == nullptr || !mode->is_string() || amount == nullptr || !amount->is_string()) continue;
    // The decimal is only used for the test, and the payload's own text is what gets listed. An
    // amount of "0.00" is dropped, while "5.50" stays "5.50".
    const std::optional<Decimal> value = numeral_decimal(amount->as_string());
    if (!value || value->is_zero()) continue;
    amounts.push_back({.mode_of_payment = mode->as_string(), .amount = amount->as_string()});
  }
  return amounts;
}

// A member that is a text as it stands; "0" for anything else.
std::string amount_or_zero(const JsonValue& object, std::string_view key) {
  // Unlike count_of, this does not check that it was given an object, so the caller must do so
  // first.
  const JsonValue* value = object.find(key);
  return value != nullptr && value->is_string() ? value->as_string() : std::string("0");
}

}  // namespace

ShiftSummaryView branch_shift_view(const JsonValue& payload, const ListedBranchShift& row) {
  ShiftSummaryView view{
      .local_id = text_of(payload, "local_id"),
      .shift_number = text_of(payload, "shift_number"),
      .cashier = text_of(payload, "cashier"),
      .closed = true,  // the hub keeps only closed shifts of its terminals
      .opened_at = text_of(payload, "opened_at"),
      .closed_at = key_text(payload, "closed_at"),
      .opening_float = text_of(payload, "opening_float"),
      .sales_count = count_of(payload, "sales_count"),
      .returns_count = count_of(payload, "returns_count"),
      .sales_total = text_of(payload, "sales_total"),
      .returns_total = text_of(payload, "returns_total"),
      .net_total = text_of(payload, "net_total"),
      .tax_total = text_of(payload, "tax_total"),
      .expected = every_amount(payload, "expected"),
      .counted = every_amount(payload, "counted"),
      .difference = every_amount(payload, "difference"),
      .paid_out = nonzero_amounts(payload, "paid_out"),
      .expense_count = count_of(payload, "expense_count"),
      .received = nonzero_amounts(payload, "received"),
      .notes = key_text(payload, "notes"),
      .sync_state = row.sync_state,
      .erp_name = row.erp_name,
  };
  // The on-account block stays absent when the payload has none, which differs from a block whose
  // counts and amounts are all 0.
  const JsonValue* on_account = payload.is_object() ? payload.find("on_account") : nullptr;
  if (on_account != nullptr && on_account->is_object()) {
    view.on_account = ShiftOnAccount{
        .sales_count = count_of(*on_account, "sales_count"),
        .sales_amount = amount_or_zero(*on_account, "sales_amount"),
        .returned_amount = amount_or_zero(*on_account, "returned_amount"),
        .received_count = count_of(*on_account, "received_count"),
        .received_amount = amount_or_zero(*on_account, "received_amount"),
    };
  }
  return view;
}

Result<std::vector<ShiftSummaryView>> list_branch_shifts(Connection& connection, std::uint32_t limit) {
  // A limit of 0 becomes 1 and 900 becomes 500. The same bound goes to both queries and to the
  // final cut.
  const std::uint32_t kept = std::clamp<std::uint32_t>(limit, 1, kMaxListed);
  TRY_ASSIGN(const std::optional<DeviceProfile> device, load_device_profile(connection));
  // Without a device profile, or with one that has no name, the hub's own shifts are listed
  // without a till name.
  const std::optional<std::string> hub_name = device ? device->device_name : std::nullopt;

  TRY_ASSIGN(std::vector<ShiftSummaryView> shifts, list_shifts(connection, kept));
  for (ShiftSummaryView& shift : shifts) shift.till_name = hub_name;

  // Either source alone may fill the list, so both are asked for the full limit. With a limit of
  // 50, up to 100 shifts are merged before the cut.
  TRY_ASSIGN(const std::vector<ListedBranchShift> pushed, latest_branch_shifts(connection, kept));
  for (const ListedBranchShift& row : pushed) {
    const auto payload = parse_json(row.payload_json);
    if (!payload) {
      return std::unexpected(CoreError::database(fmt::format("serialization error: {}", payload.error().text())));
    }
    ShiftSummaryView view = branch_shift_view(*payload, row);
    view.till_name = row.till_name;
    shifts.push_back(std::move(view));
  }

  // Opening times are fixed-width UTC texts: byte order is time order. Among
  // equal times the hub's own come first.
  std::ranges::stable_sort(shifts, std::ranges::greater{}, &ShiftSummaryView::opened_at);
  // The cut must follow the sort. Cutting earlier would drop terminal shifts first, since they
  // were appended after the hub's own, however new they are.
  if (shifts.size() > kept) shifts.resize(kept);
  return shifts;
}

}  // namespace pos
