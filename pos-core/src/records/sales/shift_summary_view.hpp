#pragma once

// One cashier shift as the hub lists it for its terminals.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/sync_state.hpp"

namespace pos {

// An amount of one mode of payment; the amount is decimal text.
struct ShiftAmount {
  std::string mode_of_payment{};
  std::string amount{};

  bool operator==(const ShiftAmount&) const = default;
};

// The shift's House Account figures; amounts are decimal texts.
struct ShiftOnAccount {
  std::uint32_t sales_count = 0;  // sales put on account
  std::string sales_amount{};
  std::string returned_amount{};
  std::uint32_t received_count = 0;  // payments received on account
  std::string received_amount{};

  bool operator==(const ShiftOnAccount&) const = default;
};

// Amounts and totals are decimal texts.
struct ShiftSummaryView {
  std::string local_id{};
  std::string shift_number{};
  std::string cashier{};
  bool closed = false;  // written as "closed", else "open"
  std::string opened_at{};
  std::optional<std::string> closed_at{};
  std::string opening_float{};
  std::uint32_t sales_count = 0;
  std::uint32_t returns_count = 0;
  std::string sales_total{};
  std::string returns_total{};
  std::string net_total{};
  std::string tax_total{};
  std::vector<ShiftAmount> expected{};
  std::optional<std::vector<ShiftAmount>> counted{};     // none until counted at the close
  std::optional<std::vector<ShiftAmount>> difference{};  // counted less expected
  std::vector<ShiftAmount> paid_out{};
  std::uint32_t expense_count = 0;
  std::vector<ShiftAmount> received{};         // received on account; the key is left out when empty
  std::optional<ShiftOnAccount> on_account{};  // the key is left out when none
  std::optional<std::string> notes{};
  SyncState sync_state = SyncState::local;
  std::optional<std::string> erp_name{};
  std::optional<std::string> till_name{};  // short code of the shift's till

  bool operator==(const ShiftSummaryView&) const = default;
};

// Keys in the order of the fields; absent values null except `received` and
// `onAccount`, which are left out.
JsonValue shift_summary_view_json(const ShiftSummaryView& shift);

}  // namespace pos
