/*
 * Checks how stored card terminal payments are read and how one is claimed for an invoice, using a
 * core database in a temporary directory. Rows are inserted with plain SQL, which allows words
 * that the reader must refuse. Reading turns the stored words and minor units into a
 * TerminalPayment or reports a database error. Claiming works once, on an approved payment, and
 * the last test reads the table directly to see which rows were changed.
 */
#include "pos-core/src/repo/sales/terminal_payment.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using testing::at;
using testing::dec;
using Text = std::optional<std::string>;

// Three fixed values matter to the tests. The amount is 3500 minor units, so its worth depends on
// the precision passed in. The confirm flag is 2, which shows that it need not be exactly 1 to
// read as true. The updated_at text 'x' is no real time, so a row that still has it was not
// touched.
void insert_payment(Connection& db, const std::string& id, const std::string& provider, const std::string& state,
                    std::int64_t precision = 3) {
  db.execute(
      "INSERT INTO terminal_payment (id, terminal, provider, mode_of_payment, currency, precision, amount_minor, "
      "bill_reference, state, reference, card_last4, needs_cashier_confirm, started_at, updated_at) "
      "VALUES (?1, 'T-1', ?2, 'Card', 'JOD', ?4, 3500, 'bill-1', ?3, 'AUTH-7', '4242', 2, "
      "'2026-03-07T11:59:00.000Z', 'x')",
      id, provider, state, precision);
}

class TerminalPayments : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Connection db = testing::open_core_database(dir / "core.db", at(8, 0));
};

TEST_F(TerminalPayments, ReadsTheRowAndRefusesUnknownWords) {
  // Provider words are read with some freedom: "Geidea" with a capital and "bank-ecr" with a
  // hyphen are both accepted. An unknown provider or state is an error and has no fallback, and
  // tp-2 and tp-3 have one of each.
  insert_payment(db, "tp-1", "Geidea", "approved");
  insert_payment(db, "tp-2", "acme", "approved");
  insert_payment(db, "tp-3", "bank_ecr", "settled");
  insert_payment(db, "tp-4", "bank-ecr", "declined", 9);

  const auto read = read_terminal_payment(db, "tp-1");
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_TRUE(*read);
  EXPECT_EQ(**read, (TerminalPayment{.id = "tp-1",
                                     .terminal = "T-1",
                                     .provider = TerminalKind::geidea,
                                     .mode_of_payment = "Card",
                                     .currency = "JOD",
                                     .precision = 3,
                                     .amount = dec("3.500"),
                                     .bill_reference = "bill-1",
                                     .state = TerminalPaymentState::approved,
                                     .reference = "AUTH-7",
                                     .card_last4 = "4242",
                                     .needs_cashier_confirm = true,
                                     .started_at = "2026-03-07T11:59:00.000Z"}));

  // A stored precision past 6 is held to 6 places.
  const auto held = read_terminal_payment(db, "tp-4");
  ASSERT_TRUE(held && *held);
  EXPECT_EQ((*held)->precision, 6u);
  // The amount follows the held precision and not the stored 9: 3500 divided by 10^6 is 0.0035.
  EXPECT_EQ((*held)->amount, dec("0.0035"));
  EXPECT_EQ(terminal_payment_state_name((*held)->state), "declined");

  // A missing row is a successful read that holds no payment, which callers must keep apart from
  // the errors for unreadable rows below.
  EXPECT_EQ(read_terminal_payment(db, "tp-404"), Result<std::optional<TerminalPayment>>(std::nullopt));
  EXPECT_EQ(read_terminal_payment(db, "tp-2"), std::unexpected(CoreError::database("unknown terminal provider acme")));
  EXPECT_EQ(read_terminal_payment(db, "tp-3"),
            std::unexpected(CoreError::database("unknown terminal payment state settled")));
}

TEST_F(TerminalPayments, ClaimSucceedsOnceForAnApprovedPayment) {
  for (const char* state : {"approved", "pending", "declined"})
    insert_payment(db, std::string("tp-") + state, "geidea", state);
  // One message covers each refusal: already claimed, still pending, declined or not in the table.
  // A caller cannot tell from the error which of these it was.
  const CoreError used = CoreError::validation("This terminal payment was already used on another sale");

  ASSERT_TRUE(claim_terminal_payment(db, "tp-approved", "inv-1", at(12, 0)));
  // The second claim comes from another invoice a minute later. The table check below still
  // expects inv-1 and 12:00, so a refused claim must not overwrite the first.
  EXPECT_EQ(claim_terminal_payment(db, "tp-approved", "inv-2", at(12, 1)), std::unexpected(used));
  EXPECT_EQ(claim_terminal_payment(db, "tp-pending", "inv-2", at(12, 1)), std::unexpected(used));
  EXPECT_EQ(claim_terminal_payment(db, "tp-declined", "inv-2", at(12, 1)), std::unexpected(used));
  EXPECT_EQ(claim_terminal_payment(db, "tp-unknown", "inv-2", at(12, 1)), std::unexpected(used));

  // Only the approved row has an invoice and a new time. The other two keep NULL and 'x', so their
  // refusals wrote nothing.
  EXPECT_EQ(
      (db.query<std::string, Text, std::string>(
          "SELECT id, used_by_invoice, updated_at FROM terminal_payment ORDER BY id")),
      (std::vector<std::tuple<std::string, Text, std::string>>{{"tp-approved", "inv-1", "2026-03-07T12:00:00.000Z"},
                                                               {"tp-declined", std::nullopt, "x"},
                                                               {"tp-pending", std::nullopt, "x"}}));
}

}  // namespace
}  // namespace pos
