/*
 * Connects the expense calls of the pages to the expense service: arguments are read by key,
 * passed on unchanged, and the result is returned as JSON. The rules on amounts, tax and approval
 * are left to the service, and its error ends the handler before an answer is built.
 */
#include <optional>
#include <string>

#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/records/credit/credit_inputs.hpp"
#include "restaurant-core/src/records/inputs/command_inputs.hpp"
#include "restaurant-core/src/service/expenses/expense_service.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

Answer expense_setup(const CommandInput& input) {
  TRY_ASSIGN(const pos::JsonValue setup, restaurant::expense_setup(input.service()));
  return record_answer(setup);
}

// Keeps the service's order; with no expenses the answer is an empty array, not null.
Answer expense_list(const CommandInput& input) {
  TRY_ASSIGN(const std::vector<pos::ExpenseView> views, restaurant::expense_list(input.service()));
  pos::JsonValue out = pos::JsonValue::array();
  for (const pos::ExpenseView& view : views) out.push_back(view.serialize());
  return record_answer(out);
}

// The total is passed as the text that was typed, with no conversion here, and a missing tax
// reaches the service as none.
Answer expense_quote(const CommandInput& input) {
  TRY_ASSIGN(const pos::JsonValue quote, restaurant::expense_quote(input.service(), input.text("total"),
                                                                   input.flag("withVat"), input.optional_text("tax")));
  return record_answer(quote);
}

// The approval is optional here, while expense_edit and expense_delete read theirs as a plain
// record. An absent one is handed on as none, leaving it to the service to decide whether the
// expense needs it.
Answer expense_add(const CommandInput& input) {
  TRY_ASSIGN(const pos::ExpenseView view,
             restaurant::expense_add(input.service(), input.record<restaurant::ExpenseInput>("input"),
                                     input.optional_record<restaurant::ExpenseApproval>("approval")));
  return record_answer(view.serialize());
}

Answer expense_edit(const CommandInput& input) {
  TRY_ASSIGN(
      const pos::ExpenseView view,
      restaurant::expense_edit(input.service(), input.text("localId"), input.record<restaurant::ExpenseInput>("input"),
                               input.record<restaurant::ExpenseApproval>("approval")));
  return record_answer(view.serialize());
}

// Answers with the expense's view, as add and edit do, so a page gets the record back after a
// delete too.
Answer expense_delete(const CommandInput& input) {
  TRY_ASSIGN(const pos::ExpenseView view,
             restaurant::expense_delete(input.service(), input.text("localId"), input.text("reason"),
                                        input.record<restaurant::ExpenseApproval>("approval")));
  return record_answer(view.serialize());
}

}  // namespace tovira::commands
