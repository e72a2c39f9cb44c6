/*
 * Carries out the expense commands by checking who is acting, then handing the work to the core's
 * expense functions within a database job. Adding, changing and deleting go through write_expense,
 * which takes the day lock, runs the given write in one transaction and builds the answered view
 * there. The set-up, list and quote go through read_job, which loads the cached profile first and
 * takes no day lock. User and approval checks come before the lock, so a refused command never
 * holds up other writers. Core errors are converted with from_core on the way out.
 */
#include "restaurant-core/src/service/expenses/expense_service.hpp"

#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/erp/server_url.hpp"
#include "pos-core/src/expenses/expense_flows.hpp"
#include "pos-core/src/expenses/expense_setup.hpp"
#include "pos-core/src/expenses/expense_validation.hpp"
#include "pos-core/src/expenses/photos/bill_photo.hpp"
#include "pos-core/src/records/bootstrap/payments.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/expense_store.hpp"
#include "restaurant-core/src/day/expense_day.hpp"
#include "restaurant-core/src/service/day/day_lookups.hpp"
#include "restaurant-core/src/service/settle/billing_gates.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kNoOutlet = "Set up this till with an outlet first";

// Dereferences the registry's expense host without a check, so the registry must carry one before
// any expense command runs.
const pos::ExpenseHost& host_of(const RestaurantService& service) { return *service.app().registry().expense_host; }

// The host the message that expenses are off names: the site directory's.
std::string site_host(const RestaurantService& service) {
  // An address that does not parse gives an empty host instead of failing the command.
  const auto parsed = pos::parse_url(service.app().config().site_finder_address);
  return parsed ? parsed->host : std::string();
}

// Two refusals are kept apart: a failing lookup passes its own error on, while a lookup that finds
// nobody answers `locked`.
Result<std::string> require_acting_user(const RestaurantService& service) {
  TRY_ASSIGN(const std::optional<std::string> user, service.acting_user());
  if (!user) return std::unexpected(RestaurantError(ErrorCode::locked, "Unlock the till first"));
  return *user;
}

// Only the manager's user goes on to the writer as approver. A refused approval returns its error
// before anything is written.
Result<std::string> approving_manager(const RestaurantService& service, const ExpenseApproval& approval) {
  TRY_ASSIGN(ManagerEntry manager, service.manager_approval(approval.approver, approval.pin, kApproveExpenses));
  return std::move(manager.user);
}

// A load error keeps its own code; a profile that was never cached becomes not_configured. The
// caller must already be inside a job, since the connection is borrowed.
Result<pos::Bootstrap> cached_profile(pos::Connection& db) {
  TRY_ASSIGN(std::optional<pos::Bootstrap> profile, from_core(pos::Bootstrap::load_cached(db)));
  if (!profile) return std::unexpected(RestaurantError(ErrorCode::not_configured, std::string(kNoOutlet)));
  return std::move(*profile);
}

// Reads the expense back through the connection it is given, so within write_expense's transaction
// it sees the row just written. There, a missing profile or row fails the whole write instead of
// answering without a view.
Result<pos::ExpenseView> view_in_job(pos::Connection& db, const pos::ExpenseHost& host, std::string_view local_id) {
  TRY_ASSIGN(const pos::Bootstrap profile, cached_profile(db));
  TRY_ASSIGN(const std::optional<pos::ListedExpense> listed,
             from_core(pos::load_listed_expense(db, host.expense_table(), local_id)));
  if (!listed) return std::unexpected(RestaurantError(ErrorCode::not_found, "Expense not found"));
  // The single row is passed as a span of one, so this and expense_list share the same name
  // loader.
  TRY_ASSIGN(const pos::ExpenseViewNames names,
             from_core(pos::load_expense_view_names(db, host, std::span(&*listed, 1))));
  return pos::expense_view(names, profile, *listed);
}

// The write callback fills local_id and queued and leaves the view empty; write_expense sets the
// view within the same transaction.
struct WrittenExpense {
  std::string local_id;
  // How many events the write put in the queue. Zero means the outbox counts need no refresh.
  std::int64_t queued = 0;
  pos::ExpenseView view;
};

// One job: the staging photo of a pending expense put in place.
Result<void> place_pending_photo(const RestaurantService& service, std::string_view local_id) {
  const pos::ExpenseHost& host = host_of(service);
  return from_core(service.app().db_task([&](pos::Connection& db) -> pos::Result<void> {
    TRY_ASSIGN(const std::optional<pos::ExpenseRecord> record,
               pos::load_expense_row(db, host.expense_table(), local_id));
    // A missing record, a photo in another state or one without a hash is left alone and still
    // counts as success, so the step can run after an add or edit that brought no photo.
    if (record && record->photo_state == "pending" && record->photo_sha256) {
      pos::place_bill_photo(db, local_id, *record->photo_sha256);
    }
    return {};
  }));
}

