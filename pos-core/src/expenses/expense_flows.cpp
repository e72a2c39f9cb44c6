/*
 * Runs the three writes on an expense: add, change and cancel. Each reads the cached outlet
 * profile, takes the settings and table name from the host, writes the paid-out, then builds an
 * ExpenseRecord for the event, the expense row and the audit row. Add and change first pass the
 * input through validate_expense_input; cancel has only a reason to check. The expense's local_id
 * ties the paid-out, the row and the audit entry together. The connection, the time and the event
 * count come from writer.queue. Nothing here opens or rolls back a transaction, so the caller must
 * hold one and abandon it on an error.
 */
#include "pos-core/src/expenses/expense_flows.hpp"

#include <vector>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/expenses/expense_validation.hpp"
#include "pos-core/src/expenses/expense_view.hpp"
#include "pos-core/src/expenses/photos/bill_photo.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/expense_store.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/sales/shift.hpp"
#include "pos-core/src/repo/sales/shift_paid_out.hpp"
#include "pos-core/src/service/sale_record.hpp"

namespace pos {

namespace {

constexpr std::string_view kNoOutlet = "Set up this till with an outlet first";
constexpr std::string_view kEntityType = "POS Expense";

// A profile that was never cached becomes a not-configured error the user can act on, while a
// failed load is passed on as it came.
Result<Bootstrap> require_outlet_profile(Connection& connection) {
  TRY_ASSIGN(std::optional<Bootstrap> profile, Bootstrap::load_cached(connection));
  if (!profile) return std::unexpected(CoreError::not_configured(std::string(kNoOutlet)));
  return std::move(*profile);
}

// Only add_expense asks for this, because it needs device_short for the new number and the device
// for the shift check. A field that is present but empty counts as missing, so a half-finished
// set-up is refused before the first write.
Result<DeviceProfile> require_recording_device(Connection& connection) {
  TRY_ASSIGN(std::optional<DeviceProfile> device, load_device_profile(connection));
  const auto set = [](const std::optional<std::string>& text) { return text && !text->empty(); };
  if (!device || !set(device->server_url) || !set(device->device_short) || !set(device->pos_profile) ||
      !set(device->offline_prefix)) {
    return std::unexpected(CoreError::not_configured(std::string(kNoOutlet)));
  }
  return std::move(*device);
}

// The approver the writer names, checked; none when it names none.
Result<std::optional<std::string>> checked_approver(const ExpenseWriter& writer) {
  // Having no approver is a valid answer here; whether one is required is left to the caller.
  // add_expense asks the settings, while approver_of turns the empty answer into a permission
  // error.
  if (!writer.approver) return std::nullopt;
  TRY(require_expense_approver(*writer.approver));
  TRY(writer.host.check_approver(writer.queue.connection, *writer.approver));
  return std::string(*writer.approver);
}

// Used by change and cancel, which need an approver whatever needs_pin_to_add says; that setting
// matters only when adding.
Result<std::string> approver_of(const ExpenseWriter& writer) {
  TRY_ASSIGN(std::optional<std::string> approver, checked_approver(writer));
  if (!approver) {
    return std::unexpected(CoreError::permission("A manager's PIN is needed to change or delete an expense"));
  }
  return std::move(*approver);
}

std::optional<std::string> tax_template_of(const ExpenseSettings& settings) {
  if (!settings.tax) return std::nullopt;
  return settings.tax->template_name;
}

struct MinorAmounts {
  std::int64_t net = 0;
  std::int64_t tax = 0;
  std::int64_t total = 0;
};

Result<MinorAmounts> minor_amounts(const ValidExpense& valid, std::uint32_t precision) {
  MinorAmounts out;
  TRY_ASSIGN(out.net, to_minor_units(valid.net, precision));
  TRY_ASSIGN(out.tax, to_minor_units(valid.tax, precision));
  TRY_ASSIGN(out.total, to_minor_units(valid.total, precision));
  return out;
}

// Copies over just the fields a user can edit, so a change keeps the number, shift, business date,
// user, currency, precision and creation time of the record it started from. The texts, lines and
// taxes are moved out of `valid`, which must not be read for them afterwards. The photo is not
// handled here; the callers take it out and pass it to keep_bill_photo.
void take_valid(ExpenseRecord& record, ValidExpense& valid, const MinorAmounts& minor) {
  record.supplier = std::move(valid.supplier);
  record.payee_name = std::move(valid.payee_name);
  record.bill_no = std::move(valid.bill_no);
  record.bill_date = std::move(valid.bill_date);
  record.notes = std::move(valid.notes);
  record.mode_of_payment = valid.mode_of_payment;
  record.lines = std::move(valid.lines);
  record.taxes = std::move(valid.taxes);
  record.net_minor = minor.net;
  record.tax_minor = minor.tax;
  record.total_minor = minor.total;
}

// Sorting the keys makes the stored detail independent of the order in which a caller lists its
// members.
JsonValue audit_detail(std::initializer_list<std::pair<std::string_view, JsonValue>> members) {
  JsonValue out = JsonValue::object();
  for (const auto& [key, value] : members) out.set(key, value);
  return with_sorted_keys(std::move(out));
}

}  // namespace

Result<AddedExpense> add_expense(ExpenseWriter& writer, const ExpenseInput& input) {
  Connection& connection = writer.queue.connection;
  const Instant now = writer.queue.now;
  TRY_ASSIGN(const Bootstrap profile, require_outlet_profile(connection));
  const ExpenseSettings settings = writer.host.settings_from_profile(profile);
  // Held in a local because the check below receives only a view of this text, which must stay
  // alive until validation returns.
  const std::optional<std::string> excluded = writer.host.excluded_payment_mode(profile);
  TRY_ASSIGN(
      ValidExpense valid,
      validate_expense_input(connection, writer.host,
                             {.profile = profile,
                              .settings = settings,
                              .extra_categories = {},
                              .excluded_mode = excluded ? std::optional<std::string_view>(*excluded) : std::nullopt,
                              .site_host = writer.site_host},
                             input));
  // A missing approver is refused only when the outlet asks for a PIN to add. An approver who is
  // named is still checked on the next step, even where none was needed, since the name ends up in
  // approved_by.
  if (!writer.approver && settings.needs_pin_to_add) {
    return std::unexpected(CoreError::permission("A manager's PIN is needed to add an expense on this outlet"));
  }
  TRY(checked_approver(writer));
  TRY_ASSIGN(const DeviceProfile device, require_recording_device(connection));
  // Must stay ahead of check_sale_shift: that call is given open_shift_if_none, so looking for an
  // open shift after it would no longer show whether the day had been opened beforehand.
  if (writer.host.requires_day_open(connection)) {
    TRY_ASSIGN(const std::optional<ShiftRow> open, current_open_shift(connection));
    if (!open) return std::unexpected(CoreError::validation(std::string(writer.host.day_open_message())));
  }
  TRY_ASSIGN(const ShiftRow shift,
             check_sale_shift(connection, writer.acting_user, ShiftRule::open_shift_if_none, device, profile, now));

  const std::uint32_t precision = held_currency_precision(profile.profile.currency_precision);
  ExpenseRecord record;
  // The number is made before the first write because the paid-out is stored under it, and
  // change_expense and cancel_expense later find the paid-out by the same local_id.
  record.local_id = new_expense_number(device.device_short);
  TRY(insert_paid_out(connection,
                      {.local_id = record.local_id,
                       .shift_local_id = shift.local_id,
                       .mode_of_payment = valid.mode_of_payment,
                       .amount = valid.total,
                       .currency_precision = precision},
                      now));
  TRY_ASSIGN(const MinorAmounts minor, minor_amounts(valid, precision));
  // Remembers whether this write brought a photo of its own, which reset_photo_retries needs to
  // know once the row is stored.
  const bool new_photo = valid.photo.has_value();
  const std::optional<std::string> photo = std::move(valid.photo);
  record.shift_local_id = shift.local_id;
  // The host decides which business day `now` belongs to, so this may differ from the calendar
  // day. Zero padding keeps the text at a fixed width: month 3, day 5 ends in 03-05.
  const auto date = writer.host.business_date(profile, now);
  record.business_date = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  record.user = std::string(writer.acting_user);
  if (writer.approver) record.approved_by = std::string(*writer.approver);
  take_valid(record, valid, minor);
  record.currency = profile.profile.currency;
  record.precision = precision;
  record.created_at = record.updated_at = format_utc_millis(now);
  TRY(keep_bill_photo(connection, record, photo));
  TRY(queue_expense_event(writer.queue, record, "submit", profile, tax_template_of(settings), std::nullopt));
  const std::string_view table = writer.host.expense_table();
  TRY(upsert_expense_row(connection, table, record));
  TRY(reset_photo_retries(connection, table, record, new_photo));
  TRY(insert_audit_event(connection, "expense_added", kEntityType, record.local_id,
                         audit_detail({{"after", record.to_json()}}), writer.acting_user, now));
  // The count is read only here, after queue_expense_event has run, so that it includes this
  // expense's event.
  return AddedExpense{.local_id = record.local_id, .queued = writer.queue.queued};
}

// Rewrites an existing expense in place: the stored record is loaded, the new input validated in
// full, and the result laid over a copy. `before` stays untouched so that the audit row can show
// both states. No shift is looked up, as the expense stays in the shift it was recorded in.
Result<std::int64_t> change_expense(ExpenseWriter& writer, std::string_view local_id, const ExpenseInput& input) {
  Connection& connection = writer.queue.connection;
  const Instant now = writer.queue.now;
  TRY_ASSIGN(const std::string approver, approver_of(writer));
  TRY_ASSIGN(const Bootstrap profile, require_outlet_profile(connection));
  const ExpenseSettings settings = writer.host.settings_from_profile(profile);
  const std::optional<std::string> excluded = writer.host.excluded_payment_mode(profile);
  const std::string_view table = writer.host.expense_table();
  TRY_ASSIGN(const ExpenseRecord before, load_live_expense(connection, table, local_id));
  // Categories already on the expense stay allowed, so a bill can still be corrected after one of
  // them was disabled or removed from the master records.
  std::vector<std::string> kept_categories;
  for (const StoredLine& line : before.lines) kept_categories.push_back(line.category);
  TRY_ASSIGN(
      ValidExpense valid,
      validate_expense_input(connection, writer.host,
                             {.profile = profile,
                              .settings = settings,
                              .extra_categories = kept_categories,
                              .excluded_mode = excluded ? std::optional<std::string_view>(*excluded) : std::nullopt,
                              .site_host = writer.site_host},
                             input));
  TRY(update_paid_out(connection, before.local_id, valid.mode_of_payment, valid.total, now));
  // The record keeps the precision it was first stored with, so its minor amounts are scaled by
  // that one and not by the profile's current value.
  TRY_ASSIGN(const MinorAmounts minor, minor_amounts(valid, before.precision));
  const bool new_photo = valid.photo.has_value();
  const std::optional<std::string> photo = std::move(valid.photo);
  ExpenseRecord record = before;
  record.approved_by = approver;
  take_valid(record, valid, minor);
  record.updated_at = format_utc_millis(now);
  TRY(keep_bill_photo(connection, record, photo));
  TRY(queue_expense_event(writer.queue, record, "amend", profile, tax_template_of(settings), std::nullopt));
  TRY(upsert_expense_row(connection, table, record));
  TRY(reset_photo_retries(connection, table, record, new_photo));
  TRY(insert_audit_event(
      connection, "expense_changed", kEntityType, record.local_id,
      audit_detail({{"before", before.to_json()}, {"after", record.to_json()}, {"approved_by", JsonValue(approver)}}),
      writer.acting_user, now));
  return writer.queue.queued;
}

// Keeps the row and marks it cancelled: the amounts, lines and taxes stay as they were, and only
// the approver, status and update time change. The reason is checked before anything is read or
// written. It is not set on the record here but handed to the event and the audit detail.
Result<std::int64_t> cancel_expense(ExpenseWriter& writer, std::string_view local_id, std::string_view reason) {
  Connection& connection = writer.queue.connection;
  const Instant now = writer.queue.now;
  TRY_ASSIGN(const std::string normalized, normalize_delete_reason(reason));
  TRY_ASSIGN(const std::string approver, approver_of(writer));
  TRY_ASSIGN(const Bootstrap profile, require_outlet_profile(connection));
  const ExpenseSettings settings = writer.host.settings_from_profile(profile);
  const std::string_view table = writer.host.expense_table();
  TRY_ASSIGN(const ExpenseRecord before, load_live_expense(connection, table, local_id));
  TRY(cancel_paid_out(connection, before.local_id, now));
  ExpenseRecord record = before;
  record.approved_by = approver;
  record.status = "cancelled";
  record.updated_at = format_utc_millis(now);
  TRY(queue_expense_event(writer.queue, record, "cancel", profile, tax_template_of(settings), normalized));
  TRY(upsert_expense_row(connection, table, record));
  TRY(insert_audit_event(
      connection, "expense_deleted", kEntityType, record.local_id,
      audit_detail(
          {{"before", before.to_json()}, {"reason", JsonValue(normalized)}, {"approved_by", JsonValue(approver)}}),
      writer.acting_user, now));
  return writer.queue.queued;
}

}  // namespace pos
