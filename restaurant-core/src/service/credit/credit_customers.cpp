/*
 * Creates House Account customers, switches accounts on for existing ones and grants the managers'
 * approvals these changes take. approve_credit computes the subject from the customer's details
 * and the requested terms and has the core grant the approval; the caller then passes it to
 * create_credit_customer or enable_credit_customer, where the core matches it against the request.
 * Both changes check the user, the outlet profile and the unlocked session before the core call,
 * and wake the sync only after it succeeded. Nothing is remembered between calls here, so the
 * approval and the change agree only if they are given the same details.
 */
#include "restaurant-core/src/service/credit/credit_customers.hpp"

#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/app/context.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "pos-core/src/records/staff/sale_helpers.hpp"
#include "pos-core/src/session/approval_subjects.hpp"
#include "pos-core/src/session/approvals.hpp"
#include "pos-core/src/session/session.hpp"
#include "restaurant-core/src/service/credit/credit_guard.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kFacilityOff = "House Account is not switched on at this outlet";

RestaurantError validation(std::string_view text) { return {ErrorCode::validation, text}; }

// Core calls that can be refused for want of an approval pass through here, so that such a refusal
// comes out as approval_required and not as a plain core error.
template <class T>
Result<T> from_credit_core(pos::Result<T> result) {
  if (!result) return std::unexpected(approval_or_core_error(result.error()));
  // A void result has no value to move out, so that case must be split off at compile time; the
  // other branch would not compile for it.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// Asked both when the approval is requested and when the customer is created, so a manager is not
// asked for an account that the creation would then refuse.
bool facility_for_new_customers(const pos::Bootstrap& profile) {
  return till_new_customer_on(profile) && pos::allows_new_customer_facility(profile);
}

Result<pos::Approval> grant(const RestaurantService& service, pos::ApprovalAction action,
                            const std::optional<std::string>& subject, std::string_view approver,
                            std::string_view pin) {
  TRY_ASSIGN(const std::shared_ptr<pos::Session> session, core_session(service));
  // Only the approver is trimmed: a name of spaces counts as no name, while a PIN reaches the core
  // exactly as typed, and only an empty one counts as absent.
  const std::string_view named = pos::trim(approver);
  return from_credit_core(pos::grant_approval(service.app(), *session, action,
                                              subject ? std::optional<std::string_view>(*subject) : std::nullopt,
                                              named.empty() ? std::nullopt : std::optional<std::string_view>(named),
                                              pin.empty() ? std::nullopt : std::optional<std::string_view>(pin)));
}

// The subject of a new customer's House Account, after the checks a manager
// is not asked before.
Result<std::string> new_customer_facility_subject(const RestaurantService& service,
                                                  const NewCreditCustomerInput& customer) {
  TRY_ASSIGN(const pos::Bootstrap profile, new_customer_profile(service));
  // Only the check matters here and the trimmed number is dropped; the core input below carries
  // the number as typed, as it does in create_credit_customer.
  TRY(require_mobile(customer.mobile_no));
  if (!facility_for_new_customers(profile)) return std::unexpected(validation(kFacilityOff));
  // Must be built the same way as in create_credit_customer, from the same fields and the same
  // credit terms switch. The approval counts only for its exact subject, so input that differed
  // here could yield one the creation does not match.
  const pos::NewCustomerInput input = credit_customer_input(customer, credit_terms_on(profile));
  TRY(unlocked_session(service));
  TRY(from_core(service.app().require_house_account()));
  // The terms are checked against the profile loaded inside this job, not against the copy fetched
  // above, so the check uses what the database holds at that moment.
  TRY(from_credit_core(service.app().db_task([&](pos::Connection& connection) -> pos::Result<void> {
    pos::CoreContext context;
    TRY_ASSIGN(context.bootstrap, pos::Bootstrap::load_required(connection));
    return pos::check_credit_terms_request(context, input.credit_terms_requested, input.credit_limit,
                                           input.credit_days);
  })));
  return from_credit_core(pos::validate_house_account_input(input));
}

// The subject contains the limit and the days, so an approval given for a limit of 500 does not
// cover a later request for 600; the manager has to be asked again.
Result<std::string> existing_facility_subject(const RestaurantService& service, const EnableFacilityInput& existing) {
  TRY(facility_profile(service));
  TRY(unlocked_session(service));
  return from_credit_core(service.app().db_task([&](pos::Connection& connection) {
    return pos::enable_facility_descriptor(connection, existing.customer_key, existing.credit_limit,
                                           existing.credit_days);
  }));
}

}  // namespace

// Tests presence only. A text without digits passes, and create_credit_customer then skips the
// duplicate search because fewer than 6 digits are left.
Result<std::string> require_mobile(std::string_view mobile_no) {
  const std::string_view trimmed = pos::trim(mobile_no);
  if (trimmed.empty()) return std::unexpected(validation("Enter the customer's mobile number"));
  return std::string(trimmed);
}

