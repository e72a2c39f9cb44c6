/*
 * Checks a House Account tender, refreshes the customer's status at pay time, and works out the
 * account share and print lines that go with the invoice. check_house_account_order supplies the
 * profile, check_credit_tender tests amount, key and customer against it, and refresh_at_pay_time
 * repeats the customer test with a switch the server reported. Afterwards invoice_house_account
 * adds the earlier shares and credit_print_for_invoice builds the print lines. Refusals return as
 * errors, while an unanswered refresh or failed print lines are logged and the settlement goes on.
 * The functions keep no state: profile, customer and amount pass between them as values.
 */
#include "restaurant-core/src/service/settle/house_account_tender.hpp"

#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "restaurant-core/src/bills/settle_payments.hpp"
#include "restaurant-core/src/records/local_time.hpp"

namespace restaurant {

namespace {

// Shared by the test on the typed key and the test on the found customer, so both ways of naming
// the walk-in customer give the same refusal.
constexpr std::string_view kNeedsNamedCustomer = "House Account needs a named customer";

RestaurantError validation(std::string_view text) { return {ErrorCode::validation, text}; }

}  // namespace

Result<pos::Bootstrap> require_house_account_profile(pos::PosApp& app) {
  // A failed read leaves here with its own error. A read that works but finds no profile gives an
  // empty optional, which the next test turns into not_configured.
  TRY_ASSIGN(auto profile,
             app.db_task([](pos::Connection& connection) { return pos::Bootstrap::load_cached(connection); }));
  if (!profile)
    return std::unexpected(RestaurantError(ErrorCode::not_configured, "Set up this till with an outlet first"));
  if (!pos::house_account_enabled(*profile)) {
    return std::unexpected(RestaurantError(ErrorCode::credit_off, "House Account is not switched on for this outlet"));
  }
  return std::move(*profile);
}

Result<pos::Bootstrap> check_house_account_order(pos::PosApp& app, const OrderState& order,
                                                 bool complete_for_provider) {
  // Required before the order is looked at, so a till with the House Account off answers that
  // first, even for a prepaid order.
  TRY_ASSIGN(pos::Bootstrap profile, require_house_account_profile(app));
  if (complete_for_provider) {
    return std::unexpected(validation("An order a service provider completes cannot go on House Account"));
  }
  if (order.prepaid) return std::unexpected(validation("A prepaid QR order cannot go on House Account"));
  return profile;
}

Result<pos::CustomerRow> find_customer_by_key(pos::PosApp& app, std::string_view key) {
  return app.db_task([&](pos::Connection& connection) { return pos::find_customer(connection, key); });
}

Result<void> check_house_account_customer(const pos::Bootstrap& bootstrap, const pos::CustomerRow& customer,
                                          std::optional<bool> reported_switch) {
  const std::optional<std::string>& walk_in = bootstrap.profile.customer;
  // Compared only when both names exist: a customer without an ERPNext name cannot match, and an
  // outlet without a walk-in customer skips the test.
  if (customer.erp_name && walk_in && *customer.erp_name == *walk_in) {
    return std::unexpected(validation(kNeedsNamedCustomer));
  }
  if (customer.disabled) return std::unexpected(validation(fmt::format("{} is disabled", customer.customer_name)));
  // A reported switch wins over the stored one even when it is false. With neither known the
  // customer counts as not switched on.
  const bool switched_on = reported_switch ? *reported_switch : customer.credit_enabled.value_or(false);
  // The switch counts only while the profile's customer_flag is on; with the flag off a customer
  // whose switch is off still passes.
  if (pos::credit_flag(bootstrap, "customer_flag") && !switched_on) {
    return std::unexpected(RestaurantError(ErrorCode::customer_not_enabled,
                                           fmt::format("{} is not enabled for House Account", customer.customer_name)));
  }
  return {};
}

Result<CheckedCreditTender> check_credit_tender(pos::PosApp& app, const pos::Bootstrap& bootstrap,
                                                const CreditTender& tender, std::uint32_t precision,
                                                const std::optional<HouseAccountShare>& earlier_shares) {
  TRY_ASSIGN(pos::Decimal amount, parse_amount(tender.amount, "House Account"));
  if (amount.is_zero() || amount.is_negative()) {
    return std::unexpected(validation("The House Account amount must be more than zero"));
  }
  // Rounding must leave the amount unchanged: at precision 2, 12.34 stays itself and passes, while
  // 12.345 becomes another value and is refused.
  if (amount.round_dp(precision) != amount) {
    return std::unexpected(
        validation(fmt::format("The House Account amount {} has more decimals than the currency", amount.to_string())));
  }

  const std::string_view key = pos::trim(tender.customer_key);
  // Catches the walk-in customer by its ERPNext name without a database read. The same customer
  // named by local id gets past this line and is caught by check_house_account_customer once the
  // row is found.
  if (key.empty() || (bootstrap.profile.customer && key == *bootstrap.profile.customer)) {
    return std::unexpected(validation(kNeedsNamedCustomer));
  }
  // Counts characters rather than bytes, so a key of 140 letters passes even when each letter
  // takes several bytes.
  if (pos::code_point_count(key) > kMaxCustomerKeyChars)
    return std::unexpected(validation("The customer is not valid"));

  TRY_ASSIGN(pos::CustomerRow customer, find_customer_by_key(app, key));
  TRY(check_house_account_customer(bootstrap, customer));
  // Comes last because it needs the found row: shares are compared by local id, whichever kind of
  // key was typed.
  TRY(check_one_house_account(earlier_shares, customer.local_id));
  return CheckedCreditTender{std::move(customer), amount};
}

Result<void> refresh_at_pay_time(const std::shared_ptr<CreditStatusSeam>& seam, RefreshTimer& timer,
                                 const pos::Bootstrap& bootstrap, const pos::CustomerRow& customer) {
  // The asking thread owns what it uses, so a late answer lands in a promise
  // nobody waits on any more.
  std::promise<Result<CreditRefresh>> promise;
  // The future has to be taken before the promise moves into the thread, after which this function
  // holds only the receiving end.
  std::future<Result<CreditRefresh>> answer = promise.get_future();
  try {
    // Detached, since joining the thread would make the settlement wait as long as the request
    // takes. The lambda is mutable because set_value changes the promise it holds.
    std::thread([seam, customer, promise = std::move(promise)]() mutable {
      // An exception leaving a thread's function would end the whole program, so a throw from the
      // seam is turned into an error that the waiting side reads as a failed answer.
      try {
        promise.set_value(seam->fetch_credit_status(customer));
      } catch (const std::exception& error) {
        promise.set_value(std::unexpected(RestaurantError(ErrorCode::internal, error.what())));
      } catch (...) {
        promise.set_value(std::unexpected(RestaurantError(ErrorCode::internal, "the status check failed")));
      }
    }).detach();
  } catch (const std::system_error& error) {
    // Reached when the system cannot start another thread; the tender then stands on the stored
    // status.
    pos::log_info(fmt::format("House Account not refreshed at pay time: {}", error.what()));
    return {};
  }

  // get() blocks without a limit, so it is called only once the timer has seen an answer arrive.
  if (!timer.answered_within(answer, kPayTimeRefreshLimit)) {
    pos::log_info("House Account not refreshed at pay time: the server was slow");
    return {};
  }
  const Result<CreditRefresh> refresh = answer.get();
  if (!refresh) {
    pos::log_info(fmt::format("House Account not refreshed at pay time: {}", refresh.error().message));
    return {};
  }
  // Without a switch in the answer the stored one, already checked, stands.
  if (!refresh->check_applies || !refresh->credit_enabled) return {};
  // Only the switch is taken from the answer; the walk-in and disabled tests run again on the
  // stored row.
  return check_house_account_customer(bootstrap, customer, refresh->credit_enabled);
}

Result<std::optional<HouseAccountShare>> invoice_house_account(const std::optional<CheckedCreditTender>& tender,
                                                               const std::optional<HouseAccountShare>& earlier_shares) {
  if (!tender) return earlier_shares;
  // Only the amounts are added, the customer being the tender's, which check_credit_tender has
  // compared with the earlier shares. A tender of 40.00 after shares of 60.00 goes on the invoice
  // as 100.00.
  HouseAccountShare out{tender->customer.local_id, tender->amount};
  if (earlier_shares) {
    const auto sum = out.amount.add(earlier_shares->amount);
    if (!sum) return std::unexpected(validation("amount out of range"));
    out.amount = *sum;
  }
  return out;
}

Result<CreditPrint> house_account_lines(pos::PosApp& app, CreditActivitySeam& activity,
                                        std::string_view customer_local_id, const pos::Decimal& amount,
                                        const pos::Bootstrap& bootstrap) {
  return job_result(app.db_task([&](pos::Connection& connection) -> Result<CreditPrint> {
    TRY_ASSIGN(const auto customer, pos::customer_by_local_id(connection, customer_local_id));
    if (!customer) return std::unexpected(RestaurantError(ErrorCode::not_found, "Customer not found"));
    const std::uint32_t precision = pos::held_currency_precision(bootstrap.profile.currency_precision);
    TRY_ASSIGN(const std::int64_t amount_minor, pos::to_minor_units(amount, precision));

    // Name and amount are filled first, so each early return of `out` below still gives these two
    // lines, just without an outstanding.
    CreditPrint out;
    out.customer = customer->customer_name;
    out.on_account = pos::format_minor(amount_minor, precision);
    TRY_ASSIGN(const CreditActivity recent, activity.recent_credit_activity(connection, *customer, precision));
    if (!recent.holds) return out;

    std::int64_t after = 0;
    // Overflow of a signed sum is undefined in C++, so the builtin adds and reports it. An
    // outstanding of 5000 and an amount of 10000 give 15000, which is 150.00 at two decimals.
    if (__builtin_add_overflow(recent.outstanding_minor, amount_minor, &after)) {
      return std::unexpected(validation("amount out of range"));
    }
    TRY_ASSIGN(const auto credit,
               pos::load_customer_credit(connection, pos::CustomerKey{customer->local_id, customer->erp_name}));
    // Without the cached row there is no time to show the outstanding for.
    if (!credit) return out;
    out.new_outstanding = pos::format_minor(after, precision);
    // The time shown is when the cached credit was fetched, not the time of this sale.
    out.as_of = format_time_text(credit->fetched_at, &bootstrap);
    return out;
  }));
}

std::optional<CreditPrint> credit_print_for_invoice(pos::PosApp& app, CreditActivitySeam& activity,
                                                    const HouseAccountShare& house_account,
                                                    const std::optional<pos::Bootstrap>& tender_profile) {
  // Called on the spot, so the early return inside TRY_ASSIGN leaves only the lambda and its error
  // ends up in `print`, where it can be logged.
  const auto print = [&]() -> Result<CreditPrint> {
    std::optional<pos::Bootstrap> profile = tender_profile;
    if (!profile) {
      TRY_ASSIGN(profile, require_house_account_profile(app));
    }
    return house_account_lines(app, activity, house_account.customer_local_id, house_account.amount, *profile);
  }();
  if (!print) {
    pos::log_warn(fmt::format("House Account print lines: {}", print.error().message));
    return std::nullopt;
  }
  return *print;
}

}  // namespace restaurant
