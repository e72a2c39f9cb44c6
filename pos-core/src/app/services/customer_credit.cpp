// A customer's open House Account bills and credit position: the server is
// asked when the outlet and the link allow it, its answer cached, and the
// answer built from the cache and this till's own records.

#include "pos-core/src/app/services/customer_credit.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <fmt/core.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/seams/house_account_seam.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "pos-core/src/records/required_text.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "pos-core/src/repo/credit/facility.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/sales/open_invoice.hpp"

namespace pos {

namespace {

constexpr std::size_t kCustomerKeyLimit = 140;
constexpr std::uint32_t kMaxOpenInvoices = 1000;
constexpr std::string_view kNotAvailable = "the House Account records are not available";

// Hands out a bare pointer that the app's config keeps owning; it is never null on success, so the
// callers use it unchecked.
Result<HouseAccountSeam*> house_account(const PosApp& app) {
  if (!app.config().house_account) return std::unexpected(CoreError::not_configured(std::string(kNotAvailable)));
  return app.config().house_account.get();
}

CustomerKey key_of(const CustomerRow& customer) { return {customer.local_id, customer.erp_name}; }

// The server's name once the customer has one, the local id until then. The key therefore changes
// when the customer reaches the server, so code that stores or shows it takes it from a freshly
// read row.
const std::string& cache_key(const CustomerRow& customer) {
  return customer.erp_name ? *customer.erp_name : customer.local_id;
}

// What both operations read before asking the server.
struct CreditContext {
  CustomerRow customer;
  DeviceProfile device;
  std::uint32_t precision = 0;
  bool allowed = false;  // the outlet lets the server be asked
};

// Runs as one database job before any server call. `allowed` is the operation's own switch test on
// the profile: a false answer is no error and merely keeps the server from being asked, whereas a
// missing customer, device registration or profile fails the operation.
template <class Allowed>
Result<CreditContext> read_credit_context(Connection& connection, std::string_view key, Allowed allowed) {
  CreditContext context;
  TRY_ASSIGN(context.customer, find_customer(connection, key));
  TRY_ASSIGN(context.device, require_registered_device(connection));
  TRY_ASSIGN(const Bootstrap profile, Bootstrap::load_required(connection));
  context.precision = held_currency_precision(profile.profile.currency_precision);
  context.allowed = allowed(profile);
  return context;
}

// The link to ask, when the outlet, the customer and the link allow it.
std::optional<ErpClient> askable_link(const PosApp& app, const CreditContext& context) {
  // The erp_name test also protects the callers, which dereference the name as soon as they hold a
  // link.
  if (!context.allowed || !context.customer.erp_name || !app.server_reachable()) return std::nullopt;
  return app.erp_link();
}

// Failures that are part of normal work: the server away or busy, the
// customer not there yet, or a server without the method.
bool quiet_failure(const ErpError& error, bool customer_missing) {
  if (customer_missing) return true;
  if (error.kind == ErpErrorKind::offline || error.kind == ErpErrorKind::timeout) return true;
  if (error.kind == ErpErrorKind::server && error.status == 503) return true;
  // Lower-cased first so that the search for the missing-method message ignores the server's
  // capitals.
  std::string text = erp_error_text(error);
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find("failed to get method") != std::string::npos;
}

// The server's answer read as a record; every failure is logged unless quiet
// and becomes none, so the caches still answer.
template <class Record, class Reader>
std::optional<Record> ask_server(PosApp& app, const ErpClient& link, std::string_view method, const JsonValue& params,
                                 std::string_view erp_name, Reader read, std::string_view log_text) {
  // Four outcomes: a null answer means the server does not know the customer, a readable record is
  // returned, an unreadable one becomes a decode error, and a failed call keeps its own error.
  // Only a readable record marks the server online and only offline or timeout marks it away; the
  // other outcomes leave the flag as it was.
  const ErpResult<JsonValue> answer = link.call(method, params);
  ErpError error;
  bool customer_missing = false;
  if (answer && answer->is_null()) {
    error = ErpError::not_found(fmt::format("Customer {} not found on server", erp_name));
    customer_missing = true;
  } else if (answer) {
    auto record = read(*answer);
    if (record) {
      app.set_server_online(true);
      return std::move(*record);
    }
    error = ErpError::decode(record.error().text());
  } else {
    error = answer.error();
    if (error.kind == ErpErrorKind::offline || error.kind == ErpErrorKind::timeout) app.set_server_online(false);
  }
  if (!quiet_failure(error, customer_missing)) log_info(fmt::format("{}: {}", log_text, erp_error_text(error)));
  return std::nullopt;
}

// Fails on overflow instead of wrapping, so a sum outside 64 bits never shows up as a plausible
// amount.
Result<std::int64_t> checked_sum(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::unexpected(CoreError::validation("amount out of range"));
  return sum;
}

Result<std::uint32_t> cached_precision(Connection& connection) {
  TRY_ASSIGN(const auto precision, cached_currency_precision(connection));
  if (!precision) return std::unexpected(CoreError::not_configured("POS Profile has not been downloaded yet"));
  return *precision;
}

// An instant the server sent, in the shared form; none when it does not read.
std::optional<std::string> stored_time_text(const std::optional<std::string>& text) {
  const auto time = parse_stored_time(text);
  if (!time) return std::nullopt;
  return format_utc_millis(*time);
}

// A branch master's answer from its own copy replaces the cached one only
// when it is known to be newer.
bool newer_than_cache(const OpenInvoicesAnswer& answer, const std::optional<OpenInvoiceHead>& cached) {
  // With nothing cached, any answer is taken, even one without a readable time. Otherwise an
  // undated answer loses, a dated one beats a cached head whose time cannot be read, and equal
  // times keep the cache: against a head of 10:00, an answer of 09:59 or 10:00 is passed over and
  // one of 10:01 is used.
  if (!cached) return true;
  const auto answered = parse_stored_time(answer.as_of);
  if (!answered) return false;
  const auto kept = parse_stored_time(cached->as_of);
  return !kept || *kept < *answered;
}

Result<OpenBillsView> open_bills_view(Connection& connection, const HouseAccountSeam& seam, std::string_view key,
                                      const std::optional<OpenInvoicesAnswer>& answer) {
  // The customer is looked up again because this job runs after the server call, and the row may
  // have changed since the context was read.
  TRY_ASSIGN(const CustomerRow customer, find_customer(connection, key));
  TRY_ASSIGN(const std::uint32_t precision, cached_precision(connection));
  TRY_ASSIGN(const auto cached, load_open_invoice_head(connection, key_of(customer)));

  std::optional<OpenBillRows> given;
  // A real answer was stored just before this job, so its rows carry the fetch time of the cached
  // head. A branch master's copy was not stored and carries its own as_of instead. If neither
  // applies, `given` stays empty and the seam gets no rows from the server.
  if (answer && !answer->offline) {
    TRY_ASSIGN(given, open_bill_rows(*answer, precision, cached ? cached->fetched_at : ""));
  } else if (answer && newer_than_cache(*answer, cached)) {
    TRY_ASSIGN(given, open_bill_rows(*answer, precision, stored_time_text(answer->as_of).value_or("")));
  }
  TRY_ASSIGN(const CustomerOpenBills merged,
             seam.customer_open_bills(connection, key_of(customer), precision, given, false));

  OpenBillsView view;
  view.customer_key = cache_key(customer);
  for (const OpenBill& entry : merged.bills) {
    const StoredOpenInvoice& bill = entry.bill;
    view.bills.push_back({.key = bill.key,
                          .posting_date = bill.posting_date,
                          .name = bill.name,
                          .local_id = bill.local_id,
                          .offline_number = bill.offline_number,
                          .outlet = bill.outlet,
                          .grand_total = format_minor(bill.grand_total_minor, precision),
                          .outstanding = format_minor(bill.outstanding_minor, precision),
                          .local = entry.local});
  }
  if (merged.summary) {
    // The local changes are added to the server's figures before formatting. Outstanding is held
    // at zero: with 5000 minor units from the server and a change of -7000, the sum of -2000 is
    // shown as 0. The advance has no such floor.
    TRY_ASSIGN(const std::int64_t outstanding,
               checked_sum(merged.summary->outstanding_minor, merged.outstanding_change_minor));
    TRY_ASSIGN(const std::int64_t advance, checked_sum(merged.summary->advance_minor, merged.advance_change_minor));
    view.outstanding = format_minor(std::max<std::int64_t>(outstanding, 0), precision);
    view.advance = format_minor(advance, precision);
    view.as_of = merged.summary->as_of;
    view.more = merged.summary->more;
  }
  // Also true when the branch master's copy was older than the cache and its rows were passed
  // over.
  view.offline = !answer || answer->offline;
  return view;
}

// The server's status in the cached form. An overdue amount that does not
// fit is dropped; the others fail.
Result<CustomerCredit> credit_to_store(const CreditStatusRecord& status, std::uint32_t precision, Instant now) {
  CustomerCredit credit;
  // Amounts are converted at the precision passed in, so it must be the one of the currently held
  // profile.
  TRY_ASSIGN(credit.outstanding_minor, to_minor_units(status.outstanding, precision));
  if (status.credit_limit) {
    TRY_ASSIGN(const std::int64_t limit, to_minor_units(*status.credit_limit, precision));
    // The server sends 0 for a customer without a limit.
    if (limit > 0) credit.limit_minor = limit;
  }
  if (status.overdue) {
    if (const auto overdue = to_minor_units(*status.overdue, precision)) credit.overdue_minor = *overdue;
  }
  credit.local_fetched_at = format_utc_millis(now);
  // The server's own time is preferred; if it is absent or unreadable, this till's time stands in,
  // which is why local_fetched_at is set first.
  credit.fetched_at = stored_time_text(status.as_of).value_or(credit.local_fetched_at);
  credit.oldest_unpaid = status.oldest_unpaid;
  credit.credit_days = status.credit_days;
  return credit;
}

}  // namespace

// Goes in three stages: a database job reads the context, the server is asked outside any job so
// that no connection is held during the call, and further jobs store the answer and build the
// view. Without an answer the last stage still runs on what the till holds.
Result<OpenBillsView> PosApp::fetch_open_invoices(std::string_view customer_key, std::uint32_t limit) {
  TRY_ASSIGN(HouseAccountSeam* const seam, house_account(*this));
  // Without a session these refuse as they do without their own seam.
  TRY(require_session_unlocked(config_.session, *this, kNotAvailable));
  TRY_ASSIGN(const std::string key, required_text(customer_key, kCustomerKeyLimit, "Customer"));
  TRY_ASSIGN(const CreditContext context, db_task([&](Connection& connection) {
               return read_credit_context(connection, key, [](const Bootstrap& profile) {
                 return profile.extension("credit") != nullptr &&
                        server_feature_enabled(profile, "credit_settle_invoices");
               });
             }));
  // Taken before the server is asked, so the cached rows are stamped with the time of asking,
  // never a later one.
  const Instant now = clock().now();

  std::optional<OpenInvoicesAnswer> answer;
  if (const auto link = askable_link(*this, context)) {
    JsonValue params = JsonValue::object();
    params.set("device_id", JsonValue(context.device.device_id));
    params.set("customer", JsonValue(*context.customer.erp_name));
    // The caller's limit is forced into 1 to 1000: 0 asks for one bill and 5000 for 1000.
    params.set("limit", JsonValue(std::clamp<std::uint32_t>(limit, 1, kMaxOpenInvoices)));
    if (context.device.role == DeviceRole::terminal) {
      params.set("customer_local_id", JsonValue(context.customer.local_id));
    }
    answer =
        ask_server<OpenInvoicesAnswer>(*this, *link, "credit.get_open_invoices", params, *context.customer.erp_name,
                                       read_open_invoices_answer, "open bills not fetched");
  }

  // A branch master's copy is shown when newer but never cached: the next
  // real answer must not be taken for older than it.
  if (answer && !answer->offline) {
    // An error while storing ends the whole call, so a real answer is shown only once it is in the
    // cache.
    TRY(db_task([&](Connection& connection) -> Result<void> {
      TRY_ASSIGN(const CustomerRow customer, find_customer(connection, key));
      TRY_ASSIGN(const OpenBillRows rows, open_bill_rows(*answer, context.precision, format_utc_millis(now)));
      return replace_open_invoice_cache(connection, key_of(customer), rows);
    }));
  }
  return db_task([&](Connection& connection) { return open_bills_view(connection, *seam, key, answer); });
}

Result<CreditStatusResult> PosApp::fetch_credit_status(std::string_view customer_key) {
  TRY_ASSIGN(HouseAccountSeam* const seam, house_account(*this));
  // Without a session these refuse as they do without their own seam.
  TRY(require_session_unlocked(config_.session, *this, kNotAvailable));
  TRY_ASSIGN(const std::string key, required_text(customer_key, kCustomerKeyLimit, "Customer"));
  TRY_ASSIGN(const CreditContext context, db_task([&](Connection& connection) {
               // Follows the same stages as fetch_open_invoices, but under the House Account
               // switch, without the extra test for settling invoices.
               return read_credit_context(connection, key, house_account_enabled);
             }));
  const Instant now = clock().now();

  std::optional<CreditStatusRecord> fresh;
  if (const auto link = askable_link(*this, context)) {
    JsonValue params = JsonValue::object();
    params.set("device_id", JsonValue(context.device.device_id));
    params.set("customer", JsonValue(*context.customer.erp_name));
    fresh = ask_server<CreditStatusRecord>(*this, *link, "credit.get_status", params, *context.customer.erp_name,
                                           read_credit_status_record, "credit status not fetched");
  }
  if (fresh) {
    // Device and profile are required again, as either may have gone during the server call. The
    // precision also comes from the profile held now, not from the context, so the minor units
    // stored match the current currency setting.
    TRY(db_task([&](Connection& connection) -> Result<void> {
      TRY_ASSIGN(const CustomerRow customer, find_customer(connection, key));
      TRY(require_registered_device(connection));
      TRY_ASSIGN(const Bootstrap profile, Bootstrap::load_required(connection));
      TRY_ASSIGN(const CustomerCredit credit,
                 credit_to_store(*fresh, held_currency_precision(profile.profile.currency_precision), now));
      return store_customer_credit(connection, cache_key(customer), credit);
    }));
  }

  // Runs whether or not the server answered. Its failure is only logged, because the view below
  // can be built without it.
  if (const auto refreshed = seam->fetch_unsynced_credit(*this, context.customer); !refreshed) {
    log_info(fmt::format("branch credit not refreshed: {}", refreshed.error().message));
  }

  return db_task([&](Connection& connection) -> Result<CreditStatusResult> {
    TRY_ASSIGN(const std::uint32_t precision, cached_precision(connection));
    CreditStatusResult result;
    // `fresh` is passed on as well as stored, so the seam can tell an answer from this call from
    // an older cached one.
    TRY_ASSIGN(result.view, seam->credit_status_view(connection, key_of(context.customer), precision, now, fresh));
    TRY_ASSIGN(result.facility_change_pending, facility_change_pending(connection, context.customer.erp_name, now));
    // A switch-on made here that the server has not taken yet stands.
    if (fresh && !result.facility_change_pending) result.credit_enabled = fresh->credit_enabled;
    return result;
  });
}

Result<void> PosApp::require_house_account() {
  TRY_ASSIGN(const auto profile, db_task([](Connection& connection) { return Bootstrap::load_cached(connection); }));
  // An outlet with no cached profile is refused like one that is switched off, whereas an error
  // reading the profile is returned as it is.
  if (profile && allows_new_customer_facility(*profile)) return {};
  return std::unexpected(CoreError::validation("House Account is not switched on at this outlet"));
}

}  // namespace pos
