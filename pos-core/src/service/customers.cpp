/*
 * Turns what a cashier entered into a stored customer or a switched-on House Account, together
 * with the outbox event and audit entry that belong to it. create_customer and
 * enable_credit_facility share one path: a first database job reads and checks, the approval is
 * compared with a freshly built subject and redeemed, and a second job writes everything in one
 * transaction. Redeeming happens outside that transaction, so settle_approvals joins the two by
 * giving the approval back or recording its use. Approvals are matched by exact subject text, so
 * building a subject and checking it must go through the same cleaning and normalising.
 */
#include "pos-core/src/service/customers.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/base/uuid.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/records/required_text.hpp"
#include "pos-core/src/repo/credit/facility.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "pos-core/src/session/approvals.hpp"
#include "pos-core/src/session/session.hpp"

namespace pos {

namespace {

constexpr std::size_t kNameLimit = 140;
constexpr std::size_t kMobileLimit = 20;
constexpr std::size_t kTaxIdLimit = 40;
constexpr std::size_t kEmailLimit = 140;
constexpr std::size_t kLocationLimit = 140;
// Counted in code points over the prefix and the ERPNext name together, so the name may use just
// what the prefix leaves.
constexpr std::size_t kFacilityIdLimit = 140;
constexpr std::size_t kMinMobileDigits = 6;

// Names the outbox aggregate of a new customer and the subject of both audit entries; a switch-on
// queues its event under kFacilityAggregateType instead.
constexpr std::string_view kCustomerType = "Customer";

// Plain comparisons do not depend on the locale and stay defined for negative char values, which
// the bytes of a non-ASCII UTF-8 character can be.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

CoreError invalid(std::string_view message) { return CoreError::validation(std::string(message)); }

// Counts digits apart from punctuation, so signs and spaces cannot make up the length: "+1 (234)
// 5" has five digits and is refused, "+1 (234) 56" has six and passes. Digits of other scripts are
// refused, as their bytes match neither branch.
bool valid_mobile(std::string_view mobile) {
  std::size_t digits = 0;
  for (const char c : mobile) {
    if (is_ascii_digit(c)) {
      ++digits;
    } else if (c != ' ' && c != '+' && c != '-' && c != '(' && c != ')') {
      return false;
    }
  }
  return digits >= kMinMobileDigits;
}

// Works byte by byte, so any non-ASCII letter is refused: "12-345 A" passes, "12/345" does not. An
// empty text would pass, but checked_field applies the rule to a present value.
bool valid_tax_id(std::string_view tax_id) {
  return std::ranges::all_of(tax_id,
                             [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == ' ' || c == '-'; });
}

// Something before the first '@', a '.' after it, no space anywhere; the
// domain is not examined further.
bool valid_email(std::string_view email) {
  if (email.find(' ') != std::string_view::npos) return false;
  const std::size_t at = email.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  return email.find('.', at + 1) != std::string_view::npos;
}

// Refuses control characters, tab and line breaks included, and the Unicode line and paragraph
// separators. It must decode code points, since the separators and the controls from 0x80 up take
// several bytes in UTF-8. The loop has no increment of its own and relies on next_code_point to
// move i; text that cannot be decoded is refused.
bool one_line(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = next_code_point(text, i);
    if (!c || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F) || *c == 0x2028 || *c == 0x2029) return false;
  }
  return true;
}

// The optional field cleaned, then held to its own rule.
template <class Rule>
Result<std::optional<std::string>> checked_field(const std::optional<std::string>& text, std::size_t limit,
                                                 std::string_view label, Rule rule, std::string_view refusal) {
  // The view borrows from the caller's string, which outlives the call. The rule sees the cleaned
  // text, and a field that comes back as none skips it, so an optional field left blank is no
  // error.
  TRY_ASSIGN(std::optional<std::string> cleaned,
             clean_text(text ? std::optional<std::string_view>(*text) : std::nullopt, limit, label));
  if (cleaned && !rule(*cleaned)) return std::unexpected(invalid(refusal));
  return cleaned;
}

