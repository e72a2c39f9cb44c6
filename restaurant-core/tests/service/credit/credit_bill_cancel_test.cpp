/*
 * Cancels one House Account sale in many ways and checks the answer, the return made, the row kept
 * in rest_credit_cancel, the log and the slip. The fixture prepares a synced sale, a profile and
 * an open shift; a test then grants an approval for that sale and calls the cancel with a client
 * reference. That reference ties repeated taps to one kept answer, so tests reuse it to show what
 * a repeat or a refusal leaves behind. Tests that need a server start a local HTTPS site, link it
 * to the app and set the till online first.
 */
#include "restaurant-core/src/service/credit/credit_bill_cancel.hpp"

#include <array>
#include <latch>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "pos-core/src/session/approvals.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/loopback_printer.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/printing/printer_list.hpp"
#include "restaurant-core/src/records/printing/printer_checks.hpp"
#include "restaurant-core/src/service/credit/credit_cancel_quote.hpp"
#include "restaurant-core/src/service/credit/credit_cancel_reprint.hpp"
#include "restaurant-core/src/service/credit/credit_cancel_slip.hpp"
#include "restaurant-core/src/service/credit/credit_cancel_store.hpp"
#include "restaurant-core/src/service/credit/credit_guard.hpp"
#include "restaurant-core/tests/support/credit_till.hpp"

namespace restaurant {
namespace {

// A bare JSON member, ready to be put into a profile. Card and Cash are the modes this outlet
// allows, which is why a refund in "Voucher" is refused.
constexpr std::string_view kMethods =
    R"("payment_methods":[{"mode_of_payment":"Card","type":"Bank"},{"mode_of_payment":"Cash","type":"Cash"}])";
// Lists "return" as an action that needs approval. A cancel is refused outright when the profile
// lacks this.
constexpr std::string_view kReturnApproval =
    R"("approvals":{"approver_roles":["Tovira POS Manager"],"required":["return"]})";

// Counts lines, not occurrences: a line that holds the text twice adds one. The capture has to
// exist before the call whose lines it should count.
std::size_t logged(const pos::testing::LogCapture& logs, std::string_view text) {
  std::size_t count = 0;
  for (const std::string& line : logs.lines()) count += line.find(text) != std::string::npos ? 1 : 0;
  return count;
}

// A House Account sale "ab12" (SINV-1, T1-000042) of two teas at 4.50 put on
// Rana's account, on a till with a shift open; the cashier is sami.
class CreditBillCancelTest : public ::testing::Test {
 protected:
  // The shift opens last, once the profile and the sale are stored. Failures throw because
  // GoogleTest's fatal assertions can't be used in a constructor.
  CreditBillCancelTest() {
    use_profile(true);
    till.add({"c-1", "CUST-1", "Rana"});
    till.disk.on_database([](pos::Connection& db) {
      // Nothing was paid and all 900 minor units went on the account, so a full cancel gives back
      // 9.00. Having both a local id and a back-office name lets the tests address the bill either
      // way.
      db.execute(
          "INSERT INTO sales_invoice (local_id, erp_name, offline_number, is_return, pos_profile, company, "
          "customer_local_id, customer_name, posting_date, posting_time, currency, currency_precision, total_qty, "
          "total_minor, net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, "
          "rounded_total_minor, paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, sync_state, "
          "created_at, updated_at, on_account_minor) VALUES ('ab12', 'SINV-1', 'T1-000042', 0, 'Main Street POS', "
          "'Tovira Foods', 'c-1', 'Rana', '2026-03-07', '08:40:00', 'SAR', 2, '2', 900, 900, 0, 900, 0, 900, 0, 0, "
          "'[]', 'sami', 'synced', '2026-03-07T08:40:00.000Z', 'u', 900)");
      // The line adds up to the invoice: 2 x 450 = 900, with no tax.
      db.execute(
          "INSERT INTO sales_invoice_item (invoice_local_id, line_no, item_code, item_name, qty, uom, "
          "conversion_factor, price_list_rate_minor, discount_percentage, rate_minor, amount_minor, net_amount_minor, "
          "tax_amount_minor, tax_rate) VALUES ('ab12', 1, 'TEA', 'Tea', '2', 'Nos', '1', 450, '0', 450, 900, 900, 0, "
          "'0')");
    });
    if (!pos::open_shift(till.app(), "0")) throw std::runtime_error("shift not opened");
  }