std::string phone_country_prefix(const pos::Bootstrap& bootstrap) {
  const std::optional<std::string>& code = bootstrap.company.phone_country_code;
  if (!code) return {};
  const std::string digits = pos::normalize_phone(*code);
  const std::size_t first = digits.find_first_not_of('0');
  // A code with no digits or only zeros ends here; substr with npos would throw.
  if (first == std::string::npos) return {};
  std::string prefix = digits.substr(first);
  // More than 4 digits are not taken for a calling code. The empty prefix then makes
  // local_phone_number leave the country part in place.
  return prefix.size() <= 4 ? prefix : std::string();
}

// The order of the steps matters. With prefix 966, "00966501234567" loses "00", then "966", and
// gives "501234567"; "0501234567" does not start with the prefix, loses its zero and gives the
// same. Zeros go last so that "9660501234567", with a zero kept after the country code, matches
// too.
std::string local_phone_number(std::string_view digits, std::string_view prefix) {
  if (digits.starts_with("00")) digits.remove_prefix(2);
  // The length test protects short local numbers that merely begin with the same digits: with
  // prefix 966, "966123456" has only 6 digits after it and stays whole.
  if (!prefix.empty() && digits.size() > prefix.size() + 6 && digits.starts_with(prefix)) {
    digits.remove_prefix(prefix.size());
  }
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string() : std::string(digits.substr(first));
}

pos::NewCustomerInput credit_customer_input(const NewCreditCustomerInput& input, bool credit_terms_offered) {
  // A limit or days set credit_terms_requested even while the outlet offers no credit terms, which
  // leaves the decision to the core instead of silently dropping what was typed.
  return {.customer_name = input.customer_name,
          .mobile_no = input.mobile_no,
          .tax_id = std::nullopt,
          .email_id = input.email_id,
          .location = input.location,
          .credit_limit = input.credit_limit,
          .credit_days = input.credit_days,
          .credit_terms_requested = input.credit_limit.has_value() || input.credit_days.has_value() ||
                                    (input.credit_facility.has_value() && credit_terms_offered)};
}

Result<std::optional<pos::CreditCustomerView>> find_duplicate_mobile(pos::Connection& connection,
                                                                     std::string_view local_number,
                                                                     std::string_view prefix,
                                                                     const std::optional<std::string>& excluded) {
  // The local form cannot be compared in this SQL, so the candidates are all read and matched
  // below. A customer not yet synced has a NULL erp_name, and NULL <> ?1 is not true in SQL, so
  // without the explicit IS NULL test those rows would be lost. Without an excluded name the first
  // test lets every row through. local_id settles ties, which keeps the chosen match stable.
  TRY_ASSIGN(const auto rows, from_core(pos::sqlite_guarded([&] {
               return connection.query<std::string, std::string>(
                   "SELECT local_id, mobile_no FROM customer WHERE disabled = 0 AND mobile_no IS NOT NULL "
                   "AND mobile_no <> '' AND (?1 IS NULL OR erp_name IS NULL OR erp_name <> ?1) "
                   "ORDER BY erp_name IS NULL, customer_name_lc, local_id",
                   excluded);
             })));
  for (const auto& [local_id, mobile_no] : rows) {
    const std::string digits = pos::normalize_phone(mobile_no);
    // The minimum applies to the stored digits before anything is stripped, so a number of 6
    // digits with a leading zero is still compared, by its 5 remaining digits.
    if (digits.size() < kMinComparedMobileDigits || local_phone_number(digits, prefix) != local_number) continue;
    TRY_ASSIGN(const std::optional<pos::CustomerRow> customer,
               from_core(pos::customer_by_local_id(connection, local_id)));
    // When the row can no longer be loaded, the search goes on to the next match.
    if (customer) return pos::customer_row_to_view(*customer);
  }
  return std::nullopt;
}

pos::JsonValue created_credit_customer_json(const CreatedCreditCustomer& created) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("outcome", created.duplicate_mobile ? "duplicate_mobile" : "created");
  out.set("customer", credit_customer_view_json(created.customer));
  return out;
}