// The terms a new customer asks for; none unless credit terms are requested.
Result<std::optional<CreditTerms>> new_customer_terms(const NewCustomerInput& input) {
  // Returning before the parse means a malformed limit left in the input cannot refuse a customer
  // for whom no terms were requested.
  if (!input.credit_terms_requested) return std::optional<CreditTerms>();
  TRY_ASSIGN(CreditTerms terms, parse_credit_terms(input.credit_limit, input.credit_days));
  return terms;
}

// Built from the ERPNext name and not from a random id, so each switch-on for one customer lands
// on the same outbox aggregate and an earlier open one can be found.
std::string facility_local_id(std::string_view erp_name) {
  return fmt::format("{}{}", kFacilityAggregatePrefix, erp_name);
}

// The limit as payloads carry it: at the precision, with exactly its decimals.
std::optional<std::string> limit_text(const CreditTerms& terms, std::uint32_t precision) {
  // An absent limit stays absent while a zero one becomes text: at precision 2, 12.5 gives "12.50"
  // and 0 gives "0.00".
  if (!terms.credit_limit) return std::nullopt;
  return terms.credit_limit->to_fixed_string(precision);
}

// A limit that is not zero stored in minor units; a zero one leaves the
// stored limit as it was.
Result<void> store_limit(Connection& connection, std::string_view local_id, const CreditTerms& terms,
                         std::uint32_t precision, Instant now) {
  if (!terms.credit_limit || terms.credit_limit->is_zero()) return {};
  // At precision 2 a limit of 150.5 is stored as 15050. An error here passes up through the
  // caller's TRY, before its transaction is committed.
  TRY_ASSIGN(const std::int64_t minor, to_minor_units(*terms.credit_limit, precision));
  return set_credit_limit(connection, local_id, minor, now);
}

// Gives an explicit JSON null, so the audit detail keeps its key when no days were given; the
// payloads leave the key out.
JsonValue days_json(std::optional<std::uint32_t> days) { return days ? JsonValue(*days) : JsonValue(); }

// The view points into the device profile, which must stay alive while it is used; both callers
// hold the profile past their audit insert.
std::optional<std::string_view> actor_of(const DeviceProfile& device) {
  if (!device.erp_user) return std::nullopt;
  return *device.erp_user;
}

// The approval taken out of the granted ones, or the approval error for the
// subject. Redeeming checks that its approver may still approve.
Result<std::vector<Approval>> redeem_for(PosApp& app, const Approval& approval, const std::string& subject) {
  // The span covers the single approval in place. An empty answer comes back as a success, so it
  // has to be turned into an error here, or the write would go ahead with nothing redeemed.
  TRY_ASSIGN(std::vector<Approval> redeemed, redeem_approvals(app, std::span<const Approval>(&approval, 1)));
  if (redeemed.empty()) return std::unexpected(approval_required_error(ApprovalAction::credit_facility, subject));
  return redeemed;
}

// The outcome of a write that spent a redeemed approval: a failure gives the
// approval back, so the cashier can try again with it; a stored change has
// its approval recorded as used. The change stands when that record cannot
// be written, so the failure is only logged.
template <class T>
Result<T> settle_approvals(PosApp& app, Session& session, std::span<const Approval> redeemed, Result<T> outcome,
                           std::string_view unrecorded_warning) {
  if (!outcome) {
    return_granted_approvals(app, redeemed);
    return outcome;
  }
  // Nothing was redeemed for a customer created without a House Account, so there is no use to
  // record.
  if (redeemed.empty()) return outcome;
  // The write has been committed by now. Returning this error would tell the cashier that the
  // change failed and invite a second, duplicate customer.
  if (auto used = record_approvals_used(app, session, redeemed, std::nullopt); !used) {
    // The format arrives as a parameter, so fmt checks it at run time: it must take two arguments,
    // the local id and the error message. T needs a local_id member for the same reason.
    log_warn(fmt::format(fmt::runtime(unrecorded_warning), outcome->local_id, used.error().message));
  }
  return outcome;
}

