/*
 * Keeps the held bills that the branch's tills share and remembers the bill each device took last.
 * A held bill's cart is one JSON text column, so reading has two stages: the query runs inside
 * sqlite_guarded, then bill_from_row builds the bill and parse_held_bill fills in the cart or
 * returns a database error. A take is kept in a second table as the whole bill in JSON, so
 * last_held_bill_take can repeat the answer without the held row. Recording a take does not remove
 * that held row; the two are separate steps for the caller.
 */
#include "pos-core/src/repo/branch/branch_held_bill.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"

namespace pos {

namespace {

// The column order here, in kByIdSql and in HeldBillRow must agree, since rows are read by
// position. rowid settles the order of bills with the same held_at.
constexpr const char* kListSql =
    "SELECT local_id, label, customer_local_id, customer_name, cart_json, line_count, total, held_at, held_by_name\n"
    "FROM branch_held_bill ORDER BY held_at DESC, rowid DESC";
constexpr const char* kByIdSql =
    "SELECT local_id, label, customer_local_id, customer_name, cart_json, line_count, total, held_at, held_by_name\n"
    "FROM branch_held_bill WHERE local_id = ?1";

using HeldBillRow = std::tuple<std::string, std::string, std::optional<std::string>, std::string, std::string,
                               std::int64_t, std::string, std::string, std::optional<std::string>>;

// The row is taken by value so its strings can be moved into the bill. cart_json is not moved, so
// it is still intact when it is parsed at the end.
Result<HeldBill> bill_from_row(HeldBillRow row) {
  auto& [local_id, label, customer_local_id, customer_name, cart_json, line_count, total, held_at, held_by_name] = row;
  // The count is a signed 64-bit integer in the row and 32-bit unsigned in the bill. Clamping
  // turns -3 into 0 and 5000000000 into 4294967295, where a bare cast would wrap the latter to
  // 705032704.
  HeldBill bill{.local_id = std::move(local_id),
                .label = std::move(label),
                .customer_local_id = std::move(customer_local_id),
                .customer_name = std::move(customer_name),
                .cart = {},
                .line_count = static_cast<std::uint32_t>(std::clamp<std::int64_t>(line_count, 0, UINT32_MAX)),
                .total = std::move(total),
                .held_at = std::move(held_at),
                .till_name = std::move(held_by_name)};
  return parse_held_bill(std::move(bill), cart_json);
}

}  // namespace

Result<HeldBill> parse_held_bill(HeldBill bill, std::string_view cart_json) {
  // The error text names the bill, so local_id must be set before the call; the cart passed in is
  // replaced on success.
  auto cart = read_json_text(cart_json, read_cart_input);
  if (!cart) {
    return std::unexpected(
        CoreError::database(fmt::format("held bill {} is unreadable: {}", bill.local_id, cart.error().text())));
  }
  bill.cart = std::move(*cart);
  return bill;
}

Result<std::vector<HeldBill>> list_branch_held_bills(Connection& connection) {
  // The guard covers only the query. Carts are read after it, where a failure is already a Result
  // and ends the list at once.
  TRY_ASSIGN(auto rows, sqlite_guarded([&] {
               return connection.query<std::string, std::string, std::optional<std::string>, std::string, std::string,
                                       std::int64_t, std::string, std::string, std::optional<std::string>>(kListSql);
             }));
  std::vector<HeldBill> bills;
  bills.reserve(rows.size());
  for (HeldBillRow& row : rows) {
    TRY_ASSIGN(HeldBill bill, bill_from_row(std::move(row)));
    bills.push_back(std::move(bill));
  }
  return bills;
}

Result<std::int64_t> count_branch_held_bills(Connection& connection) {
  return sqlite_guarded([&] {
    const auto row = connection.query_row<std::int64_t>("SELECT COUNT(*) FROM branch_held_bill");
    // COUNT(*) gives one row even for an empty table; the 0 only covers the optional that
    // query_row returns.
    return row ? std::get<0>(*row) : 0;
  });
}

Result<bool> branch_held_label_taken(Connection& connection, std::string_view label) {
  return sqlite_guarded([&] {
    // SQLite's own NOCASE folds just the ASCII letters: "Table 4" matches "TABLE 4", while "É1"
    // and "é1" are different labels.
    return connection
        .query_row<std::int64_t>("SELECT 1 FROM branch_held_bill WHERE label = ?1 COLLATE NOCASE LIMIT 1", label)
        .has_value();
  });
}

Result<std::optional<HeldBill>> held_bill_by_local_id(Connection& connection, std::string_view local_id) {
  TRY_ASSIGN(
      auto row, sqlite_guarded([&] {
        return connection.query_row<std::string, std::string, std::optional<std::string>, std::string, std::string,
                                    std::int64_t, std::string, std::string, std::optional<std::string>>(kByIdSql,
                                                                                                        local_id);
      }));
  if (!row) return std::nullopt;
  TRY_ASSIGN(HeldBill bill, bill_from_row(std::move(*row)));
  return bill;
}

Result<void> insert_branch_held_bill(Connection& connection, const HeldBill& bill, std::string_view device_id,
                                     std::optional<std::string_view> device_name) {
  const std::string cart_json = cart_input_text(bill.cart);
  return sqlite_guarded([&] {
    // device_name goes into held_by_name, which later reads return as till_name, so the list shows
    // the name given at the time of holding. The insert does not check the label; a caller that
    // wants it unique asks branch_held_label_taken first.
    connection.execute(
        "INSERT INTO branch_held_bill (local_id, label, customer_local_id, customer_name, cart_json, line_count,\n"
        "total, held_at, held_by_device, held_by_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        bill.local_id, bill.label, bill.customer_local_id, bill.customer_name, cart_json, std::int64_t{bill.line_count},
        bill.total, bill.held_at, device_id, device_name);
  });
}

Result<std::optional<std::string>> held_bill_holder(Connection& connection, std::string_view local_id) {
  return sqlite_guarded([&]() -> std::optional<std::string> {
    // Only the device column is read, so the holder can be found even when the bill's cart is
    // unreadable.
    const auto row =
        connection.query_row<std::string>("SELECT held_by_device FROM branch_held_bill WHERE local_id = ?1", local_id);
    if (!row) return std::nullopt;
    return std::get<0>(*row);
  });
}

Result<void> record_held_bill_take(Connection& connection, std::string_view device_id, std::string_view event_type,
                                   const HeldBill& bill, Instant now) {
  const std::string bill_json = write_json(held_bill_json(bill));
  return sqlite_guarded([&] {
    // REPLACE deletes the row that holds the same key before inserting. A device that resumes bill
    // A and then deletes bill B has only B's take left, so a retry for A finds nothing.
    connection.execute(
        "INSERT OR REPLACE INTO branch_held_bill_taken (device_id, local_id, event_type, bill_json, taken_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        device_id, bill.local_id, event_type, bill_json, format_utc_millis(now));
  });
}

Result<std::optional<HeldBill>> last_held_bill_take(Connection& connection, std::string_view device_id,
                                                    std::string_view local_id, std::string_view event_type,
                                                    Instant since) {
  // Fixed-width UTC texts: byte order is time order.
  TRY_ASSIGN(const auto row, sqlite_guarded([&] {
               // The lower bound is inclusive: a take stamped 12:00:00.000 still counts when since
               // is exactly that moment. Both sides are written by format_utc_millis, which the
               // text comparison depends on.
               return connection.query_row<std::string>(
                   "SELECT bill_json FROM branch_held_bill_taken WHERE device_id = ?1 AND local_id = ?2 "
                   "AND event_type = ?3 AND taken_at >= ?4",
                   device_id, local_id, event_type, format_utc_millis(since));
             }));
  if (!row) return std::nullopt;
  // The stored JSON holds the cart as well, so read_held_bill gives the complete bill and
  // parse_held_bill is not needed. Unreadable text is an error, not an empty answer, so the caller
  // can tell it from a take that was not found.
  auto bill = read_json_text(std::get<0>(*row), read_held_bill);
  if (!bill) {
    return std::unexpected(
        CoreError::database(fmt::format("held bill {} is unreadable: {}", local_id, bill.error().text())));
  }
  return std::optional<HeldBill>(std::move(*bill));
}

}  // namespace pos
