#pragma once

// The small records of house-account, day-open, expense and settlement
// commands, the hub's and server's answers about house-account bills, and the
// house-account customer and share map as the interface reads them. Plain
// data: reading or writing has no side effect.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/staff/approval.hpp"
#include "pos-core/src/repo/credit/customer.hpp"

namespace restaurant {

// Readers below take an object with the record's keys (other keys skipped
// unless said otherwise) or an array of the fields in order, whose optional
// tail may run off its end. Amounts stay decimal texts; the service that uses
// them converts them to money. PINs are read as secrets: a refusal never
// quotes what was typed.

struct NewCreditCustomerInput {
  std::string customer_name{};
  std::string mobile_no{};
  std::optional<std::string> location{};
  std::optional<std::string> email_id{};
  std::optional<pos::Approval> credit_facility{};
  bool allow_duplicate_mobile = false;
  std::optional<std::string> credit_limit{};
  std::optional<std::uint32_t> credit_days{};

  bool operator==(const NewCreditCustomerInput&) const = default;
};

// Strict: a key outside its eight is "unknown field `{}`, expected ...".
pos::JsonResult<NewCreditCustomerInput> read_new_credit_customer_input(const pos::JsonValue& value);

struct EnableFacilityInput {
  std::string customer_key{};
  std::optional<std::string> credit_limit{};
  std::optional<std::uint32_t> credit_days{};

  bool operator==(const EnableFacilityInput&) const = default;
};

pos::JsonResult<EnableFacilityInput> read_enable_facility_input(const pos::JsonValue& value);

struct DayOpenApproval {
  std::string approver{};
  std::string pin{};
  std::optional<std::string> reason{};

  bool operator==(const DayOpenApproval&) const = default;
};

pos::JsonResult<DayOpenApproval> read_day_open_approval(const pos::JsonValue& value);

struct ExpenseApproval {
  std::string approver{};
  std::string pin{};

  bool operator==(const ExpenseApproval&) const = default;
};

pos::JsonResult<ExpenseApproval> read_expense_approval(const pos::JsonValue& value);

// The house-account part of a settlement.
struct CreditTender {
  std::string customer_key{};
  std::string amount{};

  bool operator==(const CreditTender&) const = default;
};

// Null is no house-account tender.
pos::JsonResult<std::optional<CreditTender>> read_credit_tender(const pos::JsonValue& value);

// Share label -> the integers of that share, labels in byte order.
using ShareMap = std::map<std::string, std::vector<std::int64_t>>;

pos::JsonValue share_map_json(const ShareMap& shares);

// The customer as the house-account screens show it: six keys always, then
// "creditEnabled", "location", "overdue" and "oldestUnpaid" only when known.
pos::JsonValue credit_customer_view_json(const pos::CreditCustomerView& customer);

// The amount on a customer's house account so far, shown with a bill's quote.
struct CreditSoFar {
  pos::CreditCustomerView customer{};
  std::string amount{};

  bool operator==(const CreditSoFar&) const = default;
};

pos::JsonValue credit_so_far_json(const CreditSoFar& credit);

// Entries of an object being written: "customer"; "creditEnabled", left out
// when unknown; "creditSoFar", null when there is none.
void put_customer_entry(pos::JsonValue& object, const pos::CreditCustomerView& customer);
void put_credit_enabled_entry(pos::JsonValue& object, std::optional<bool> enabled);
void put_credit_so_far_entry(pos::JsonValue& object, const std::optional<CreditSoFar>& credit);

}  // namespace restaurant