  // Stores a profile with all credit features on, with or without the approval rule. Tests call it
  // again midway to change the rules for a sale that already exists.
  void use_profile(bool asks_return_approval) {
    const std::string extra =
        asks_return_approval ? fmt::format("{},{}", kMethods, kReturnApproval) : std::string(kMethods);
    std::string profile = testing::credit_profile_json(testing::kAllCreditFeatures, testing::kAllCreditSwitches);
    // Inserts before the last character, which must be the closing brace of a JSON object: {"a":1}
    // becomes {"a":1,"b":2}. The leading comma needs at least one member in front of it.
    profile.insert(profile.size() - 1, "," + extra);
    till.disk.on_database([&](pos::Connection& db) { testing::cache_outlet_profile(db, profile); });
  }

  // An approval is bound to its subject, so "invoice SINV-2" does not cover ab12. A refused grant
  // throws through value() and ends the test there.
  pos::Approval approval(std::string_view subject) {
    const auto session = core_session(till.service()).value();
    return pos::grant_approval(till.app(), *session, pos::ApprovalAction::return_, subject, "maha", "1234").value();
  }

  // The key and the reason are padded so that each cancel also checks trimming. With no refund
  // mode given, the refund counts as cash, and refund_settled asks for the settled part back
  // wherever a server can tell what that is.
  CancelInput input(std::string_view ref, std::vector<pos::Approval> approvals = {}) {
    return CancelInput{.bill_key = " local:ab12 ",
                       .reason = "  Wrong table ",
                       .refund_mode = std::nullopt,
                       .refund_settled = true,
                       .approvals = std::move(approvals),
                       .client_ref = std::string(ref)};
  }

  std::int64_t returns() { return till.scalar<std::int64_t>("SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1"); }

  // The till trusts the certificate of the site a test may stand up.
  pos::testing::TempDir keys;
  // Members are built in the order they are declared: the folder, then the certificate written
  // into it, then the till that trusts that certificate. Reordering them would use one before it
  // exists.
  pos::testing::TestCertificate certificate = pos::testing::TestCertificate::make(keys.path(), "site");
  testing::CreditTill till{SetupLinks{.gateway = std::nullopt,
                                      .server_directory_url = std::nullopt,
                                      .server_tls = pos::TlsConfig{.ca_file = certificate.cert_file}}};
};

TEST_F(CreditBillCancelTest, OfflineTheWholeBillGoesBackOnTheAccountOnceAndIsKept) {
  const std::string subject = "invoice ab12";
  // The error message names the action and subject to approve, in the form a caller needs for the
  // next try. The refusal keeps nothing, so tap-1 can be used again below.
  EXPECT_EQ(cancel_credit_bill(till.service(), input("tap-1")),
            std::unexpected(RestaurantError(ErrorCode::approval_required, "return@" + subject)));
  EXPECT_EQ(returns(), 0);

  pos::testing::LogCapture logs;
  const auto made = cancel_credit_bill(till.service(), input("tap-1", {approval(subject)}));
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->credited_to_account, "9.00");
  EXPECT_EQ(made->refunded, "0.00");
  EXPECT_EQ(made->refund_mode, std::nullopt);
  EXPECT_TRUE(made->offline);  // the flag to refund the settled part does nothing offline
  EXPECT_EQ(made->approver, "maha");
  EXPECT_EQ(made->reason, "Wrong table");
  EXPECT_EQ(made->new_outstanding, std::nullopt);
  ASSERT_TRUE(made->print);
  // A slip that can't be printed is reported inside the answer and does not fail the cancel.
  EXPECT_EQ(made->print->problem, "No bill printer is set up on this device");
  EXPECT_EQ(returns(), 1);
  // The return waits in the outbox exactly once, so it is sent to the server as one document.
  EXPECT_EQ(till.scalar<std::int64_t>("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_local_id = '" +
                                      made->return_local_id + "'"),
            1);
  // The print result belongs to one attempt, so it is left out of the kept answer; a later repeat
  // must not report a print that it did not do.
  const std::string kept_json = till.scalar<std::string>("SELECT view_json FROM rest_credit_cancel");
  EXPECT_EQ(kept_json.find("\"print\""), std::string::npos);
  EXPECT_EQ(till.scalar<std::string>("SELECT bill_key || '|' || return_local_id FROM rest_credit_cancel"),
            "local:ab12|" + made->return_local_id);
  EXPECT_EQ(logged(logs, "House Account bill cancelled"), 1);