// The frame every writing expense command shares once the acting user and
// the approver are known: the day lock, one transaction whose view is built
// before it commits, the outbox counts and the sync woken, the photo put in
// place. The expense is recorded once the job has committed: a failing
// photo step is only logged.
template <class Write>
Result<pos::ExpenseView> write_expense(const RestaurantService& service, const std::string& acting_user,
                                       const std::optional<std::string>& approver, bool place_photo, Write&& write) {
  // Held to the end of the function, so placing the photo is covered as well as the transaction.
  // The time is read after the lock is won: a command that waited for another writer gets the time
  // it really starts.
  const SettlePermit day_lock = service.write_lock().acquire();
  const pos::Instant now = service.clock().now();
  const pos::ExpenseHost& host = host_of(service);
  const std::string site = site_host(service);
  TRY_ASSIGN(WrittenExpense written, in_day_transaction(service, [&](pos::Connection& db) -> Result<WrittenExpense> {
               pos::EventQueue queue{.connection = db, .registry = service.app().registry(), .queued = 0, .now = now};
               // The approver is only a view into the caller's string, which outlives the
               // transaction. Without an approval the field is empty, not an empty name.
               pos::ExpenseWriter writer{
                   .queue = queue,
                   .host = host,
                   .acting_user = acting_user,
                   .approver = approver ? std::optional<std::string_view>(*approver) : std::nullopt,
                   .site_host = site};
               TRY_ASSIGN(WrittenExpense out, write(writer));
               // Building the view can still fail, and then the transaction returns that error in
               // place of the written expense.
               TRY_ASSIGN(out.view, view_in_job(db, host, out.local_id));
               return out;
             }));
  if (written.queued > 0) service.app().refresh_outbox_counts();
  // Runs after the transaction because the photo should be put in place only for an expense that
  // is really stored. Its failure must not be returned: the caller would take a recorded expense
  // for a refused one and might enter it again.
  if (place_photo) {
    const auto placed = place_pending_photo(service, written.local_id);
    if (!placed) {
      pos::log_warn(fmt::format("bill photo not put in place: {}", placed.error().message),
                    {{"local_id", written.local_id}});
    }
  }
  // Woken even when nothing was queued or the photo could not be placed.
  service.app().wake_sync();
  return std::move(written.view);
}

// Keeps the order of the stored rows. No tax rows give an empty array, not null.
pos::JsonValue tax_rows_json(const std::vector<pos::StoredExpenseTax>& rows) {
  pos::JsonValue out = pos::JsonValue::array();
  for (const pos::StoredExpenseTax& row : rows) {
    pos::JsonValue item = pos::JsonValue::object();
    item.set("description", row.description);
    item.set("rate", row.rate);
    item.set("amount", row.amount);
    out.push_back(std::move(item));
  }
  return out;
}

// Builds the form's object from values already read, with no database access. Each key is present
// in every answer: a missing reason, cash supplier or tax is written as null, and empty lists as
// empty arrays, so the form need not test for absent keys.
pos::JsonValue setup_json(const pos::ExpenseSettings& settings, const std::vector<pos::ExpenseCategory>& categories,
                          const std::vector<pos::ExpenseSupplier>& suppliers,
                          const std::vector<pos::ExpensePaymentMethod>& modes, const std::string& cash_mode) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("onServer", settings.present);
  out.set("enabled", settings.enabled);
  out.set("reason", pos::json_or_null(settings.reason));
  out.set("needsPinToAdd", settings.needs_pin_to_add);
  out.set("cashSupplier", pos::json_or_null(settings.cash_supplier));
  // Null here means that no tax is set up, which differs from a tax object whose "rows" array is
  // empty.
  if (settings.tax) {
    pos::JsonValue tax = pos::JsonValue::object();
    tax.set("template", settings.tax->template_name);
    pos::JsonValue rows = pos::JsonValue::array();
    for (const pos::ExpenseTaxRow& row : settings.tax->rows) {
      pos::JsonValue item = pos::JsonValue::object();
      item.set("accountHead", row.account_head);
      item.set("description", row.description);
      item.set("rate", row.rate);
      rows.push_back(std::move(item));
    }
    tax.set("rows", std::move(rows));
    out.set("tax", std::move(tax));
  } else {
    out.set("tax", pos::JsonValue(nullptr));
  }
  pos::JsonValue photo = pos::JsonValue::object();
  photo.set("maxSide", pos::JsonValue(static_cast<std::uint64_t>(settings.photo_max_side)));
  photo.set("maxBytes", pos::JsonValue(settings.photo_max_bytes));
  out.set("photo", std::move(photo));
  pos::JsonValue category_list = pos::JsonValue::array();
  for (const pos::ExpenseCategory& category : categories) {
    pos::JsonValue item = pos::JsonValue::object();
    item.set("id", category.id);
    item.set("name", category.title);
    item.set("nameAr", pos::json_or_null(category.name_ar));
    item.set("active", category.enabled);
    category_list.push_back(std::move(item));
  }
  out.set("categories", std::move(category_list));
  pos::JsonValue supplier_list = pos::JsonValue::array();
  for (const pos::ExpenseSupplier& supplier : suppliers) {
    pos::JsonValue item = pos::JsonValue::object();
    item.set("id", supplier.id);
    item.set("name", supplier.title);
    item.set("isCashSupplier", supplier.is_cash_supplier);
    supplier_list.push_back(std::move(item));
  }
  out.set("suppliers", std::move(supplier_list));
  pos::JsonValue mode_list = pos::JsonValue::array();
  for (const pos::ExpensePaymentMethod& mode : modes) {
    pos::JsonValue item = pos::JsonValue::object();
    item.set("modeOfPayment", mode.mode_of_payment);
    item.set("cash", mode.is_cash);
    mode_list.push_back(std::move(item));
  }
  out.set("modes", std::move(mode_list));
  out.set("cashMode", cash_mode);
  return out;
}