// What creating a customer reads before its transaction.
struct NewCustomerSetting {
  DeviceProfile device;
  std::optional<Bootstrap> bootstrap;  // loaded when credit terms are requested
};

// Stores the row, its limit, the outbox event and the audit entry together or not at all. The
// presence of an approval is what switches credit on; terms without one would be ignored here, and
// create_customer refuses them beforehand.
Result<CreditCustomerView> insert_customer(Connection& connection, const NewCustomerSetting& setting,
                                           const CustomerFields& fields, const std::optional<CreditTerms>& terms,
                                           const std::optional<Approval>& approval, Instant now) {
  const bool approved = approval.has_value();
  // The 0 is a placeholder that is not used: terms exist only when they were requested, and in
  // that case the bootstrap was loaded too.
  const std::uint32_t precision =
      setting.bootstrap ? held_currency_precision(setting.bootstrap->profile.currency_precision) : 0;
  return sqlite_guarded([&]() -> Result<CreditCustomerView> {
    // An immediate transaction takes SQLite's write lock at the start instead of at the first
    // write. Every return before commit() leaves the changes uncommitted.
    Transaction transaction(connection, TransactionKind::immediate);
    const NewCustomerRow row{.local_id = new_uuid_v7(now),
                             .customer_name = fields.customer_name,
                             .mobile_no = fields.mobile_no,
                             .email_id = fields.email_id,
                             .tax_id = fields.tax_id,
                             .location = fields.location,
                             .credit_enabled = approved};
    TRY(insert_new_customer(connection, row, now));

    std::optional<std::string> limit;
    std::optional<std::uint32_t> days;
    // A House Account may be approved without terms; limit and days then stay empty and the
    // payload's facility names just the approval.
    if (approved && terms) {
      TRY(store_limit(connection, row.local_id, *terms, precision, now));
      limit = limit_text(*terms, precision);
      days = terms->credit_days;
    }
    // Read back after the limit is stored, so that the payload and the returned view show what the
    // database holds.
    TRY_ASSIGN(const std::optional<CustomerRow> stored, customer_by_local_id(connection, row.local_id));
    if (!stored) return std::unexpected(CoreError::not_found("Customer not found"));

    // A customer created a moment ago has no earlier event, so this one depends on none.
    const NewOutboxEvent event{.label = fmt::format("Customer · {}", row.customer_name),
                               .depends_on_event_id = std::nullopt,
                               .aggregate_type = std::string(kCustomerType),
                               .operation = "submit",
                               .aggregate_local_id = row.local_id,
                               .payload = customer_payload(*stored, approval, limit, days)};
    // Queued in the same transaction as the row, so a stored customer cannot be left without its
    // event. The id returned also links the audit entry to it.
    TRY_ASSIGN(const std::string event_id, insert_outbox_event(connection, event, now));

    JsonValue detail = JsonValue::object();
    if (approved) {
      JsonValue facility = JsonValue::object();
      facility.set("approved_at", approval->at);
      facility.set("approved_by", approval->approver);
      detail.set("credit_facility", std::move(facility));
    }
    detail.set("event_id", event_id);
    TRY(insert_audit_event(connection, "customer_created", kCustomerType, row.local_id, detail,
                           actor_of(setting.device), now));

    CreditCustomerView view = customer_row_to_view(*stored);
    transaction.commit();
    return view;
  });
}

