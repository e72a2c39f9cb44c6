#pragma once

// Customers made at the till and the House Accounts of customers: creating a
// customer (with a House Account when a manager approved it), switching on
// the House Account of a customer the back office knows, the checks and
// approval subjects both share, the payloads queued for the back office, and
// the loyalty figures a redemption leaves.
//
// The write operations run one database job in one immediate transaction and
// build the view they return before COMMIT, so a failure never hides a
// stored customer. The approval they are handed counts only as a grant the
// managers' approvals still hold; it is redeemed by the operation, once, and
// recorded as used (against the session's acting user) once the change is
// stored, or given back when it is not.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/staff/approval.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "pos-core/src/service/sale_record.hpp"
#include "pos-core/src/session/approval_subjects.hpp"

namespace pos {

class Session;

// What the cashier typed for a new customer. Without credit terms requested
// the limit and days are ignored.
struct NewCustomerInput {
  std::string customer_name;
  std::optional<std::string> mobile_no{};
  std::optional<std::string> tax_id{};
  std::optional<std::string> email_id{};
  std::optional<std::string> location{};
  std::optional<std::string> credit_limit{};  // a decimal in the outlet currency
  std::optional<std::uint32_t> credit_days{};
  bool credit_terms_requested = false;
};

// Switching on the House Account of a customer named by local id or ERPNext
// name, with the approval granted for it.
struct FacilityRequest {
  std::string customer_key;
  std::optional<std::string> credit_limit{};
  std::optional<std::uint32_t> credit_days{};
  Approval approval;
};

// The fields of a new customer as they are stored: trimmed, none when blank.
struct CustomerFields {
  std::string customer_name;
  std::optional<std::string> mobile_no;
  std::optional<std::string> tax_id;
  std::optional<std::string> email_id;
  std::optional<std::string> location;

  bool operator==(const CustomerFields&) const = default;
};

// The name is required; a mobile number holds at least 6 ASCII digits and
// only digits, spaces and "+-()"; a tax id only ASCII letters, digits, spaces
// and '-'; an email an '@' after something and a '.' after it, no space; a
// location one line. The first failure, as a validation error.
Result<CustomerFields> validate_customer_fields(const NewCustomerInput& input);

// A limit (none when absent or blank; never negative; any zero a plain 0, any
// other limit without trailing zeros) and days of 0 to 365.
Result<CreditTerms> parse_credit_terms(const std::optional<std::string>& credit_limit,
                                       std::optional<std::uint32_t> credit_days);

// The subject a House Account approval for this new customer must carry:
// "new_customer:{name}|{digits}", with terms followed by "|limit {}|days {}"
// ("-" for one not given). Needs a mobile number.
Result<std::string> validate_house_account_input(const NewCustomerInput& input);

// The approval is for "credit_facility" and carries exactly the subject.
bool facility_approval_matches(const Approval& approval, std::string_view subject);

// facility_approval_matches against the input's subject; the input's own
// errors first.
Result<bool> house_account_approval_matches(const Approval& approval, const NewCustomerInput& input);

// What switching on a House Account rests on, read without writing.
struct FacilityPrecheck {
  CustomerRow customer;
  std::string erp_name;
  CreditTerms terms;
  std::uint32_t precision = 0;  // the profile currency's, held to 0..6
};

// The outlet has the House Account and "credit_terms" on; the customer
// exists, has an ERPNext name, is neither the walk-in customer nor disabled,
// and its facility id fits in 140 characters; the terms read and fit the
// currency.
Result<FacilityPrecheck> enable_facility_precheck(Connection& connection, std::string_view customer_key,
                                                  const std::optional<std::string>& credit_limit,
                                                  std::optional<std::uint32_t> credit_days);

// The subject a switch-on approval must carry, after the precheck.
Result<std::string> enable_facility_descriptor(Connection& connection, std::string_view customer_key,
                                               const std::optional<std::string>& credit_limit,
                                               std::optional<std::uint32_t> credit_days);

// The "Customer" payload; the limit text is written with the currency's
// decimals by the caller. "credit_facility" only with an approval.
JsonValue customer_payload(const CustomerRow& customer, const std::optional<Approval>& approval,
                           const std::optional<std::string>& credit_limit, std::optional<std::uint32_t> credit_days);

// The "Customer Credit Facility" payload of a switch-on.
JsonValue facility_payload(std::string_view erp_name, const Approval& approval,
                           const std::optional<std::string>& credit_limit, std::optional<std::uint32_t> credit_days);

// Creates the customer, queued for the back office. With an approval the
// customer gets its House Account, and the approval must be a grant for this
// customer's subject, redeemed here; credit terms need it.
Result<CreditCustomerView> create_customer(PosApp& app, Session& session, const NewCustomerInput& input,
                                           const std::optional<Approval>& approval);

// Switches the customer's House Account on at once, with its limit, and
// queues the change after the customer's earlier unfinished one; the row's
// previous values are kept so a refusal can put them back.
Result<CreditCustomerView> enable_credit_facility(PosApp& app, Session& session, const FacilityRequest& request);

// The snapshot after a sale redeemed points: points and the most redeemable
// lowered, neither below 0.
LoyaltySnapshot loyalty_after_redemption(const LoyaltySnapshot& snapshot, std::int64_t points_redeemed,
                                         const Decimal& amount_redeemed);

}  // namespace pos
