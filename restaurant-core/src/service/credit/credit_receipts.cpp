/*
 * Takes payments on a House Account through the core and lists the receipts they leave. Both
 * commands pass the House Account guard and the till lock before they touch anything. A payment is
 * recorded first and the sync woken second, while the list runs as one database job that picks the
 * ids with a query and then loads each receipt over the same connection.
 */
#include "restaurant-core/src/service/credit/credit_receipts.hpp"

#include <tuple>
#include <utility>

#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/credit/account_receipt.hpp"
#include "restaurant-core/src/service/credit/credit_guard.hpp"

namespace restaurant {

namespace {

// One statement serves both lists: a NULL ?1 switches the shift filter off. Receipts with the same
// created_at are ordered by rowid, larger first, which keeps their order fixed.
constexpr std::string_view kReceiptListSql =
    "SELECT local_id FROM account_receipt\n"
    "         WHERE (?1 IS NULL OR shift_local_id = ?1)\n"
    "         ORDER BY created_at DESC, rowid DESC LIMIT ?2";

// Copies field by field, so a field added to both inputs must be added here too or the core sees
// its default. The initialisers have to follow the order in which pos::ReceiptInput declares its
// fields.
pos::ReceiptInput core_input(const ReceiptInput& input) {
  return {.customer_key = input.customer_key,
          .mode_of_payment = input.mode_of_payment,
          .amount = input.amount,
          .reference = input.reference,
          .note = input.note,
          .client_ref = input.client_ref,
          .invoices = input.invoices,
          .advance_confirmed = input.advance_confirmed};
}

}  // namespace

Result<pos::CreditReceiptView> receive_credit_payment(const RestaurantService& service, const ReceiptInput& input) {
  TRY(credit_profile(service));
  TRY_ASSIGN(const std::optional<std::string> user, service.acting_user());
  TRY_ASSIGN(pos::CreditReceiptView receipt,
             from_core(pos::receive_payment(service.app(), core_input(input), user, pos::ShiftRule::own_shift)));
  // Reached only when the core has recorded the payment; a refused one returns above and wakes
  // nothing.
  push_soon(service);
  return receipt;
}

pos::Result<std::vector<pos::CreditReceiptView>> account_receipt_list(pos::Connection& connection,
                                                                      const std::optional<std::string>& shift) {
  TRY_ASSIGN(const pos::Bootstrap profile, pos::Bootstrap::load_required(connection));
  TRY_ASSIGN(const std::vector<std::tuple<std::string>> ids, pos::sqlite_guarded([&] {
               return connection.query<std::string>(kReceiptListSql, shift, kCreditReceiptRows);
             }));
  std::vector<pos::CreditReceiptView> views;
  views.reserve(ids.size());
  for (const auto& [local_id] : ids) {
    TRY_ASSIGN(const std::optional<pos::AccountReceipt> receipt, pos::load_account_receipt(connection, local_id));
    // An id whose receipt does not load as a row is left out, so the list can be shorter than the
    // ids.
    if (receipt) views.push_back(pos::payment_receipt_document(profile, *receipt));
  }
  return views;
}

Result<std::vector<pos::CreditReceiptView>> credit_receipts(const RestaurantService& service,
                                                            const std::optional<std::string>& shift_local_id) {
  TRY(credit_profile(service));
  TRY(service.acting_user());
  std::optional<std::string> shift;
  // Without a shift id the filter stays none and receipts of all shifts are listed. An id that
  // fails cleaning is an error and never falls back to that unfiltered list.
  if (shift_local_id) {
    TRY_ASSIGN(shift, from_core(pos::clean_identifier(*shift_local_id, "shift id")));
  }
  return from_core(
      service.app().db_task([&](pos::Connection& connection) { return account_receipt_list(connection, shift); }));
}

}  // namespace restaurant
