#pragma once

// A House Account tender at settlement: the checks it passes before anything
// is written, the customer's status refreshed at pay time within a bound, and
// the House Account lines the invoice and its receipt carry. Each lookup is a
// job of its own on the core's database task.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "restaurant-core/src/bills/bill_progress.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/credit/credit_inputs.hpp"
#include "restaurant-core/src/records/credit/credit_print.hpp"
#include "restaurant-core/src/service/settle/credit_seams.hpp"

namespace restaurant {

inline constexpr std::size_t kMaxCustomerKeyChars = 140;
// The settlement waits no longer than this for the server's answer.
inline constexpr std::chrono::milliseconds kPayTimeRefreshLimit{3000};

// A House Account tender that passed its checks.
struct CheckedCreditTender {
  pos::CustomerRow customer{};
  pos::Decimal amount{};  // as typed: above zero, within the currency's decimals

  bool operator==(const CheckedCreditTender&) const = default;
};

// One job: the cached profile when the outlet has the House Account on.
// not_configured "Set up this till with an outlet first" without a profile,
// credit_off "House Account is not switched on for this outlet".
Result<pos::Bootstrap> require_house_account_profile(pos::PosApp& app);

// The checks of a House Account tender that come before the order's bill is
// read: the profile, then neither an order completed for its provider nor a
// prepaid one. The profile the tender is checked against.
Result<pos::Bootstrap> check_house_account_order(pos::PosApp& app, const OrderState& order, bool complete_for_provider);

// One job: the customer whose ERPNext name is `key`, else whose local id is;
// not_found "Customer not found".
Result<pos::CustomerRow> find_customer_by_key(pos::PosApp& app, std::string_view key);

// A customer may take this tender: not the outlet's walk-in customer, not
// disabled, and with the profile's "customer_flag" on, switched on for the
// House Account (customer_not_enabled "{} is not enabled for House Account").
// The switch is the stored customer's unless `reported_switch` gives the one
// the server just reported.
Result<void> check_house_account_customer(const pos::Bootstrap& bootstrap, const pos::CustomerRow& customer,
                                          std::optional<bool> reported_switch = std::nullopt);

// The tender's amount and customer key, then the customer and, for a share of
// an equal split, that the earlier shares went on the same customer's account.
// `precision` is the currency's. Stops at the first refusal.
Result<CheckedCreditTender> check_credit_tender(pos::PosApp& app, const pos::Bootstrap& bootstrap,
                                                const CreditTender& tender, std::uint32_t precision,
                                                const std::optional<HouseAccountShare>& earlier_shares);

// Asks `seam` for the customer's status on a thread of its own and waits for
// it on `timer` at most kPayTimeRefreshLimit. A late or failed answer is
// logged and left unused; an answer in time that applies runs the customer
// check again with the switch it reports, whose refusal is the only failure.
Result<void> refresh_at_pay_time(const std::shared_ptr<CreditStatusSeam>& seam, RefreshTimer& timer,
                                 const pos::Bootstrap& bootstrap, const pos::CustomerRow& customer);

// The invoice's House Account: the tender's customer with the tender plus
// the earlier equal shares, else the earlier shares alone; none without
// either. Fails only on an overflowing sum.
Result<std::optional<HouseAccountShare>> invoice_house_account(const std::optional<CheckedCreditTender>& tender,
                                                               const std::optional<HouseAccountShare>& earlier_shares);

// One job: the print lines of `amount` on the customer's account. The new
// outstanding and its time only when the cached outstanding still holds.
// not_found "Customer not found"; validation "amount out of range".
Result<CreditPrint> house_account_lines(pos::PosApp& app, CreditActivitySeam& activity,
                                        std::string_view customer_local_id, const pos::Decimal& amount,
                                        const pos::Bootstrap& bootstrap);

// The print lines of the invoice's House Account, which never fail the
// settlement: `tender_profile` is the profile the tender was checked against,
// none when the House Account comes from earlier shares only (the profile is
// then required now). Any failure is logged at warn level and gives none.
std::optional<CreditPrint> credit_print_for_invoice(pos::PosApp& app, CreditActivitySeam& activity,
                                                    const HouseAccountShare& house_account,
                                                    const std::optional<pos::Bootstrap>& tender_profile);

}  // namespace restaurant