  // The same tap again: the kept answer without its print, nothing made or logged.
  pos::testing::LogCapture again;
  // Builds the expected repeat from the first answer: the same in each field but the print.
  CancelView first = *made;
  first.print.reset();
  // This call has no approval and a padded reference, yet succeeds: the kept answer is looked up
  // by the trimmed reference before approvals are checked.
  EXPECT_EQ(cancel_credit_bill(till.service(), input(" tap-1 ")), first);
  EXPECT_EQ(returns(), 1);
  EXPECT_EQ(logged(again, "House Account bill cancelled"), 0);

  // The slip again, by any key of the bill; a bill not cancelled here has none.
  for (const std::string key : {" local:ab12 ", "SINV-1"}) {
    const auto reprinted = print_credit_cancel(till.service(), key);
    ASSERT_TRUE(reprinted) << key << ": " << reprinted.error().message;
    EXPECT_EQ(reprinted->problem, "No bill printer is set up on this device") << key;
  }
  EXPECT_EQ(print_credit_cancel(till.service(), "SINV-7"),
            std::unexpected(RestaurantError(ErrorCode::not_found, "This bill was not cancelled at this till")));
  // A key of 141 characters is too long and gets the same answer as a blank one.
  EXPECT_EQ(print_credit_cancel(till.service(), std::string(141, 'k')),
            std::unexpected(RestaurantError(ErrorCode::validation, "The bill is missing")));

