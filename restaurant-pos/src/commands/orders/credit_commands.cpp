/*
 * Runs the commands for customers who buy on credit: finding and creating them, approving and
 * enabling credit, listing bills and receipts, taking payments and cancelling bills. The handlers
 * hold no state; what one command needs from an earlier one, such as an approval or a bill key,
 * comes back in the call's arguments. Service errors leave through TRY_ASSIGN before anything is
 * written. Print commands answer with a PrintOutcome record, so what happened to the print is data
 * in the answer, apart from an error of the call itself.
 */
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/records/staff/approval.hpp"
#include "restaurant-core/src/records/credit/credit_inputs.hpp"
#include "restaurant-core/src/service/credit/credit_account.hpp"
#include "restaurant-core/src/service/credit/credit_bill_cancel.hpp"
#include "restaurant-core/src/service/credit/credit_bills.hpp"
#include "restaurant-core/src/service/credit/credit_cancel_quote.hpp"
#include "restaurant-core/src/service/credit/credit_cancel_reprint.hpp"
#include "restaurant-core/src/service/credit/credit_customers.hpp"
#include "restaurant-core/src/service/credit/credit_receipt_print.hpp"
#include "restaurant-core/src/service/credit/credit_receipts.hpp"
#include "restaurant-core/src/service/credit/credit_search.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

namespace {

// Shared by the two customer searches so that their answers keep one form. No match gives an empty
// array, not null.
std::string customers_answer(const std::vector<pos::CreditCustomerView>& customers) {
  pos::JsonValue list = pos::JsonValue::array();
  for (const pos::CreditCustomerView& customer : customers)
    list.push_back(restaurant::credit_customer_view_json(customer));
  return record_answer(list);
}

}  // namespace

// The "query" text is passed on unchanged, so how it is matched, and what an empty one finds, is
// up to the service.
Answer credit_customers(const CommandInput& input) {
  TRY_ASSIGN(const auto customers, restaurant::credit_customers(input.service(), input.text("query")));
  return customers_answer(customers);
}

Answer credit_candidates(const CommandInput& input) {
  TRY_ASSIGN(const auto customers, restaurant::credit_candidates(input.service(), input.text("query")));
  return customers_answer(customers);
}

Answer create_credit_customer(const CommandInput& input) {
  // "input" has the same record type that approve_credit reads as "customer", so a page can send
  // the same details to both.
  TRY_ASSIGN(
      const restaurant::CreatedCreditCustomer created,
      restaurant::create_credit_customer(input.service(), input.record<restaurant::NewCreditCustomerInput>("input")));
  return record_answer(restaurant::created_credit_customer_json(created));
}

Answer approve_credit(const CommandInput& input) {
  // Braced initializers run in the order written, so the arguments are read from "action" down to
  // "existing". "customer" and "existing" are both optional here: the first has the form
  // create_credit_customer takes, the second the form enable_credit_customer takes. The handler
  // does not check that one of them fits the action; it hands the request over as it came.
  const restaurant::CreditApprovalRequest request{
      .action = input.record<pos::ApprovalAction>("action"),
      .subject = input.optional_text("subject"),
      .approver = input.text("approver"),
      .pin = input.text("pin"),
      .customer = input.optional_record<restaurant::NewCreditCustomerInput>("customer"),
      .existing = input.optional_record<restaurant::EnableFacilityInput>("existing")};
  TRY_ASSIGN(const pos::Approval approval, restaurant::approve_credit(input.service(), request));
  // The approval is written out whole, because enable_credit_customer reads the full record back
  // and not a key to it.
  return record_answer(pos::approval_json(approval));
}

Answer enable_credit_customer(const CommandInput& input) {
  // The approval travels in the call next to the details it is for, and this handler compares
  // neither with the other before passing them on.
  TRY_ASSIGN(const pos::CreditCustomerView customer,
             restaurant::enable_credit_customer(input.service(), input.record<restaurant::EnableFacilityInput>("input"),
                                                input.record<pos::Approval>("approval")));
  return record_answer(restaurant::credit_customer_view_json(customer));
}

Answer credit_account(const CommandInput& input) {
  // The service returns the account as a JSON value already, so no record writer is needed. A
  // missing "limit" is passed on as none instead of being replaced by a number here.
  TRY_ASSIGN(const pos::JsonValue account, restaurant::credit_account(input.service(), input.text("customerKey"),
                                                                      input.optional_record<std::uint32_t>("limit")));
  return record_answer(account);
}

Answer credit_bills(const CommandInput& input) {
  TRY_ASSIGN(const auto bills, restaurant::credit_bills(input.service(), input.text("customerKey")));
  // The bills keep the service's order, and a customer without any gives an empty array.
  return record_answer(pos::list_json(bills, restaurant::credit_bill_json));
}

Answer bill_credit_customer(const CommandInput& input) {
  TRY_ASSIGN(const auto customer, restaurant::bill_credit_customer(input.service(), input.text("orderLocalId")));
  // The result is tested before it is dereferenced: an order with a credit customer gives that
  // customer's record, one without gives null.
  return customer ? record_answer(restaurant::credit_customer_view_json(*customer)) : null_answer();
}

Answer receive_credit_payment(const CommandInput& input) {
  // Answers with the receipt of the payment, in the same form as an element of credit_receipts.
  TRY_ASSIGN(const pos::CreditReceiptView receipt,
             restaurant::receive_credit_payment(input.service(), input.record<restaurant::ReceiptInput>("input")));
  return record_answer(pos::credit_receipt_json(receipt));
}

Answer credit_receipts(const CommandInput& input) {
  // "shiftLocalId" may be left out, and its absence reaches the service as none, not as an empty
  // text.
  TRY_ASSIGN(const auto receipts, restaurant::credit_receipts(input.service(), input.optional_text("shiftLocalId")));
  return record_answer(pos::list_json(receipts, pos::credit_receipt_json));
}

Answer print_credit_receipt(const CommandInput& input) {
  // Names the receipt by its "localId"; the page sends no receipt contents to print.
  TRY_ASSIGN(const restaurant::PrintOutcome outcome,
             restaurant::print_credit_receipt(input.service(), input.text("localId")));
  return record_answer(restaurant::print_outcome_json(outcome));
}

Answer quote_credit_cancel(const CommandInput& input) {
  // The quote is a finished JSON value and keeps the member order the service gave it.
  TRY_ASSIGN(const pos::JsonValue quote, restaurant::quote_credit_cancel(input.service(), input.text("billKey")));
  return record_answer(quote);
}

Answer print_credit_cancel(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::PrintOutcome outcome,
             restaurant::print_credit_cancel(input.service(), input.text("billKey")));
  return record_answer(restaurant::print_outcome_json(outcome));
}

Answer cancel_credit_bill(const CommandInput& input) {
  // Takes a CancelInput record where the quote and print commands take only a bill key, and
  // answers with the view the cancellation returned.
  TRY_ASSIGN(const restaurant::CancelView view,
             restaurant::cancel_credit_bill(input.service(), input.record<restaurant::CancelInput>("input")));
  return record_answer(restaurant::cancel_view_json(view));
}

}  // namespace tovira::commands
