/*
 * Builds plain structs and a pair from the current row of a query that the caller has written and
 * stepped. Columns are taken by position and not by name, so a SELECT list must keep the order of
 * the indexes used here; two swapped columns of the same type would be read without an error.
 */
#include "pos-core/src/repo/row_readers.hpp"

namespace pos {

OpenOnAccountBillRow read_open_on_account_bill_row(const Row& row) {
  return OpenOnAccountBillRow{
      .local_id = row.get<std::string>(0),
      .erp_name = row.get<std::optional<std::string>>(1),
      .offline_number = row.get<std::string>(2),
      .pos_profile = row.get<std::string>(3),
      .posting_date = row.get<std::string>(4),
      .grand_total_minor = row.get<std::int64_t>(5),
      .on_account_minor = row.get<std::int64_t>(6),
  };
}

AccountReceiptAmountRow read_account_receipt_amount_row(const Row& row) {
  return AccountReceiptAmountRow{
      .amount_minor = row.get<std::int64_t>(0),
      .invoices = row.get<std::optional<std::string>>(1),
  };
}

ItemGroupRow read_item_group_row(const Row& row) {
  return ItemGroupRow{
      .name = row.get<std::string>(0),
      .parent_item_group = row.get<std::optional<std::string>>(1),
  };
}

std::pair<std::int64_t, std::string> read_live_relay_record(const Row& row) {
  return {row.get<std::int64_t>(0), row.get<std::string>(1)};
}

}  // namespace pos