// The reader's own result travels as the value inside the job's result, and job_result joins the
// two layers. This way a restaurant error from the reader keeps its code, instead of having to be
// turned into a core error to leave the job.
template <class Read>
auto read_job(const RestaurantService& service, Read&& read) {
  using Answer = std::invoke_result_t<Read&, pos::Connection&, const pos::Bootstrap&>;
  return job_result(service.app().db_task([&](pos::Connection& db) -> pos::Result<Answer> {
    auto profile = cached_profile(db);
    // Returned as a successful job that carries a failed answer, so not_configured reaches the
    // caller unchanged.
    if (!profile) return Answer(std::unexpected(std::move(profile).error()));
    return read(db, *profile);
  }));
}

}  // namespace

// The only one of the three writing commands that asks require_billing_day; changing and deleting
// skip that gate. The approval is optional here: without one the expense is written with no
// approver, and the core's add_expense decides with that.
Result<pos::ExpenseView> expense_add(const RestaurantService& service, const pos::ExpenseInput& input,
                                     const std::optional<ExpenseApproval>& approval) {
  TRY_ASSIGN(const std::string acting_user, require_acting_user(service));
  TRY(require_billing_day(service));
  std::optional<std::string> approver;
  if (approval) {
    TRY_ASSIGN(approver, approving_manager(service, *approval));
  }
  return write_expense(service, acting_user, approver, true, [&](pos::ExpenseWriter& writer) -> Result<WrittenExpense> {
    TRY_ASSIGN(pos::AddedExpense added, from_core(pos::add_expense(writer, input)));
    return WrittenExpense{.local_id = std::move(added.local_id), .queued = added.queued, .view = {}};
  });
}

// An approval is required, unlike for adding. The core call answers just the number of queued
// events, so the local id for the view is the one passed in.
Result<pos::ExpenseView> expense_edit(const RestaurantService& service, std::string_view local_id,
                                      const pos::ExpenseInput& input, const ExpenseApproval& approval) {
  TRY_ASSIGN(const std::string acting_user, require_acting_user(service));
  TRY_ASSIGN(const std::string approver, approving_manager(service, approval));
  return write_expense(service, acting_user, approver, true, [&](pos::ExpenseWriter& writer) -> Result<WrittenExpense> {
    TRY_ASSIGN(const std::int64_t queued, from_core(pos::change_expense(writer, local_id, input)));
    return WrittenExpense{.local_id = std::string(local_id), .queued = queued, .view = {}};
  });
}

Result<pos::ExpenseView> expense_delete(const RestaurantService& service, std::string_view local_id,
                                        std::string_view reason, const ExpenseApproval& approval) {
  // The reason is tried first, so a bad one is refused before the manager's PIN is checked. Only
  // the failure is used here; cancel_expense receives the reason as it was given.
  TRY(from_core(pos::normalize_delete_reason(reason)));
  TRY_ASSIGN(const std::string acting_user, require_acting_user(service));
  TRY_ASSIGN(const std::string approver, approving_manager(service, approval));
  // The false leaves out the photo step, as deleting brings no new photo to put in place.
  return write_expense(
      service, acting_user, approver, false, [&](pos::ExpenseWriter& writer) -> Result<WrittenExpense> {
        TRY_ASSIGN(const std::int64_t queued, from_core(pos::cancel_expense(writer, local_id, reason)));
        return WrittenExpense{.local_id = std::string(local_id), .queued = queued, .view = {}};
      });
}

