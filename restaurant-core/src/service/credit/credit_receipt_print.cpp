/*
 * Prints the slip of one stored payment receipt in two short database jobs with the printing after
 * them. The first job loads the receipt; the bill keys it names are then gathered in memory, and
 * the second job turns them into offline numbers and finds the receipt printer. The keys are the
 * link between the two: the slip's context gets a map from key to number, and a bill without a
 * number is simply absent from it. No database job is held open while the slip is laid out or
 * printed.
 */
#include "restaurant-core/src/service/credit/credit_receipt_print.hpp"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/receipt/print_company.hpp"
#include "pos-core/src/records/erp/open_invoice.hpp"
#include "restaurant-core/src/printing/credit_receipt_slip.hpp"
#include "restaurant-core/src/records/local_time.hpp"
#include "restaurant-core/src/service/credit/credit_guard.hpp"
#include "restaurant-core/src/service/settle/bill_printer.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kNumberByLocalIdSql = "SELECT offline_number FROM sales_invoice WHERE local_id = ?1";
constexpr std::string_view kNumberByNameSql = "SELECT offline_number FROM sales_invoice WHERE erp_name = ?1";
// The filter on NULL and empty numbers belongs in the query: with LIMIT 1, a row without a number
// could otherwise be picked while another row for the same bill has one.
constexpr std::string_view kListedNumberSql =
    "SELECT offline_number FROM customer_open_invoice\n"
    "                             WHERE (key = ?1 OR name = ?1) AND offline_number IS NOT NULL\n"
    "                               AND offline_number != '' LIMIT 1";

// Adds nothing when the member is not an array and passes over items that are not strings, so an
// answer of another shape shortens the list and does not fail the print.
void append_texts(std::vector<std::string>& out, const pos::JsonValue& object, std::string_view key) {
  const pos::JsonValue& member = object.member_or_null(key);
  if (!member.is_array()) return;
  for (const pos::JsonValue& item : member.items()) {
    if (item.is_string()) out.push_back(item.as_string());
  }
}

// The first row's number; none without a row or with a NULL number.
pos::Result<std::optional<std::string>> first_number(pos::Connection& connection, std::string_view sql,
                                                     std::string_view key) {
  return pos::sqlite_guarded([&]() -> std::optional<std::string> {
    const auto rows = connection.query<std::optional<std::string>>(sql, key);
    if (rows.empty()) return std::nullopt;
    return std::get<0>(rows.front());
  });
}

// A key that carries a local id is answered by that one lookup, found or not. For any other key a
// sale that is missing and a sale with a NULL number look the same here, and both go on to the
// customer's listed open bills.
pos::Result<std::optional<std::string>> offline_number_of(pos::Connection& connection, std::string_view key) {
  if (const auto local_id = pos::bill_key_local_id(key))
    return first_number(connection, kNumberByLocalIdSql, *local_id);
  TRY_ASSIGN(const std::optional<std::string> sold, first_number(connection, kNumberByNameSql, key));
  if (sold) return sold;
  return first_number(connection, kListedNumberSql, key);
}

}  // namespace

// Repeats are kept: a bill that is both allocated and in the plan appears twice, and
// slip_bill_numbers copes with that.
std::vector<std::string> receipt_bill_keys(const pos::CreditReceiptView& receipt) {
  std::vector<std::string> keys;
  if (receipt.allocation && receipt.allocation->is_object()) {
    append_texts(keys, *receipt.allocation, "invoices");
    append_texts(keys, *receipt.allocation, "skipped");
  }
  if (receipt.planned) {
    for (const pos::PlannedRow& row : receipt.planned->rows) keys.push_back(row.key);
  }
  return keys;
}

Result<SlipBillNumbers> slip_bill_numbers(pos::Connection& connection, const std::vector<std::string>& keys) {
  SlipBillNumbers out;
  TRY_ASSIGN(out.printer, find_receipt_printer(connection));
  for (const std::string& key : keys) {
    // For the keys A, B, A with a number found for A, the second A costs no query.
    if (out.bill_numbers.contains(key)) continue;
    TRY_ASSIGN(const std::optional<std::string> number, from_core(offline_number_of(connection, key)));
    if (number && !pos::is_blank(*number)) out.bill_numbers.emplace(key, *number);
  }
  return out;
}

Result<PrintOutcome> print_credit_receipt(const RestaurantService& service, std::string_view local_id) {
  TRY(service.acting_user());
  TRY_ASSIGN(const pos::Bootstrap profile, credit_profile(service));
  const std::string id(pos::trim(local_id));
  // Tested after trimming, so an id of spaces only is refused before any database job runs.
  if (id.empty()) return std::unexpected(RestaurantError(ErrorCode::validation, "The receipt is missing"));
  TRY_ASSIGN(const pos::CreditReceiptView receipt, from_core(service.app().db_task([&](pos::Connection& connection) {
               return pos::payment_receipt_print(connection, id);
             })));

  const std::vector<std::string> keys = receipt_bill_keys(receipt);
  TRY_ASSIGN(SlipBillNumbers found, job_result(service.app().db_task([&](pos::Connection& connection) {
               return slip_bill_numbers(connection, keys);
             })));
  // Only the map is moved out of `found`; its printer is still needed for the print call below.
  const CreditSlipContext context{.company = pos::PrintCompany::from_bootstrap(profile),
                                  .date = format_time_text(receipt.created_at, &profile),
                                  .bill_numbers = std::move(found.bill_numbers),
                                  .precision = pos::held_currency_precision(profile.profile.currency_precision)};
  const std::array<pos::PrintLayout, 1> slips{credit_receipt_slip(receipt, receipt.customer_name, context)};
  return print_on_bill_printer(service, slips, found.printer, false);
}

}  // namespace restaurant