// Runs the precheck again inside the write transaction, because the customer or the outlet's
// settings may have changed since enable_credit_facility built its descriptor. If the approval no
// longer matches the new descriptor, the error makes settle_approvals give it back.
Result<CreditCustomerView> switch_facility_on(Connection& connection, const FacilityRequest& request, Instant now) {
  return sqlite_guarded([&]() -> Result<CreditCustomerView> {
    TRY_ASSIGN(const DeviceProfile device, require_registered_device(connection));
    Transaction transaction(connection, TransactionKind::immediate);
    TRY_ASSIGN(const FacilityPrecheck checked,
               enable_facility_precheck(connection, request.customer_key, request.credit_limit, request.credit_days));
    const std::string descriptor =
        credit_terms_descriptor(checked.erp_name, checked.terms.credit_limit, checked.terms.credit_days);
    if (!facility_approval_matches(request.approval, descriptor)) {
      return std::unexpected(approval_required_error(ApprovalAction::credit_facility, descriptor));
    }

    const std::string& local_id = checked.customer.local_id;
    const std::string aggregate = facility_local_id(checked.erp_name);
    const std::optional<std::string> limit = limit_text(checked.terms, checked.precision);
    // Looked up before the new event is inserted, since a later search could find the new event
    // itself and make it depend on itself.
    TRY_ASSIGN(const auto earlier, latest_open_outbox_event(connection, kFacilityAggregateType, aggregate));
    const NewOutboxEvent event{
        .label = fmt::format("House Account · {}", checked.customer.customer_name),
        .depends_on_event_id = earlier ? std::optional<std::string>(earlier->event_id) : std::nullopt,
        .aggregate_type = std::string(kFacilityAggregateType),
        .operation = "submit",
        .aggregate_local_id = aggregate,
        .payload = facility_payload(checked.erp_name, request.approval, limit, checked.terms.credit_days)};
    TRY_ASSIGN(const std::string event_id, insert_outbox_event(connection, event, now));

    // The order matters: the undo record needs the event id, and it must be taken before the next
    // two writes, or it would keep the new values instead of the previous ones. The stamp follows
    // once both writes are done.
    TRY(record_facility_undo(connection, event_id, local_id));
    TRY(enable_customer_credit(connection, local_id, now));
    TRY(store_limit(connection, local_id, checked.terms, checked.precision, now));
    TRY(stamp_facility_undo(connection, event_id));

    // Credit days and limit are written as null when not given, so the entry shows that they were
    // left open. The entry is filed under the local id and carries the ERPNext name in its detail.
    JsonValue detail = JsonValue::object();
    detail.set("approved_at", request.approval.at);
    detail.set("approved_by", request.approval.approver);
    detail.set("credit_days", days_json(checked.terms.credit_days));
    detail.set("credit_limit", json_or_null(limit));
    detail.set("customer", checked.erp_name);
    detail.set("event_id", event_id);
    TRY(insert_audit_event(connection, "customer_facility_enabled", kCustomerType, local_id, detail, actor_of(device),
                           now));

    // checked.customer was read before the account was switched on, so the view needs a fresh row.
    TRY_ASSIGN(const std::optional<CustomerRow> after, customer_by_local_id(connection, local_id));
    if (!after) return std::unexpected(CoreError::not_found("Customer not found"));
    CreditCustomerView view = customer_row_to_view(*after);
    transaction.commit();
    return view;
  });
}

}  // namespace

// The checks stop at the first failure, so their order decides which message appears when several
// fields are wrong: name, mobile number, tax id, email, location.
Result<CustomerFields> validate_customer_fields(const NewCustomerInput& input) {
  CustomerFields fields;
  TRY_ASSIGN(fields.customer_name, required_text(input.customer_name, kNameLimit, "Customer name"));
  TRY_ASSIGN(fields.mobile_no,
             checked_field(input.mobile_no, kMobileLimit, "Mobile number", valid_mobile, "Mobile number is not valid"));
  TRY_ASSIGN(fields.tax_id, checked_field(input.tax_id, kTaxIdLimit, "Tax ID", valid_tax_id,
                                          "Tax ID may only contain letters and digits"));
  TRY_ASSIGN(fields.email_id,
             checked_field(input.email_id, kEmailLimit, "Email", valid_email, "Email address is not valid"));
  TRY_ASSIGN(fields.location,
             checked_field(input.location, kLocationLimit, "Location", one_line, "Location must be one line"));
  return fields;
}