Result<pos::JsonValue> expense_setup(const RestaurantService& service) {
  // Only a failure of this check stops the command; the value it gives is not used.
  TRY(service.acting_user_after_idle_check());
  const pos::ExpenseHost& host = host_of(service);
  return read_job(service, [&](pos::Connection& db, const pos::Bootstrap& profile) -> Result<pos::JsonValue> {
    const std::optional<std::string> excluded = load_service_provider_mode(profile);
    const std::string cash_mode = pos::cash_mode_name(profile.payment_methods);
    // Points into the profile's document, which outlives its use in this job. The key is looked up
    // only when the document is an object; otherwise, or when the key is absent, a default JSON
    // value is passed on.
    const pos::JsonValue* listed =
        profile.document.value().is_object() ? profile.document.value().find("payment_methods") : nullptr;
    const std::vector<pos::ExpensePaymentMethod> modes =
        pos::expense_payment_methods(listed != nullptr ? *listed : pos::JsonValue(), profile.payment_methods,
                                     excluded ? std::optional<std::string_view>(*excluded) : std::nullopt);
    // The settings must come before the suppliers, because the cash supplier they name is needed
    // to build that list.
    const pos::ExpenseSettings settings = host.settings_from_profile(profile);
    TRY_ASSIGN(const std::vector<pos::JsonValue> records, from_core(host.master_records(db, "expense_supplier")));
    const std::vector<pos::ExpenseSupplier> suppliers = pos::expense_suppliers(records, settings.cash_supplier);
    TRY_ASSIGN(const std::vector<pos::ExpenseCategory> categories, from_core(pos::load_expense_categories(host, db)));
    return setup_json(settings, categories, suppliers, modes, cash_mode);
  });
}

// The names for all rows are loaded in one call rather than one per row, and the views keep the
// order of the rows. With no expenses the answer is an empty list.
Result<std::vector<pos::ExpenseView>> expense_list(const RestaurantService& service) {
  TRY(service.acting_user_after_idle_check());
  const pos::ExpenseHost& host = host_of(service);
  return read_job(
      service, [&](pos::Connection& db, const pos::Bootstrap& profile) -> Result<std::vector<pos::ExpenseView>> {
        TRY_ASSIGN(
            const std::vector<pos::ListedExpense> rows,
            from_core(pos::list_expenses(db, host.expense_table(), static_cast<std::int64_t>(kExpenseListLimit))));
        TRY_ASSIGN(const pos::ExpenseViewNames names, from_core(pos::load_expense_view_names(db, host, rows)));
        std::vector<pos::ExpenseView> views;
        views.reserve(rows.size());
        for (const pos::ListedExpense& row : rows) views.push_back(pos::expense_view(names, profile, row));
        return views;
      });
}

// Works out the split without writing anything, so a form can ask for it repeatedly. Expenses
// being available is checked before the amount is read, so a till with them off gets that message
// whatever was typed.
Result<pos::JsonValue> expense_quote(const RestaurantService& service, std::string_view total, bool with_vat,
                                     const std::optional<std::string>& tax) {
  TRY(service.acting_user_after_idle_check());
  const pos::ExpenseHost& host = host_of(service);
  const std::string site = site_host(service);
  return read_job(service, [&](pos::Connection& /*db*/, const pos::Bootstrap& profile) -> Result<pos::JsonValue> {
    const pos::ExpenseSettings settings = host.settings_from_profile(profile);
    TRY(from_core(pos::require_expenses_available(settings, host.server_too_old_message(), site)));
    const std::uint32_t precision = pos::held_currency_precision(profile.profile.currency_precision);
    TRY_ASSIGN(const pos::Decimal amount, from_core(pos::parse_line_amount(total, "The amount", precision)));
    TRY_ASSIGN(const pos::ExpenseTax split,
               from_core(pos::compute_expense_tax(settings, precision, amount, with_vat, tax)));
    // The net is what remains after the tax, so the two add up to the total. At a precision of 2,
    // a total of 115.00 with a computed tax of 15.00 gives a net of 100.00. A net out of range
    // fails the quote.
    TRY_ASSIGN(const pos::Decimal net, from_core(pos::amount_in_range(amount.sub(split.tax))));
    pos::JsonValue out = pos::JsonValue::object();
    out.set("net", net.to_fixed_string(precision));
    out.set("tax", split.tax.to_fixed_string(precision));
    out.set("total", amount.to_fixed_string(precision));
    out.set("taxes", tax_rows_json(split.rows));
    return out;
  });
}

}  // namespace restaurant