  // A reference used for another bill answers nothing of it.
  CancelInput other = input("tap-1");
  other.bill_key = "SINV-7";
  EXPECT_EQ(
      cancel_credit_bill(till.service(), other),
      std::unexpected(RestaurantError(ErrorCode::validation, "This reference was already used for another bill")));
}

// Two taps of one Confirm at once, on a till whose receipt printer is a TCP
// listener: one return, one kept row, one log line and one slip.
TEST_F(CreditBillCancelTest, TwoTapsAtOnceMakeOneReturnAndPrintOneSlip) {
  // Takes the slip over a real socket and reads until the sender closes, so the text checked below
  // is what was sent to the printer.
  pos::testing::LoopbackPrinter front("127.0.0.1", pos::testing::read_to_end);
  till.disk.on_database([&](pos::Connection& db) {
    const PrinterConfig printer{.name = "Front",
                                .connection = PrinterConnection::network,
                                .host = "127.0.0.1",
                                .port = front.port(),
                                .profile = printer_profile_80mm(),
                                .receipt = true};
    ASSERT_TRUE(save_printer_list(db, std::span<const PrinterConfig>(&printer, 1)));
  });
  ServiceSeams seams = till.disk.stand_ins.seams();
  seams.session = till.disk.staff;
  seams.printers = testing::system_printers(till.disk.app);
  // Both threads go through this one service and so share one RestaurantSharedState. Two services
  // with a state each would be a different test.
  const RestaurantService printing(till.disk.app, std::make_shared<RestaurantSharedState>(), std::move(seams));

  // The approval is granted once, before the threads start, and both taps carry the same one.
  const CancelInput tap = input("tap-5", {approval("invoice ab12")});
  pos::testing::LogCapture logs;
  // Holds each thread until both have arrived, so that the calls overlap as far as possible. It
  // does not force a given order, and the checks accept either tap as the winner.
  std::latch together(2);
  std::array<Result<CancelView>, 2> answers;
  std::vector<std::thread> taps;
  for (Result<CancelView>& answer : answers) {
    // The capture refers to the array element itself, not to the loop's variable, so it stays
    // valid after the iteration ends. Each thread writes its own element and needs no lock.
    taps.emplace_back([&] {
      together.arrive_and_wait();
      answer = cancel_credit_bill(printing, tap);
    });
  }
  // The answers may be read only after both joins; before that a thread could still be writing.
  for (std::thread& t : taps) t.join();
  for (const Result<CancelView>& answer : answers) ASSERT_TRUE(answer) << answer.error().message;

  EXPECT_EQ(answers[0]->return_local_id, answers[1]->return_local_id);
  // One tap did the cancel and has a print, the other got the kept answer. If both had one, two
  // slips went out; if neither, none did.
  ASSERT_NE(answers[0]->print.has_value(), answers[1]->print.has_value());  // the kept answer has no print
  const CancelView& made = answers[0]->print ? *answers[0] : *answers[1];
  EXPECT_EQ(made.print, (PrintOutcome{.ok = true, .printer = "Front"}));
  EXPECT_EQ(returns(), 1);
  EXPECT_EQ(till.scalar<std::int64_t>("SELECT COUNT(*) FROM rest_credit_cancel"), 1);
  EXPECT_EQ(logged(logs, "House Account bill cancelled"), 1);

  const std::string slip = front.received();
  // The slip shows the approver's full name, where the answer above holds just the user id.
  for (const std::string_view text :
       {"HOUSE ACCOUNT BILL", "Original bill", "SINV-1", "Invoice No.", "T1-000042", "Customer", "Rana", "Reason",
        "Wrong table", "Approved by", "Maha Haddad", "Credited to House Account", "9.00", "Outstanding: see statement",
        "Made offline: the whole bill went to the House"}) {
    EXPECT_THAT(slip, ::testing::HasSubstr(std::string(text)));
  }
}

TEST_F(CreditBillCancelTest, RefusesInStepOrderAndWritesNothing) {
  const RestaurantError no_reference(ErrorCode::validation, "The cancel is missing its reference");
  // Turns an unexpected success into an error that matches none of the expected ones, so the
  // comparison fails with a readable value.
  const auto refused = [&](CancelInput in) {
    const auto made = cancel_credit_bill(till.service(), in);
    return made ? RestaurantError(ErrorCode::internal, "made") : made.error();
  };
  EXPECT_EQ(refused(input("   ")), no_reference);
  // One character over the limit of 140 counts as no reference at all.
  EXPECT_EQ(refused(input(std::string(141, 'r'))), no_reference);
  CancelInput in = input("tap-2");
  in.bill_key = " ";
  EXPECT_EQ(refused(in), RestaurantError(ErrorCode::validation, "The bill is missing"));
  in.bill_key = "local:nope";
  in.reason = " ";
  EXPECT_EQ(refused(in).code, ErrorCode::not_found);  // the bill before the reason
  in = input("tap-2");
  // A blank reason and one that is too long share a code but not a message, so the cashier can
  // tell which it is.
  in.reason = "   ";
  EXPECT_EQ(refused(in), RestaurantError(ErrorCode::reason_required, "Give a reason for the cancel"));
  in.reason = std::string(141, 'x');
  EXPECT_EQ(refused(in), RestaurantError(ErrorCode::reason_required, "Keep the reason to 140 characters"));
  in = input("tap-2");
  in.refund_mode = "Voucher";
  EXPECT_EQ(refused(in),
            RestaurantError(ErrorCode::validation, "Mode of payment \"Voucher\" is not allowed on this POS Profile"));
  in = input("tap-2", {approval("invoice SINV-2")});
  // An approval is given, but for another invoice, so the answer is the same as with none.
  EXPECT_EQ(refused(in), RestaurantError(ErrorCode::approval_required, "return@invoice ab12"));

  use_profile(false);
  // The approval fits the bill this time and is still refused, because the profile no longer lists
  // "return" as needing one. The fix lies with the server's settings, and the message says so.
  EXPECT_EQ(refused(input("tap-2", {approval("invoice ab12")})),
            RestaurantError(ErrorCode::validation,
                            "This till's server does not ask for a manager's approval of a cancel: update the server, "
                            "then sync the till"));
  EXPECT_EQ(returns(), 0);
  // No refusal so far has used up its reference or left a kept answer.
  EXPECT_EQ(till.scalar<std::int64_t>("SELECT COUNT(*) FROM rest_credit_cancel"), 0);
  // 140 multi-byte characters are a reference.
  std::string arabic;
  // Each letter takes two bytes in UTF-8, so this is 280 bytes but 140 characters. A limit counted
  // in bytes would refuse it.
  for (int i = 0; i < 140; ++i) arabic += "ب";
  // Checks only that the reference is accepted. The profile set above still refuses the cancel for
  // its own reason.
  EXPECT_NE(refused(input(arabic)), no_reference);
}

TEST_F(CreditBillCancelTest, AFailedKeepIsAWarningAndTheCancelStands) {
  till.disk.on_database([](pos::Connection& db) {
    // The trigger makes each insert into this table fail while other tables work, so the return
    // can be made and just the keeping fails.
    db.execute(
        "CREATE TRIGGER refuse_keep BEFORE INSERT ON rest_credit_cancel BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  });
  pos::testing::LogCapture logs;
  const auto made = cancel_credit_bill(till.service(), input("tap-3", {approval("invoice ab12")}));
  ASSERT_TRUE(made) << made.error().message;
  // The return stays although its answer was not kept: the failure is logged as a warning, and the
  // slip is still tried.
  EXPECT_EQ(returns(), 1);
  EXPECT_EQ(logged(logs, "warning House Account cancel not kept"), 1);
  EXPECT_TRUE(made->print);
}

TEST_F(CreditBillCancelTest, TheSlipAsksTheHouseAccountGuardItself) {
  const auto made = cancel_credit_bill(till.service(), input("tap-6", {approval("invoice ab12")}));
  ASSERT_TRUE(made) << made.error().message;
  // Hands the answer straight to the slip function, without going through the cancel, so any
  // refusal comes from that function's own check.
  const KeptCancel kept{.view = *made, .slip = std::nullopt};

  // Switched off after the cancel: no slip, and the guard's words say why.
  till.disk.on_database([](pos::Connection& db) {
    testing::cache_outlet_profile(db, testing::credit_profile_json(testing::kAllCreditFeatures, R"("enabled":false)"));
  });
  pos::testing::LogCapture logs;
  const PrintOutcome off = print_cancel_slip(till.service(), kept, true);
  EXPECT_FALSE(off.ok);
  EXPECT_EQ(off.problem, "House Account is not switched on for this outlet");
  EXPECT_EQ(logged(logs, "warning cancel slip not printed: House Account is not switched on for this outlet"), 1);

  // Switches credit back on but leaves out the approval rule. The answer is now the missing
  // printer, so the slip passed the guard: it needs the House Account on, not the rule that a
  // cancel needs.
  use_profile(false);
  EXPECT_EQ(print_cancel_slip(till.service(), kept, true).problem, "No bill printer is set up on this device");
}

// Online, a bill of Rana's list that this till never had is the server's
// to give.
TEST_F(CreditBillCancelTest, ABillOfAnotherTillIsAskedOfTheServerWhileOnline) {
  // The bill is in the cached open list but has no sales_invoice row, so the till knows it exists
  // without holding its lines.
  till.disk.on_database([](pos::Connection& db) {
    db.execute(
        "INSERT INTO customer_open_invoice (customer_key, key, name, outlet, posting_date, grand_total_minor, "
        "outstanding_minor, fetched_at) VALUES ('CUST-1', 'SINV-77', 'SINV-77', 'Main Street POS', '2026-03-07', "
        "900, 900, 'x')");
  });
  // Joins code and message into one text, so a case can state both in a single string.
  const auto refusal = [&] {
    const auto quoted = quote_credit_cancel(till.service(), "SINV-77");
    return quoted ? std::string("quoted")
                  : fmt::format("{} {}", wire_name(quoted.error().code), quoted.error().message);
  };
  // Online by the flag, but no link to a server is set yet, which has to read as not reachable.
  till.app().set_server_online(true);
  const std::string unreachable = "not_found Invoice SINV-77 is not on this till and the server is not reachable";
  EXPECT_EQ(refusal(), unreachable);

  pos::testing::TestHttpsServer site(certificate);
  const std::string path = "/api/method/tovira_pos_api.api.returns.get_invoice_for_return";
  const pos::ErpConnector connector(pos::MethodPrefixes{}, pos::TlsConfig{.ca_file = certificate.cert_file});
  auto client = connector.connect(site.base_url(), "till-key", "till-secret");
  ASSERT_TRUE(client);
  till.app().set_erp_link(std::move(*client));
  till.app().set_server_online(true);
  // An answer with a null message means the server does not know the invoice. A 503 says nothing
  // about it, so it must give the same words as a server that can't be reached.
  const struct {
    pos::testing::ScriptedReply reply;
    std::string refusal;
  } cases[] = {
      {pos::testing::ScriptedReply::json(200, R"({"message":null})"), "not_found Invoice SINV-77 was not found"},
      {pos::testing::ScriptedReply::json(503, R"({"exc_type":"ServiceUnavailable"})"), unreachable},
  };
  for (const auto& c : cases) {
    site.on(path, c.reply);
    EXPECT_EQ(refusal(), c.refusal);
    // Set again after each answer, so the next case starts online whatever the last reply did to
    // the flag.
    till.app().set_server_online(true);
  }
  EXPECT_EQ(returns(), 0);
}

// Online, the settled part refunded: the server's outstanding caps what goes
// back on the account, and cash goes out only for what was settled in cash.
TEST_F(CreditBillCancelTest, RefundingTheSettledPartAsksTheServerAndCapsTheAccountPart) {
  pos::testing::TestHttpsServer site(certificate);
  const std::string path = "/api/method/tovira_pos_api.api.credit.get_invoice_outstanding";
  // Of the 9.00 sale, 5 is still owed, so 4.00 was settled, and only 3 of that in cash at a till.
  site.on(path, pos::testing::ScriptedReply::json(
                    200, R"({"message":{"outstanding":"5","settlements":[{"mode_type":"Cash","from_till":true,)"
                         R"("allocated":"3"}]}})"));
  // The server address in the device profile, the secret stored under it and the client below all
  // use the same base URL; they have to agree on one site.
  till.disk.on_database([&](pos::Connection& db) {
    db.execute("UPDATE device_profile SET server_url = ?1 WHERE id = 1", site.base_url());
  });
  ASSERT_TRUE(till.app().config().secret_store->set_secret(site.base_url(), "till-key:till-secret"));
  const pos::ErpConnector connector(pos::MethodPrefixes{}, pos::TlsConfig{.ca_file = certificate.cert_file});
  auto client = connector.connect(site.base_url(), "till-key", "till-secret");
  ASSERT_TRUE(client);
  till.app().set_erp_link(std::move(*client));
  till.app().set_server_online(true);

  // 4.00 to refund in cash, 3.00 settled in cash at a till: refused.
  EXPECT_EQ(cancel_credit_bill(till.service(), input("tap-4", {approval("invoice ab12")})),
            std::unexpected(RestaurantError(ErrorCode::cash_not_allowed,
                                            "Cash goes back only for a part settled in cash at a till: refund it "
                                            "in another mode, or credit it to the House Account")));
  // The same reference is tried again with another mode, which works because the refused try kept
  // nothing.
  CancelInput by_card = input("tap-4", {approval("invoice ab12")});
  by_card.refund_mode = "Card";

  // An answer without the outstanding says nothing of what is still owed.
  site.on(path, pos::testing::ScriptedReply::json(200, R"({"message":{"settlements":[]}})"));
  EXPECT_EQ(cancel_credit_bill(till.service(), by_card),
            std::unexpected(RestaurantError(
                ErrorCode::needs_connection,
                "Refunding the settled part needs the server: connect, or credit it to the House Account")));
  EXPECT_EQ(returns(), 0);

  site.on(path, pos::testing::ScriptedReply::json(
                    200, R"({"message":{"outstanding":"5","settlements":[{"mode_type":"Cash","from_till":true,)"
                         R"("allocated":"3"}]}})"));
  const auto made = cancel_credit_bill(till.service(), by_card);
  ASSERT_TRUE(made) << made.error().message;
  // The account gets back what is still owed, 5.00, and the card the rest, 9.00 - 5.00 = 4.00. The
  // cash limit does not apply to a card refund.
  EXPECT_EQ(made->credited_to_account, "5.00");
  EXPECT_EQ(made->refunded, "4.00");
  EXPECT_EQ(made->refund_mode, "Card");
  EXPECT_FALSE(made->offline);
  EXPECT_EQ(returns(), 1);
  // The cap went by the answer the cancel read: the site was asked once per try.
  std::size_t asked = 0;
  for (const auto& request : site.requests()) asked += request.path == path ? 1 : 0;
  // Three tries reached the server: the refused cash, the answer without an outstanding, and the
  // cancel that went through. A second request in one try could bring a different figure than the
  // one checked.
  EXPECT_EQ(asked, 3u);
}

TEST_F(CreditBillCancelTest, AKeptCancelIsFoundByTheKeyThenTheBillsLocalIdThenItsErpName) {
  const auto kept_as = [](std::string return_id) {
    KeptCancel kept;
    kept.view = CancelView{.return_local_id = std::move(return_id), .credited_to_account = "1.00", .refunded = "0.00"};
    return kept;
  };
  till.disk.on_database([&](pos::Connection& db) {
    // Three rows for what is one bill: one under its back-office name and two under its local key,
    // an hour apart. The id in each tells which row a lookup chose.
    ASSERT_TRUE(keep_cancel(db, "t-1", "SINV-1", kept_as("by-name"), "2026-03-07T10:00:00.000Z"));
    ASSERT_TRUE(keep_cancel(db, "t-2", "local:ab12", kept_as("by-local-older"), "2026-03-07T10:00:00.000Z"));
    ASSERT_TRUE(keep_cancel(db, "t-3", "local:ab12", kept_as("by-local"), "2026-03-07T11:00:00.000Z"));
    // Fails the test when the lookup itself fails, and gives "none" when it works but finds no
    // row, so the two are not confused.
    const auto found = [&](std::string_view key) {
      const auto lookup = find_cancel_view(db, key);
      EXPECT_TRUE(lookup) << key;
      return lookup && lookup->kept ? lookup->kept->view.return_local_id : std::string("none");
    };
    // The exact key wins, even though a later row exists under the local key. Of two rows with the
    // same key, the later one is taken.
    EXPECT_EQ(found("SINV-1"), "by-name");
    EXPECT_EQ(found("local:ab12"), "by-local");
    // No row is kept under bare ab12, so the lookup goes through the sale: first to local:ab12,
    // and once those rows are deleted, to its name SINV-1.
    EXPECT_EQ(found("ab12"), "by-local");
    db.execute("DELETE FROM rest_credit_cancel WHERE bill_key = 'local:ab12'");
    EXPECT_EQ(found("ab12"), "by-name");
    EXPECT_EQ(found("SINV-7"), "none");
  });
}

TEST_F(CreditBillCancelTest, TheKeptRowsAreInsertedOnceAndReadBack) {
  KeptCancel kept;
  kept.view = CancelView{.return_local_id = "ret-1", .credited_to_account = "1.00", .refunded = "0.00"};
  till.disk.on_database([&](pos::Connection& db) {
    ASSERT_TRUE(keep_cancel(db, "tap-9", "SINV-1", kept, "2026-03-07T10:00:00.000Z"));
    KeptCancel second = kept;
    second.view.return_local_id = "ret-2";
    // Keeping under a used reference succeeds but changes nothing: the first row stays, so ret-1
    // is read back and not ret-2.
    ASSERT_TRUE(keep_cancel(db, "tap-9", "SINV-1", second, "2026-03-07T11:00:00.000Z"));
    const auto found = find_kept_cancel(db, "tap-9").value();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bill_key, "SINV-1");
    EXPECT_EQ(found->view, kept.view);
    // An unknown reference is a successful lookup with no value, which lets a caller go on with a
    // new cancel.
    EXPECT_EQ(find_kept_cancel(db, "tap-0").value(), std::nullopt);
    db.execute("UPDATE rest_credit_cancel SET view_json = 'not json'");
    // A row that can't be read is an error and not an empty result: taken as "not cancelled yet",
    // it could lead to a second return for the same tap.
    const auto damaged = find_kept_cancel(db, "tap-9");
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().code, ErrorCode::internal);
    EXPECT_TRUE(damaged.error().message.starts_with("serialization error: ")) << damaged.error().message;
  });
}

}  // namespace
}  // namespace restaurant