Result<CreditTerms> parse_credit_terms(const std::optional<std::string>& credit_limit,
                                       std::optional<std::uint32_t> credit_days) {
  TRY_ASSIGN(const std::optional<CreditTerms> read, requested_credit_terms(true, credit_limit, credit_days));
  // The terms were passed as requested, which is why the result is dereferenced without a test.
  // The normalising below matters because subjects are compared as text: "12.30" and "12.3" must
  // give the same one.
  CreditTerms terms = *read;
  // "-0", "0.000" and "12.300" are written the way approvals name them.
  if (terms.credit_limit)
    terms.credit_limit = terms.credit_limit->is_zero() ? Decimal() : terms.credit_limit->normalized();
  return terms;
}

// For the name "Corner Shop", mobile "+1 (234) 56", limit "12.50" and no days, the subject is
// "new_customer:Corner Shop|123456|limit 12.5|days -".
Result<std::string> validate_house_account_input(const NewCustomerInput& input) {
  TRY_ASSIGN(const CustomerFields fields, validate_customer_fields(input));
  TRY_ASSIGN(const std::optional<CreditTerms> terms, new_customer_terms(input));
  // The mobile number is optional for a plain customer but part of the subject here. Errors in the
  // fields or the terms are reported before this one.
  if (!fields.mobile_no) return std::unexpected(invalid("Enter the mobile number to switch on the House Account"));
  std::string descriptor = new_customer_subject(fields.customer_name, *fields.mobile_no);
  // Without terms the suffix is missing altogether, so an approval given for a bare House Account
  // does not match a request that adds a limit or days.
  if (!terms) return descriptor;
  return fmt::format("{}|limit {}|days {}", descriptor, terms->credit_limit ? terms->credit_limit->to_string() : "-",
                     terms->credit_days ? std::to_string(*terms->credit_days) : "-");
}

bool facility_approval_matches(const Approval& approval, std::string_view subject) {
  // An approval without a subject matches nothing, and any change to the approved name, number or
  // terms needs a new approval.
  return approval.action == ApprovalAction::credit_facility && approval.subject && *approval.subject == subject;
}

Result<bool> house_account_approval_matches(const Approval& approval, const NewCustomerInput& input) {
  TRY_ASSIGN(const std::string descriptor, validate_house_account_input(input));
  return facility_approval_matches(approval, descriptor);
}

Result<FacilityPrecheck> enable_facility_precheck(Connection& connection, std::string_view customer_key,
                                                  const std::optional<std::string>& credit_limit,
                                                  std::optional<std::uint32_t> credit_days) {
  TRY_ASSIGN(const Bootstrap bootstrap, Bootstrap::load_required(connection));
  if (!house_account_enabled(bootstrap))
    return std::unexpected(invalid("House Account is not switched on at this outlet"));
  if (!server_feature_enabled(bootstrap, "credit_terms")) {
    return std::unexpected(invalid("Enabling a House Account is not available at this outlet"));
  }
  const std::string_view key = trim(customer_key);
  // The key may be either kind of id: the local id is tried first, and the ERPNext name when that
  // finds no row.
  TRY_ASSIGN(std::optional<CustomerRow> customer, customer_by_local_id(connection, key));
  if (!customer) {
    TRY_ASSIGN(customer, customer_by_erp_name(connection, key));
  }
  if (!customer) return std::unexpected(CoreError::not_found("Customer not found"));
  // The queued payload names the customer by ERPNext name, so one without it cannot be switched on
  // yet. A disabled customer gets its own message here, as syncing would not help.
  if (!customer->erp_name) {
    return std::unexpected(invalid(customer->disabled ? "Customer is disabled" : "Sync the customer first"));
  }
  // Placed after the test above, so erp_name is known to hold a value when it is compared.
  if (bootstrap.profile.customer == customer->erp_name) {
    return std::unexpected(invalid("The walk-in customer cannot have a House Account"));
  }
  if (customer->disabled) return std::unexpected(invalid("Customer is disabled"));
  if (code_point_count(facility_local_id(*customer->erp_name)) > kFacilityIdLimit) {
    return std::unexpected(invalid("This customer's name is too long to enable at the till; enable it on the web"));
  }
  TRY_ASSIGN(CreditTerms terms, parse_credit_terms(credit_limit, credit_days));
  // Checks the limit after parse_credit_terms has dropped trailing zeros, so "12.300" is judged as
  // 12.3.
  TRY(check_credit_limit_decimals(terms.credit_limit, bootstrap.profile.currency_precision));
  // Copied out before the return moves the customer: the initializers run in order, so reading the
  // name there would read a moved-from row.
  std::string erp_name = *customer->erp_name;
  return FacilityPrecheck{.customer = std::move(*customer),
                          .erp_name = std::move(erp_name),
                          .terms = std::move(terms),
                          .precision = held_currency_precision(bootstrap.profile.currency_precision)};
}