Result<CreatedCreditCustomer> create_credit_customer(const RestaurantService& service,
                                                     const NewCreditCustomerInput& input) {
  TRY(service.acting_user());
  TRY_ASSIGN(const pos::Bootstrap profile, new_customer_profile(service));
  // This trimmed number serves the duplicate search only; the core is given the number as typed.
  TRY_ASSIGN(const std::string mobile, require_mobile(input.mobile_no));
  const bool facility = input.credit_facility.has_value();
  // Comes before the duplicate search, so asking for an account where none is offered is refused
  // even when the number is already known.
  if (facility && !facility_for_new_customers(profile)) return std::unexpected(validation(kFacilityOff));

  if (!input.allow_duplicate_mobile) {
    const std::string digits = pos::normalize_phone(mobile);
    if (digits.size() >= kMinComparedMobileDigits && digits.size() <= kMaxComparedMobileDigits) {
      const std::string prefix = phone_country_prefix(profile);
      const std::string local_number = local_phone_number(digits, prefix);
      TRY_ASSIGN(const std::optional<pos::CreditCustomerView> existing,
                 job_result(service.app().db_task([&](pos::Connection& connection) {
                   return find_duplicate_mobile(connection, local_number, prefix, profile.profile.customer);
                 })));
      // A known number is a successful answer, not an error. Nothing has been stored and no
      // approval taken by this point, so the cashier can pick the customer found or repeat the
      // call with allow_duplicate_mobile.
      if (existing) return CreatedCreditCustomer{.duplicate_mobile = true, .customer = *existing};
    }
  }

  const pos::NewCustomerInput core_input = credit_customer_input(input, credit_terms_on(profile));
  TRY_ASSIGN(const std::shared_ptr<pos::Session> session, unlocked_session(service));
  if (facility) TRY(from_core(service.app().require_house_account()));
  // The core takes the approval for this customer's subject and gives it back
  // when the customer cannot be stored.
  TRY_ASSIGN(pos::CreditCustomerView created,
             from_credit_core(pos::create_customer(service.app(), *session, core_input, input.credit_facility)));
  // Reached only after the customer was stored, since a failure has returned above; there would be
  // nothing new to send otherwise.
  push_soon(service);
  return CreatedCreditCustomer{.duplicate_mobile = false, .customer = std::move(created)};
}

Result<pos::CreditCustomerView> enable_credit_customer(const RestaurantService& service,
                                                       const EnableFacilityInput& input,
                                                       const pos::Approval& approval) {
  // These guards all run before the core sees the approval, so a refusal here leaves it unspent.
  TRY(service.acting_user());
  TRY(facility_profile(service));
  TRY_ASSIGN(const std::shared_ptr<pos::Session> session, unlocked_session(service));
  // The core checks the request and the approval's subject before it takes
  // the approval, checks both again inside its transaction, and gives the
  // approval back when nothing was stored.
  const pos::FacilityRequest request{.customer_key = input.customer_key,
                                     .credit_limit = input.credit_limit,
                                     .credit_days = input.credit_days,
                                     .approval = approval};
  TRY_ASSIGN(pos::CreditCustomerView enabled,
             from_credit_core(pos::enable_credit_facility(service.app(), *session, request)));
  push_soon(service);
  return enabled;
}

Result<pos::Approval> grant_credit_approval(const RestaurantService& service, pos::ApprovalAction action,
                                            const std::optional<std::string>& subject, std::string_view approver,
                                            std::string_view pin) {
  TRY(credit_profile(service));
  // credit_facility is refused here on purpose of the flow: its subject must be computed by
  // approve_credit, while this function takes the subject as the caller gives it.
  if (action != pos::ApprovalAction::credit_sale && action != pos::ApprovalAction::credit_over_limit &&
      action != pos::ApprovalAction::return_) {
    return std::unexpected(
        validation(fmt::format("{} is not a House Account approval", pos::approval_action_name(action))));
  }
  return grant(service, action, subject, approver, pin);
}

// Sorts requests into two kinds. A credit_facility request needs exactly one of customer and
// existing and no subject of its own; any other action needs neither customer and keeps its given
// subject.
Result<pos::Approval> approve_credit(const RestaurantService& service, const CreditApprovalRequest& request) {
  if (request.customer && request.existing) {
    return std::unexpected(validation("Approve a new customer or an existing one, not both"));
  }
  if (request.action != pos::ApprovalAction::credit_facility) {
    if (request.customer || request.existing) {
      return std::unexpected(validation(
          fmt::format("{} is not approved for a customer's House Account", pos::approval_action_name(request.action))));
    }
    return grant_credit_approval(service, request.action, request.subject, request.approver, request.pin);
  }
  if (!request.customer && !request.existing) {
    // Run only for its refusal: an outlet without House Account hears that first, not a complaint
    // about missing details.
    TRY(credit_profile(service));
    return std::unexpected(validation("The House Account of a new customer is approved with the customer's details"));
  }
  // A blank subject counts as none. A filled one is refused because the approval must carry the
  // subject computed below.
  if (request.subject && !pos::is_blank(*request.subject)) {
    return std::unexpected(validation("The House Account of a customer is approved without a subject"));
  }
  // Exactly one of the two is set by now, both and neither having been refused above, so existing
  // can be dereferenced whenever customer is empty.
  TRY_ASSIGN(const std::string subject, request.customer ? new_customer_facility_subject(service, *request.customer)
                                                         : existing_facility_subject(service, *request.existing));
  return grant(service, pos::ApprovalAction::credit_facility, subject, request.approver, request.pin);
}

}  // namespace restaurant
