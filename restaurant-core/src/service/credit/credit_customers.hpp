#pragma once

// House Account customers made and switched on at the till: a new customer,
// answered with the existing one when its mobile number is already known,
// with a House Account when a manager approved it; the House Account of a
// customer the back office knows switched on under its approval; and the
// managers' approvals both take, one change each. The core stores each
// change with its outbox event in one transaction, so all of it works
// offline.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/staff/approval.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "pos-core/src/service/customers.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/credit/credit_inputs.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// Numbers with fewer or more ASCII digits than these are not compared.
inline constexpr std::size_t kMinComparedMobileDigits = 6;
inline constexpr std::size_t kMaxComparedMobileDigits = 20;

// The trimmed number; validation "Enter the customer's mobile number" when
// nothing is left.
Result<std::string> require_mobile(std::string_view mobile_no);

// The outlet's country calling code as digits without leading zeros ("+966"
// and "00966" give "966"); empty unless 1 to 4 digits remain.
std::string phone_country_prefix(const pos::Bootstrap& bootstrap);

// The form two numbers are compared in, from their ASCII digits: a leading
// "00" dropped, then the prefix when more than 6 digits follow it, then every
// leading zero.
std::string local_phone_number(std::string_view digits, std::string_view prefix);

// The core's customer input: the fields as typed, the mobile number
// untrimmed; credit terms count as asked for when a limit or days are given,
// or a House Account is while the outlet offers credit terms.
pos::NewCustomerInput credit_customer_input(const NewCreditCustomerInput& input, bool credit_terms_offered);

// The first enabled customer, other than `excluded` (the walk-in customer's
// ERPNext name), whose stored number of at least 6 digits has `local_number`
// as its local form; synced customers first, then by name.
Result<std::optional<pos::CreditCustomerView>> find_duplicate_mobile(pos::Connection& connection,
                                                                     std::string_view local_number,
                                                                     std::string_view prefix,
                                                                     const std::optional<std::string>& excluded);

struct CreatedCreditCustomer {
  bool duplicate_mobile = false;  // the customer is the one that has the number
  pos::CreditCustomerView customer;

  bool operator==(const CreatedCreditCustomer&) const = default;
};

// {"outcome": "created" or "duplicate_mobile", "customer"}.
pos::JsonValue created_credit_customer_json(const CreatedCreditCustomer& created);

// A new customer, unless one with the same mobile number exists and the
// cashier did not insist. Its House Account needs the approval granted for
// exactly its subject: approval_required "credit_facility@{subject}"
// otherwise. The approval is spent by the creation and given back when the
// creation fails.
Result<CreatedCreditCustomer> create_credit_customer(const RestaurantService& service,
                                                     const NewCreditCustomerInput& input);

// Switches on the House Account of an existing customer under the approval
// granted for exactly this request ("credit_terms:{erp name}|{limit}|{days}"),
// spent once; the customer's view after.
Result<pos::CreditCustomerView> enable_credit_customer(const RestaurantService& service,
                                                       const EnableFacilityInput& input, const pos::Approval& approval);

// What a manager is asked to approve through approve_credit.
struct CreditApprovalRequest {
  pos::ApprovalAction action = pos::ApprovalAction::credit_sale;
  std::optional<std::string> subject{};
  std::string approver{};
  std::string pin{};  // a secret: never written anywhere
  std::optional<NewCreditCustomerInput> customer{};
  std::optional<EnableFacilityInput> existing{};
};

// A sale on account, credit over the limit or a return, for the subject as
// given, behind the House Account guard.
Result<pos::Approval> grant_credit_approval(const RestaurantService& service, pos::ApprovalAction action,
                                            const std::optional<std::string>& subject, std::string_view approver,
                                            std::string_view pin);

// A manager's House Account approval: the plain ones through
// grant_credit_approval, a House Account for a new or an existing customer
// with the subject computed from the customer and the terms asked for.
Result<pos::Approval> approve_credit(const RestaurantService& service, const CreditApprovalRequest& request);

}  // namespace restaurant