// Runs the whole precheck, so asking for an approval is refused for the same reasons as the
// switch-on itself.
Result<std::string> enable_facility_descriptor(Connection& connection, std::string_view customer_key,
                                               const std::optional<std::string>& credit_limit,
                                               std::optional<std::uint32_t> credit_days) {
  TRY_ASSIGN(const FacilityPrecheck checked,
             enable_facility_precheck(connection, customer_key, credit_limit, credit_days));
  return credit_terms_descriptor(checked.erp_name, checked.terms.credit_limit, checked.terms.credit_days);
}

// Limit and days are read just inside the approval branch; without an approval they are dropped
// even when given. A missing location leaves its key out, while a missing email, mobile number or
// tax id is sent as null.
JsonValue customer_payload(const CustomerRow& customer, const std::optional<Approval>& approval,
                           const std::optional<std::string>& credit_limit, std::optional<std::uint32_t> credit_days) {
  JsonValue payload = JsonValue::object();
  if (approval) {
    JsonValue facility = JsonValue::object();
    facility.set("approved_at", approval->at);
    facility.set("approved_by", approval->approver);
    if (credit_days) facility.set("credit_days", *credit_days);
    if (credit_limit) facility.set("credit_limit", *credit_limit);
    payload.set("credit_facility", std::move(facility));
  }
  payload.set("customer_group", JsonValue());
  payload.set("customer_name", customer.customer_name);
  payload.set("email_id", json_or_null(customer.email_id));
  payload.set("local_id", customer.local_id);
  if (customer.location) payload.set("location", *customer.location);
  payload.set("mobile_no", json_or_null(customer.mobile_no));
  payload.set("tax_id", json_or_null(customer.tax_id));
  payload.set("territory", JsonValue());
  return payload;
}

// Carries the approved subject next to the terms. The local_id is the same text as the outbox
// event's aggregate id, since both come from facility_local_id.
JsonValue facility_payload(std::string_view erp_name, const Approval& approval,
                           const std::optional<std::string>& credit_limit, std::optional<std::uint32_t> credit_days) {
  JsonValue given = JsonValue::object();
  given.set("action", approval_action_name(ApprovalAction::credit_facility));
  given.set("approved_at", approval.at);
  given.set("approved_by", approval.approver);
  given.set("subject", json_or_null(approval.subject));
  JsonValue payload = JsonValue::object();
  payload.set("approval", std::move(given));
  if (credit_days) payload.set("credit_days", *credit_days);
  if (credit_limit) payload.set("credit_limit", *credit_limit);
  payload.set("customer", erp_name);
  payload.set("local_id", facility_local_id(erp_name));
  return payload;
}

