/*
 * Works out what the branch's returns have already taken back from a sale and builds the JSON
 * document used to return more of it. The figures are recomputed from the stored payloads of the
 * returns on each call. Quantities are summed by the sale's line number, credits as one total, and
 * the document joins both with the sale's own payload. A stored payload that does not parse fails
 * the whole call, while single unusable values inside one are skipped or defaulted.
 */
#include "pos-core/src/repo/branch/branch_returns.hpp"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/json_keys.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/catalog.hpp"

namespace pos {

namespace {

using Text = std::optional<std::string>;

// The returns of the branch against a sale that are not refused.
constexpr std::string_view kReturnsAgainst =
    "FROM branch_invoice WHERE is_return = 1 AND sync_state != 'refused' "
    "AND ((?1 IS NOT NULL AND return_against_local_id = ?1) OR (?2 IS NOT NULL AND return_against_erp = ?2))";

// No real quantities reach the 96-bit limit of the sum.
Decimal plus(const Decimal& a, const Decimal& b) { return a.add(b).value_or(a); }

// The parse failure is reported as a database error, since the unreadable text came from a stored
// row.
Result<JsonValue> parse_payload(std::string_view stored) {
  auto parsed = parse_json(stored);
  if (!parsed)
    return std::unexpected(CoreError::database(fmt::format("serialization error: {}", parsed.error().text())));
  return std::move(*parsed);
}

// Builds one line of the return document. `returned` is keyed by the sale's line number, so `idx`
// must be the same number the returns wrote as `against_line_no`.
Result<JsonValue> return_line(Connection& connection, const JsonValue& line, std::int64_t position,
                              const std::map<std::int64_t, Decimal>& returned) {
  const JsonValue* line_no = line.find("line_no");
  // Uses the line's own number when it is an integer that fits 64 bits, else its 1-based position
  // in the payload.
  const std::int64_t idx =
      line_no != nullptr && line_no->is_integer() ? line_no->as_int64().value_or(position) : position;
  const Text item_code = key_text(line, "item_code");
  // A line without an item code skips the query: a default-constructed Result is a success holding
  // no item. A failed query ends the call, whereas an unknown item only leaves the Arabic name
  // null.
  TRY_ASSIGN(const auto item, item_code ? item_by_code(connection, *item_code) : Result<std::optional<ItemRow>>());

  const Decimal qty = key_decimal(line, "qty");
  const auto taken = returned.find(idx);
  const Decimal returned_qty = taken == returned.end() ? Decimal() : taken->second;
  // Sold 5 and returned 2 leaves 3. Sold 5 and returned 6 gives -1, which is written as "0" below,
  // while returned_qty still says 6. If the subtraction has no result, nothing is left to return.
  const Decimal left = qty.sub(returned_qty).value_or(Decimal());

  JsonValue out = JsonValue::object();
  // Amounts and rates are passed on as the payload's text without recalculation, and a missing one
  // becomes null so that the key is still present.
  out.set("amount", json_or_null(key_text(line, "amount")));
  out.set("batch_no", json_or_null(key_text(line, "batch_no")));
  out.set("conversion_factor", json_or_null(key_text(line, "conversion_factor")));
  out.set("discount_percentage", json_or_null(key_text(line, "discount_percentage")));
  out.set("expiry_date", json_or_null(batch_by_no(connection, line)));
  out.set("idx", idx);
  out.set("is_free_item", key_flag(line, "is_free_item"));
  out.set("item_code", item_code.value_or(""));
  out.set("item_name", json_or_null(key_text(line, "item_name")));
  out.set("item_name_ar", json_or_null(item ? item->item_name_ar : std::nullopt));
  out.set("item_tax_template", json_or_null(key_text(line, "item_tax_template")));
  out.set("price_list_rate", json_or_null(key_text(line, "price_list_rate")));
  out.set("qty", qty.to_normalized_string());
  out.set("rate", json_or_null(key_text(line, "rate")));
  out.set("returnable_qty", left.is_negative() ? std::string("0") : left.to_normalized_string());
  out.set("returned_qty", returned_qty.to_normalized_string());
  // The key is kept, always null, because a line of the branch's copy has no such value here.
  out.set("row_name", JsonValue());
  out.set("uom", json_or_null(key_text(line, "uom")));
  return out;
}

}  // namespace

Result<std::map<std::int64_t, Decimal>> branch_returned_quantities(Connection& connection,
                                                                   const std::optional<std::string>& local_id,
                                                                   const std::optional<std::string>& erp_name,
                                                                   std::optional<std::string_view> leave_out_device,
                                                                   ReturnsCounted counted) {
  // ?1 and ?2 belong to kReturnsAgainst, ?3 and ?4 are added here. With device D1 left out and all
  // returns counted, D1's queued return is skipped but its synced one counts. With only unsynced
  // returns counted, D1 contributes nothing, as the two conditions exclude each other for it. When
  // both the local id and the back-office name are null, no row matches and the map is empty.
  TRY_ASSIGN(const auto rows, sqlite_guarded([&] {
               return connection.query<std::string>(
                   fmt::format("SELECT payload_json {} AND (?3 IS NULL OR device_id != ?3 OR sync_state = 'synced') "
                               "AND (?4 = 0 OR sync_state != 'synced')",
                               kReturnsAgainst),
                   local_id, erp_name, leave_out_device, counted == ReturnsCounted::unsynced);
             }));
  std::map<std::int64_t, Decimal> returned;
  for (const auto& [stored] : rows) {
    TRY_ASSIGN(const JsonValue payload, parse_payload(stored));
    for (const JsonValue& line : key_items(payload, "items")) {
      const JsonValue* against = line.find("against_line_no");
      // A returned line that does not say which sale line it reverses cannot be attributed, so it
      // is passed over.
      if (against == nullptr || !against->is_integer()) continue;
      const std::int64_t line_no = std::max<std::int64_t>(against->as_int64().value_or(0), 0);
      returned[line_no] = plus(returned[line_no], key_decimal(line, "qty").negated());
    }
  }
  return returned;
}

// Neither the device nor the synced state narrows this query, so every return that matches the
// sale and is not refused counts.
Result<Decimal> returns_against_branch_invoice(Connection& connection, std::string_view local_id,
                                               const std::optional<std::string>& erp_name) {
  TRY_ASSIGN(const auto rows, sqlite_guarded([&] {
               return connection.query<std::string>(fmt::format("SELECT payload_json {}", kReturnsAgainst), local_id,
                                                    erp_name);
             }));
  Decimal credited;
  for (const auto& [stored] : rows) {
    TRY_ASSIGN(const JsonValue payload, parse_payload(stored));
    const JsonValue* offset = payload.find("credit_offset");
    // Only text is accepted: a missing offset, a JSON number or a text that is no decimal adds
    // nothing and raises no error.
    if (offset == nullptr || !offset->is_string()) continue;
    if (const auto amount = Decimal::parse(trim(offset->as_string()))) credited = plus(credited, *amount);
  }
  return credited;
}

// The returned quantities must be known before the lines are built, as each line looks itself up
// in that map. Any failing step ends the call without a partial document.
Result<JsonValue> branch_invoice_for_return(Connection& connection, const BranchInvoiceRecord& sale,
                                            std::optional<std::string_view> leave_out_device) {
  TRY_ASSIGN(const auto returned, branch_returned_quantities(connection, sale.local_id, sale.erp_name, leave_out_device,
                                                             ReturnsCounted::all));
  TRY_ASSIGN(const JsonValue payload, parse_payload(sale.payload_json));

  JsonValue items = JsonValue::array();
  std::int64_t position = 0;
  for (const JsonValue& line : key_items(payload, "items")) {
    // `position` is raised before the call, so the first line is 1, and it advances for lines that
    // carry their own number too.
    TRY_ASSIGN(JsonValue item, return_line(connection, line, ++position, returned));
    items.push_back(std::move(item));
  }
  TRY_ASSIGN(const Decimal credited, returns_against_branch_invoice(connection, sale.local_id, sale.erp_name));

  // These pointers refer into `payload`, which must stay alive until the document is filled. The
  // grand total is taken from the payload's client_totals, not from the record's column, and is
  // null when absent there.
  const JsonValue* totals = payload.find("client_totals");
  const JsonValue* loyalty = payload.find("loyalty");
  const JsonValue* payments = payload.find("payments");
  JsonValue out = JsonValue::object();
  // True while the sale has no back-office name; `name` below then holds the local id instead.
  out.set("branch_only", !sale.erp_name.has_value());
  out.set("credited", credited.to_normalized_string());
  out.set("currency", sale.currency);
  out.set("customer", sale.customer.value_or(""));
  out.set("customer_local_id", json_or_null(sale.customer_local_id));
  out.set("customer_name", json_or_null(sale.customer_name));
  out.set("grand_total", json_or_null(totals != nullptr ? key_text(*totals, "grand_total") : std::nullopt));
  out.set("items", std::move(items));
  out.set("loyalty_amount", (loyalty != nullptr ? key_text(*loyalty, "amount") : std::nullopt).value_or("0"));
  out.set("name", sale.erp_name.value_or(sale.local_id));
  out.set("on_account", key_text(payload, "on_account").value_or("0"));
  // The payments are copied as they stand, and a missing key becomes an empty list, so a reader
  // can loop over it without a null check.
  out.set("payments", payments != nullptr ? *payments : JsonValue::array());
  out.set("pos_profile", json_or_null(key_text(payload, "pos_profile")));
  out.set("posting_date", sale.posting_date);
  out.set("taxes_and_charges", json_or_null(key_text(payload, "taxes_and_charges")));
  out.set("tovira_local_id", sale.local_id);
  out.set("tovira_offline_number", sale.offline_number);
  return out;
}

}  // namespace pos
