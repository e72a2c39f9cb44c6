/*
 * Turns stored expense records into two JSON shapes: a camelCase object for the interface and a
 * snake_case payload for the sync queue. For a listing, the names are loaded once for the whole
 * span; each record then becomes a view from those names without another database read, and the
 * view serializes itself. For a change, title and payload are built from the record, the event is
 * linked to the latest open one, and the new event's id goes back into the caller's record. Net,
 * tax and total are kept in minor units and become text at the record's own precision in both
 * shapes.
 */
#include "pos-core/src/expenses/expense_view.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "pos-core/src/app/handlers/expense_document_handler.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/rfc3339.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/time_zone.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/bootstrap/payments.hpp"
#include "pos-core/src/records/json_keys.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "pos-core/src/repo/expense_store.hpp"

namespace pos {

namespace {

// Callers pass the precision stored in the record, not one from the profile, so the text of an old
// expense does not depend on current settings.
std::string money(std::int64_t minor, std::uint32_t precision) { return format_minor(minor, precision); }

// Looks up the trimmed id, because the ids were trimmed when the names were loaded. The fallback
// is the stored text as it stands: " ann " searches for "ann", but without a usable full name "
// ann " comes back, spaces included.
std::string user_name(const ExpenseViewNames& names, const std::string& user) {
  const std::string_view trimmed = trim(user);
  if (trimmed.empty()) return user;
  const auto found = names.cashier_names.find(trimmed);
  if (found == names.cashier_names.end() || is_blank(found->second)) return user;
  return found->second;
}

// No supplier stays null. A supplier whose title was not loaded shows its own key, so a deleted or
// malformed master does not blank the row.
std::optional<std::string> supplier_name(const ExpenseViewNames& names, const std::optional<std::string>& supplier) {
  if (!supplier) return std::nullopt;
  const auto found = names.supplier_titles.find(*supplier);
  return found != names.supplier_titles.end() ? found->second : *supplier;
}

// A stored time that does not parse is shown unchanged instead of failing the whole view.
std::string local_created_at(const Bootstrap& profile, const std::string& stored) {
  const auto instant = parse_rfc3339_time(stored);
  if (!instant) return stored;
  return local_minute_text(profile.site_timezone, *instant);
}

JsonValue line_json(const ExpenseLineView& line) {
  JsonValue out = JsonValue::object();
  out.set("category", line.category);
  out.set("categoryName", line.category_name);
  out.set("categoryNameAr", json_or_null(line.category_name_ar));
  out.set("description", json_or_null(line.description));
  out.set("amount", line.amount);
  out.set("paid", line.paid);
  return out;
}

}  // namespace

// Absent optionals are written as null, so the interface finds the same keys on each expense.
JsonValue ExpenseView::serialize() const {
  JsonValue out = JsonValue::object();
  out.set("localId", local_id);
  out.set("shiftLocalId", shift_local_id);
  out.set("businessDate", business_date);
  out.set("user", user);
  out.set("userName", user_name);
  out.set("approvedBy", json_or_null(approved_by));
  out.set("supplier", json_or_null(supplier));
  out.set("supplierName", json_or_null(supplier_name));
  out.set("payeeName", json_or_null(payee_name));
  out.set("billNo", json_or_null(bill_no));
  out.set("billDate", json_or_null(bill_date));
  out.set("modeOfPayment", mode_of_payment);
  out.set("cash", cash);
  out.set("currency", currency);
  out.set("net", net);
  out.set("tax", tax);
  out.set("total", total);
  out.set("withVat", with_vat);
  JsonValue line_list = JsonValue::array();
  for (const ExpenseLineView& line : lines) line_list.push_back(line_json(line));
  out.set("lines", std::move(line_list));
  out.set("notes", json_or_null(notes));
  out.set("status", status);
  out.set("photo", photo);
  out.set("photoError", json_or_null(photo_error));
  out.set("booking", json_or_null(booking));
  out.set("bookingError", json_or_null(booking_error));
  out.set("erpName", json_or_null(erp_name));
  out.set("syncState", sync_state);
  out.set("syncError", json_or_null(sync_error));
  out.set("dayOpen", day_open);
  out.set("editable", editable);
  out.set("createdAt", created_at);
  return out;
}

// Keys are gathered into sets first, so three expenses naming one supplier cost one read of it. A
// failed read fails the whole load, while a master that is absent or malformed is skipped and the
// view falls back to the key.
Result<ExpenseViewNames> load_expense_view_names(Connection& connection, const ExpenseHost& host,
                                                 std::span<const ListedExpense> listed) {
  std::set<std::string, std::less<>> category_ids;
  std::set<std::string, std::less<>> supplier_names;
  std::set<std::string, std::less<>> users;
  for (const ListedExpense& expense : listed) {
    const ExpenseRecord& record = expense.record;
    for (const StoredLine& line : record.lines) category_ids.emplace(trim(line.category));
    if (record.supplier) supplier_names.insert(*record.supplier);
    // Blank users are left out; user_name returns them unchanged before it searches.
    if (const std::string_view user = trim(record.user); !user.empty()) users.emplace(user);
  }

  ExpenseViewNames names;
  // A category is stored under its id, which the pull keeps trimmed; ids are
  // distinct, so the categories need no order.
  for (const std::string& id : category_ids) {
    TRY_ASSIGN(const std::optional<JsonValue> record, host.master_record(connection, "expense_category", id));
    if (!record) continue;
    if (auto category = read_expense_category(*record)) names.categories.push_back(std::move(*category));
  }
  // Masters are stored under their trimmed name, which is what a supplier names.
  for (const std::string& asked : supplier_names) {
    TRY_ASSIGN(const std::optional<JsonValue> supplier, host.master_record(connection, "expense_supplier", asked));
    if (!supplier || !supplier->is_object()) continue;
    const JsonValue* name = supplier->find("name");
    const JsonValue* title = supplier->find("title");
    if (name == nullptr || !name->is_string() || title == nullptr || !title->is_string()) continue;
    // Keyed by the name inside the master, trimmed, and not by the key that was asked for. If two
    // masters gave the same name, emplace would keep the first.
    names.supplier_titles.emplace(std::string(trim(name->as_string())), title->as_string());
  }
  TRY_ASSIGN(names.cashier_names, cashier_full_names(connection, std::vector<std::string>(users.begin(), users.end())));
  return names;
}

// Cannot report an error: whatever the loaded names lack is replaced by the stored key. The names
// must have been loaded from a span that includes this expense, or its keys show instead of
// titles.
ExpenseView expense_view(const ExpenseViewNames& names, const Bootstrap& profile, const ListedExpense& listed) {
  const ExpenseRecord& record = listed.record;
  const std::vector<ExpenseCategory>& categories = names.categories;
  ExpenseView view;
  view.day_open = listed.day_open;
  view.supplier_name = supplier_name(names, record.supplier);
  view.created_at = local_created_at(profile, record.created_at);
  view.local_id = record.local_id;
  view.shift_local_id = record.shift_local_id;
  view.business_date = record.business_date;
  view.user = record.user;
  view.user_name = user_name(names, record.user);
  view.approved_by = record.approved_by;
  view.supplier = record.supplier;
  view.payee_name = record.payee_name;
  view.bill_no = record.bill_no;
  view.bill_date = record.bill_date;
  view.mode_of_payment = record.mode_of_payment;
  // Worked out from the profile passed in and not stored with the expense, so the flag follows the
  // profile's present payment methods.
  view.cash = counts_as_cash(profile.payment_methods, record.mode_of_payment);
  view.currency = record.currency;
  view.net = money(record.net_minor, record.precision);
  view.tax = money(record.tax_minor, record.precision);
  view.total = money(record.total_minor, record.precision);
  for (const StoredLine& line : record.lines) {
    // Both names come from the same category. When the id is not found, the id stands in for the
    // name and the Arabic name is null.
    const auto found = std::ranges::find(categories, line.category, &ExpenseCategory::id);
    view.lines.push_back(ExpenseLineView{
        .category = line.category,
        .category_name = found != categories.end() ? found->title : line.category,
        .category_name_ar = found != categories.end() ? found->name_ar : std::nullopt,
        .description = line.description,
        .amount = line.amount,
        .paid = line.paid,
    });
  }
  view.notes = record.notes;
  view.status = record.status;
  // The photo field carries the state of the picture, such as "pending", and not its bytes.
  view.photo = record.photo_state;
  view.photo_error = listed.photo_error;
  view.booking = record.booking;
  view.booking_error = record.booking_error;
  view.erp_name = record.erp_name;
  view.sync_state = record.sync_state;
  view.sync_error = record.sync_error;
  // Depends on there being tax rows, not on the amount: an expense with one row of zero tax still
  // counts as having VAT.
  view.with_vat = !record.taxes.empty();
  // Needs both conditions, so a live expense of a closed day is locked, and so is one of an open
  // day with another status. It reads day_open from the view, which must be set before this line.
  view.editable = view.day_open && record.status == "live";
  return view;
}

// Carries the full current state of the expense rather than a difference from the last event. The
// keys are sorted at the end, so the order of the set calls here does not decide the order in the
// document.
JsonValue expense_payload(const ExpenseRecord& record, const Bootstrap& profile,
                          const std::optional<std::string>& tax_template, const std::optional<std::string>& reason,
                          Instant edited_at) {
  JsonValue lines = JsonValue::array();
  for (const StoredLine& line : record.lines) {
    JsonValue out = JsonValue::object();
    out.set("category", line.category);
    out.set("description", json_or_null(line.description));
    // A line goes out with the amount alone; its paid value is shown in the interface but not
    // sent.
    out.set("amount", line.amount);
    lines.push_back(std::move(out));
  }
  JsonValue taxes = JsonValue::array();
  for (const StoredExpenseTax& tax : record.taxes) {
    JsonValue out = JsonValue::object();
    out.set("account_head", tax.account_head);
    out.set("rate", tax.rate);
    out.set("amount", tax.amount);
    taxes.push_back(std::move(out));
  }
  JsonValue payload = JsonValue::object();
  payload.set("local_id", record.local_id);
  payload.set("pos_profile", profile.profile.name);
  payload.set("company", profile.profile.company);
  payload.set("shift_local_id", record.shift_local_id);
  payload.set("business_date", record.business_date);
  payload.set("user", record.user);
  payload.set("approved_by", json_or_null(record.approved_by));
  // The time of the change being queued, passed in by the caller, and not the creation time of the
  // record.
  payload.set("edited_at", format_utc_millis(edited_at));
  payload.set("supplier", json_or_null(record.supplier));
  payload.set("payee_name", json_or_null(record.payee_name));
  payload.set("bill_no", json_or_null(record.bill_no));
  payload.set("bill_date", json_or_null(record.bill_date));
  payload.set("mode_of_payment", record.mode_of_payment);
  payload.set("currency", record.currency);
  payload.set("lines", std::move(lines));
  // Without tax rows the template is null even if the caller passed one, so the payload never
  // names a template next to an empty tax list.
  payload.set("tax_template", record.taxes.empty() ? JsonValue(nullptr) : json_or_null(tax_template));
  payload.set("taxes", std::move(taxes));
  payload.set("net", money(record.net_minor, record.precision));
  payload.set("tax", money(record.tax_minor, record.precision));
  payload.set("total", money(record.total_minor, record.precision));
  payload.set("notes", json_or_null(record.notes));
  payload.set("reason", json_or_null(reason));
  return with_sorted_keys(std::move(payload));
}

// The supplier wins over the payee whenever it is present, even if its text is empty. It appears
// as the stored key and not as the title, since no names are loaded here.
std::string expense_event_title(const ExpenseRecord& record, std::string_view operation) {
  const std::string total = money(record.total_minor, record.precision);
  const std::optional<std::string>& party = record.supplier ? record.supplier : record.payee_name;
  if (party) return fmt::format("Expense {} {} \u00b7 {}", total, *party, operation);
  return fmt::format("Expense {} \u00b7 {}", total, operation);
}

// Updates the record in memory only; storing it is left to the caller. The previous event is
// looked up before the new one is queued, so the new event cannot be found as its own predecessor.
Result<void> queue_expense_event(EventQueue& queue, ExpenseRecord& record, std::string_view operation,
                                 const Bootstrap& profile, const std::optional<std::string>& tax_template,
                                 const std::optional<std::string>& reason) {
  TRY_ASSIGN(const std::optional<LatestOutboxEvent> previous,
             latest_open_expense_event(queue.connection, record.local_id));
  // The link chains the changes of one expense: an amend queued while the submit is still open
  // depends on the submit's id. With no open event the new one depends on nothing.
  NewOutboxEvent event{
      .label = expense_event_title(record, operation),
      .depends_on_event_id = previous ? std::optional(previous->event_id) : std::nullopt,
      .aggregate_type = std::string(kExpenseDocType),
      .operation = std::string(operation),
      .aggregate_local_id = record.local_id,
      .payload = expense_payload(record, profile, tax_template, reason, queue.now),
  };
  TRY_ASSIGN(std::string event_id, queue_sync_event(queue, event));
  // The record is touched only from here on, after the last step that can return early. The old
  // sync error is cleared because it belonged to an earlier event.
  record.last_event_id = std::move(event_id);
  record.sync_state = "queued";
  record.sync_error.reset();
  return {};
}

}  // namespace pos