Result<CreditCustomerView> create_customer(PosApp& app, Session& session, const NewCustomerInput& input,
                                           const std::optional<Approval>& approval) {
  TRY_ASSIGN(const NewCustomerSetting setting, app.db_task([&](Connection& connection) -> Result<NewCustomerSetting> {
    NewCustomerSetting read;
    TRY_ASSIGN(read.device, require_registered_device(connection));
    if (input.credit_terms_requested) {
      TRY_ASSIGN(read.bootstrap, Bootstrap::load_required(connection));
      CoreContext context;
      context.bootstrap = read.bootstrap;
      TRY(check_credit_terms_request(context, true, input.credit_limit, input.credit_days));
    }
    return read;
  }));
  // The reverse is allowed: a House Account may be approved without any terms. This follows the
  // first job, so an unregistered device or refused terms are reported first.
  if (input.credit_terms_requested && !approval) {
    return std::unexpected(invalid("Credit limit and days need the House Account"));
  }
  std::string descriptor;
  // The subject is compared before redeeming, so an approval meant for another customer or other
  // terms is not spent.
  if (approval) {
    TRY_ASSIGN(descriptor, validate_house_account_input(input));
    if (!facility_approval_matches(*approval, descriptor)) {
      return std::unexpected(approval_required_error(ApprovalAction::credit_facility, descriptor));
    }
  }
  // Also done before redeeming. Without an approval, this is the first time the fields are
  // checked.
  TRY_ASSIGN(const CustomerFields fields, validate_customer_fields(input));
  TRY_ASSIGN(const std::optional<CreditTerms> terms, new_customer_terms(input));

  std::vector<Approval> redeemed;
  if (approval) {
    TRY_ASSIGN(redeemed, redeem_for(app, *approval, descriptor));
  }
  // One instant serves the row, the event and the audit entry, so their times agree.
  const Instant now = app.clock().now();
  // The database job is an argument, so it has finished before settle_approvals looks at its
  // outcome. With no approval the redeemed list is empty and a stored customer is returned as it
  // is.
  return settle_approvals(app, session, redeemed, app.db_task([&](Connection& connection) {
    return insert_customer(connection, setting, fields, terms, approval, now);
  }),
                          "customer {}: credit facility used but not recorded: {}");
}

Result<CreditCustomerView> enable_credit_facility(PosApp& app, Session& session, const FacilityRequest& request) {
  // The subject is found first, so a customer that cannot have the House
  // Account is refused as such before any approval is spent.
  TRY_ASSIGN(const std::string descriptor, app.db_task([&](Connection& connection) -> Result<std::string> {
    TRY(require_registered_device(connection));
    return enable_facility_descriptor(connection, request.customer_key, request.credit_limit, request.credit_days);
  }));
  if (!facility_approval_matches(request.approval, descriptor)) {
    return std::unexpected(approval_required_error(ApprovalAction::credit_facility, descriptor));
  }
  // Nothing has been written yet, so a failure here leaves the customer unchanged; from here on,
  // settle_approvals decides what becomes of the approval.
  TRY_ASSIGN(const std::vector<Approval> redeemed, redeem_for(app, request.approval, descriptor));
  const Instant now = app.clock().now();
  return settle_approvals(app, session, redeemed, app.db_task([&](Connection& connection) {
    return switch_facility_on(connection, request, now);
  }),
                          "customer {}: credit facility approval use not recorded: {}");
}

LoyaltySnapshot loyalty_after_redemption(const LoyaltySnapshot& snapshot, std::int64_t points_redeemed,
                                         const Decimal& amount_redeemed) {
  LoyaltySnapshot after = snapshot;
  std::int64_t points = 0;
  if (__builtin_sub_overflow(snapshot.points_available, points_redeemed, &points)) {
    // Only a negative redemption overflows, upwards.
    points = std::numeric_limits<std::int64_t>::max();
  }
  // Redeeming 30 of 100 points leaves 70; redeeming 130 gives -30, which is held at 0.
  after.points_available = std::max<std::int64_t>(points, 0);
  // A subtraction that fails and one that goes below zero both give 0: 5.00 less 7.50 leaves
  // nothing redeemable.
  const auto left = snapshot.max_redeemable.sub(amount_redeemed);
  after.max_redeemable = left && !left->is_negative() ? *left : Decimal();
  return after;
}

}  // namespace pos
