#pragma once

// Readers of single result rows for queries other modules make. Each throws
// SqliteError, as Row::get does, when a column has another type, so that the
// query fails as a whole with "database error: {}".

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// A customer's sales invoice with an amount still on account.
struct OpenOnAccountBillRow {
  std::string local_id;
  std::optional<std::string> erp_name;  // none until the back office knows it
  std::string offline_number;
  std::string pos_profile;
  std::string posting_date;
  std::int64_t grand_total_minor = 0;
  std::int64_t on_account_minor = 0;

  bool operator==(const OpenOnAccountBillRow&) const = default;
};

// Reads local_id, erp_name, offline_number, pos_profile, posting_date,
// grand_total_minor, on_account_minor.
OpenOnAccountBillRow read_open_on_account_bill_row(const Row& row);

// A customer's receipt on account.
struct AccountReceiptAmountRow {
  std::int64_t amount_minor = 0;
  std::optional<std::string> invoices;  // the settled bills as stored; none when it names none

  bool operator==(const AccountReceiptAmountRow&) const = default;
};

// Reads amount_minor, invoices.
AccountReceiptAmountRow read_account_receipt_amount_row(const Row& row);

struct ItemGroupRow {
  std::string name;
  std::optional<std::string> parent_item_group;  // none for a root group

  bool operator==(const ItemGroupRow&) const = default;
};

// Reads name, parent_item_group.
ItemGroupRow read_item_group_row(const Row& row);

// Reads seq, record_json of a live record of the hub's relay log.
std::pair<std::int64_t, std::string> read_live_relay_record(const Row& row);

}  // namespace pos
