#include "pos-core/src/service/sale_save.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/repo/credit/customer.hpp"
#include "pos-core/src/repo/settings.hpp"
#include "pos-core/src/session/approvals.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/private_cupsd.hpp"
#include "pos-core/tests/support/sale_till.hpp"
#include "pos-core/tests/support/session_till.hpp"
#include "pos-core/tests/support/table_dump.hpp"

namespace pos::testing {
namespace {

using Text = std::optional<std::string>;

// Two teas, 29.00 due (tests/support/sale_till.hpp has the catalogue, the
// customers and the modes).
SaleToSave tea_sale(std::vector<PaymentInput> payments) {
  // The payments decide the outcome against the 29.00 due: "30" in cash is enough, "1" is short.
  SaleToSave sale;
  CartLineInput tea;
  tea.item_code = "TEA";
  tea.qty = "2";
  sale.input.cart.lines = {tea};
  sale.input.payments = std::move(payments);
  return sale;
}

// A till whose cashier amal signs in with PIN 1234 and has the open shift,
// and whose manager mona may approve credit over the limit.
class SaleSaveTest : public ::testing::Test {
 protected:
  // The database is filled through its own connection before till.open(). The profile has to be
  // cached before the shift, since open_sale_shift takes the bootstrap it returns. Nothing here
  // unlocks the session, which the locked-till test relies on.
  SaleSaveTest() {
    Connection db = till.look();
    seed_sale_till(db);
    till.add_cashier("amal", "Amal Haddad", true, kPin1234Hash);
    till.add_cashier("mona", "Mona Saleh", true, std::nullopt, R"(["Tovira POS Manager"])");
    const Bootstrap bootstrap = cache_sale_profile(db, {}, at(8, 30));
    open_sale_shift(db, bootstrap, "amal", dec("50"), at(8, 40));
    till.open();
  }

  // The ASSERT ends this helper alone, so after a failed unlock the calling test carries on to its
  // own checks.
  void unlock() const {
    const auto unlocked = till.session->unlock(*till.app, "amal", "1234");
    ASSERT_TRUE(unlocked) << unlocked.error().message;
  }
  // Calling it again points the next sale at another port, as the drawer cases do between sales.
  void set_drawer(std::uint16_t port) const {
    Connection db = till.look();
    ASSERT_TRUE(put_setting(db, "app_settings", network_drawer(port), at(8, 50)));
  }
  // Puts the approval straight into the register, without a PIN check. The subject has to match
  // what the sale asks for, 20 on account for ACME, or the approval would not cover it.
  Approval granted(std::string approver) const {
    const Instant now = till.clock->now();
    Approval approval{ApprovalAction::credit_over_limit, "credit ACME 20", std::move(approver), format_utc_millis(now)};
    till.app->granted_approvals().grant(approval, now);
    return approval;
  }
  // The register is asked about this one approval; an empty answer means it has been used or was
  // never granted.
  bool still_granted(const Approval& approval) const {
    return !outstanding_approvals(*till.app, std::span(&approval, 1)).empty();
  }

  Result<SavedSale> save(const SaleToSave& sale) const { return save_sale(*till.app, *till.session, sale); }

  // Reads the first column of the first row and dereferences it unchecked, so the query must yield
  // a row.
  template <class T>
  T scalar(std::string_view sql) const {
    return std::get<0>(*till.look().query_row<T>(sql));
  }
  // The text is pasted in after FROM, so it may carry a WHERE clause, as the terminal payment test
  // does.
  std::int64_t count(std::string_view table) const {
    return scalar<std::int64_t>(fmt::format("SELECT COUNT(*) FROM {}", table));
  }
  // The drawer audit rows of an invoice: "event|reason|actor".
  std::vector<std::string> drawer_rows(std::string_view local_id) const {
    std::vector<std::string> rows;
    // The id order keeps the comparison with an expected list stable when an invoice has several
    // drawer rows.
    for (auto& [row] : till.look().query<std::string>(
             "SELECT event_type || '|' || json_extract(detail_json, '$.reason') || '|' || actor FROM audit_event "
             "WHERE entity_type = 'Cash Drawer' AND entity_id = ?1 ORDER BY id",
             local_id)) {
      rows.push_back(std::move(row));
    }
    return rows;
  }

  SessionTill till;
};

// The approval is granted before the first dump, so the two dumps differ only by what the refused
// save did.
TEST_F(SaleSaveTest, ALockedTillIsRefusedWithNothingWritten) {
  const Approval approval = granted("mona");
  // The lambda lets its connection go before the save starts.
  const std::string before = [&] {
    Connection db = till.look();
    return dump_tables(db);
  }();
  const auto saved = save(tea_sale({pay("Cash", "30")}));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), CoreError::locked(std::string(kTillLocked)));
  Connection db = till.look();
  EXPECT_EQ(dump_tables(db), before);
  EXPECT_TRUE(still_granted(approval));
}

TEST_F(SaleSaveTest, ACashSaleIsRecordedCountedAndOpensTheDrawer) {
  const TcpSink drawer;
  set_drawer(drawer.port());
  unlock();
  // Starting from zero pending makes the later count of 1 mean this sale alone.
  ASSERT_EQ(till.app->current_sync_status().pending, 0U);

  const auto saved = save(tea_sale({pay("Cash", "30")}));
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->receipt_number, "T1-000001");
  EXPECT_EQ(scalar<std::string>("SELECT local_id || '|' || offline_number || '|' || cashier FROM sales_invoice"),
            saved->local_id + "|T1-000001|amal");
  EXPECT_EQ(till.app->current_sync_status().pending, 1U);
  // The length is given because the third byte is zero; without it the string would stop after two
  // bytes.
  EXPECT_EQ(drawer.receive(), std::string("\x1B\x70\x00\x19\xFA", 5));
  EXPECT_EQ(drawer_rows(saved->local_id), std::vector<std::string>{"drawer_opened|sale|amal"});
}

TEST_F(SaleSaveTest, WhatFollowsTheSaleIsReadInItsJobOnlyOnceItIsCommitted) {
  std::vector<std::string> seen;  // per run: the invoices as that connection reads them
  const auto reading = [&](std::vector<PaymentInput> payments) {
    SaleToSave sale = tea_sale(std::move(payments));
    sale.after_recorded = [&](Connection& db) {
      // An aggregate without GROUP BY yields exactly one row, so the dereference below holds.
      const auto numbers = db.query_row<std::string>("SELECT group_concat(offline_number) FROM sales_invoice");
      seen.push_back(fmt::format("{}|{}", std::get<0>(*numbers), db.in_transaction() ? "open" : "committed"));
    };
    return sale;
  };
  // Paid in full, so the lock is the reason for this refusal; the next one is unlocked and paid 1
  // of 29.
  EXPECT_FALSE(save(reading({pay("Cash", "30")})));  // locked
  unlock();
  EXPECT_FALSE(save(reading({pay("Cash", "1")})));  // short paid
  EXPECT_TRUE(seen.empty());
  ASSERT_TRUE(save(reading({pay("Cash", "30")})));
  EXPECT_EQ(seen, std::vector<std::string>{"T1-000001|committed"});
}

// The sale is committed before the reading after it: a reading that leaves a
// transaction open and throws what no handler expects leaves the sale saved,
// once.
TEST_F(SaleSaveTest, AReadingAfterTheSaleThatFailsLeavesItSaved) {
  unlock();
  SaleToSave sale = tea_sale({pay("Cash", "30")});
  sale.after_recorded = [](Connection& db) {
    db.execute("BEGIN");
    // An int does not derive from std::exception, so a handler for that type alone would let it
    // through.
    throw 7;
  };
  const auto saved = save(sale);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->receipt_number, "T1-000001");
  EXPECT_EQ(count("sales_invoice"), 1);
}

TEST_F(SaleSaveTest, TheDrawerOpensForCashHandedOverAndItsFailureLeavesTheSale) {
  // The port is borrowed from a sink that is gone by the end of the block, so that connecting to
  // it fails.
  std::uint16_t closed_port = 0;
  {
    const TcpSink gone;
    closed_port = gone.port();
  }
  const TcpSink drawer;
  struct Case {
    std::vector<PaymentInput> payments;
    bool reachable;
    std::vector<std::string> audit;
  };
  // Cash handed over is what counts, not cash kept: in the second case all 5 go back as change and
  // the drawer must still open.
  const std::vector<Case> cases = {
      {{pay("Card", "29")}, true, {}},
      // The card pays it all; the cash goes back as change.
      {{pay("Card", "29"), pay("Cash", "5")}, true, {"drawer_opened|sale|amal"}},
      {{pay("Cash", "29")}, false, {"drawer_failed|sale|amal"}},
  };
  unlock();
  std::int64_t sales = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payments.size());
    set_drawer(c.reachable ? drawer.port() : closed_port);
    const auto saved = save(tea_sale(c.payments));
    ASSERT_TRUE(saved) << saved.error().message;
    ++sales;
    // Receipt numbers run on without a gap, even past a failed drawer: the third sale is
    // T1-000003.
    EXPECT_EQ(saved->receipt_number, fmt::format("T1-{:06}", sales));
    EXPECT_EQ(drawer_rows(saved->local_id), c.audit);
    // Bytes are expected only where the drawer was opened; the card sale sends none to wait for.
    if (c.reachable && !c.audit.empty()) {
      EXPECT_EQ(drawer.receive(), std::string("\x1B\x70\x00\x19\xFA", 5));
    }
  }
  EXPECT_EQ(count("sales_invoice"), sales);
  EXPECT_EQ(till.app->current_sync_status().pending, static_cast<std::uint64_t>(sales));
}

TEST_F(SaleSaveTest, OnlyAGrantedApprovalLetsTheSaleGoOverTheLimitAndItsUseIsRecorded) {
  {
    Connection db = till.look();
    ASSERT_TRUE(set_credit_limit(db, "cust-1", 100000, at(8, 45)));
  }
  unlock();
  // With 20 on account, cash of 9 makes up the 29 due, while cash of 5 leaves the sale 4 short.
  const auto on_account = [](std::string_view cash, std::vector<Approval> approvals) {
    SaleToSave sale = tea_sale({pay("Cash", cash)});
    sale.input.customer = "cust-1";
    sale.input.on_account = "20";
    sale.approvals = std::move(approvals);
    return sale;
  };
  const CoreError required = CoreError::permission("credit_over_limit@credit ACME 20");

  // No approval, and a manager's name that no PIN check granted.
  EXPECT_EQ(save(on_account("9", {})).error(), required);
  // Same action, subject and approver as granted() builds, but never entered in the register, so
  // the fields alone must not be enough.
  const Approval named{ApprovalAction::credit_over_limit, "credit ACME 20", "mona",
                       format_utc_millis(till.clock->now())};
  EXPECT_EQ(save(on_account("9", {named})).error(), required);
  EXPECT_EQ(count("sales_invoice"), 0);

  // A sale refused for another reason gives the granted approval back.
  const Approval approval = granted("mona");
  const auto short_paid = save(on_account("5", {approval}));
  ASSERT_FALSE(short_paid);
  EXPECT_EQ(short_paid.error().kind, CoreErrorKind::validation);
  EXPECT_TRUE(still_granted(approval));
  EXPECT_EQ(count("sales_invoice"), 0);

  // The very approval that went through the short-paid attempt is used here, which works because
  // that refusal did not consume it.
  const auto saved = save(on_account("9", {approval}));
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_FALSE(still_granted(approval));
  // The join has no condition; with one invoice saved it simply pairs that invoice with its audit
  // event. 2000 is the 20 on account in minor units.
  EXPECT_EQ(scalar<std::string>("SELECT on_account_minor || '|' || json_extract(detail_json, '$.approved_by[0]') "
                                "FROM sales_invoice, audit_event WHERE event_type = 'sale_on_account'"),
            "2000|mona");
  EXPECT_EQ(scalar<std::string>("SELECT actor || '|' || json_extract(detail_json, '$.action') || '|' || "
                                "json_extract(detail_json, '$.approver') FROM audit_event "
                                "WHERE event_type = 'approval_used'"),
            "amal|credit_over_limit|mona");
}

// Two approved terminal payments, one for each of two modes: one sale may use
// one of them, never both, and never one used before.
TEST_F(SaleSaveTest, ASaleTakesOneTerminalPayment) {
  {
    Connection db = till.look();
    // 10.00 and 19.00 together make exactly 29.00, so a sale using both cannot be refused for
    // being short paid.
    for (const auto& [id, mode, minor] :
         {std::tuple("tp-card", "Card", 1000), std::tuple("tp-wallet", "Wallet 1", 1900)}) {
      db.execute(
          "INSERT INTO terminal_payment (id, terminal, provider, mode_of_payment, currency, precision, amount_minor, "
          "bill_reference, state, reference, card_last4, needs_cashier_confirm, started_at, updated_at) "
          "VALUES (?1, 'T1', 'Geidea', ?2, 'JOD', 2, ?3, 'bill-1', 'approved', 'AUTH-7', '4242', 0, "
          "'2026-12-27T08:59:00.000Z', 'x')",
          id, mode, minor);
    }
  }
  unlock();
  const auto terminal_pay = [](std::string_view mode, std::string_view amount, std::string_view id) {
    PaymentInput payment = pay(mode, amount);
    payment.terminal_payment_id = std::string(id);
    return payment;
  };
  const std::string file = (till.dir / "pos.db").string();
  const std::string before = sqlite3_dump(file);
  const auto both =
      save(tea_sale({terminal_pay("Card", "10", "tp-card"), terminal_pay("Wallet 1", "19", "tp-wallet")}));
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error(), CoreError::validation(std::string(kOneTerminalPayment)));
  EXPECT_EQ(sqlite3_dump(file), before);
  EXPECT_EQ(count("terminal_payment WHERE used_by_invoice IS NULL"), 2);

  const auto one = save(tea_sale({terminal_pay("Card", "10", "tp-card"), pay("Cash", "19")}));
  ASSERT_TRUE(one) << one.error().message;
  // The inner SELECT sets the order, and COALESCE keeps the unused payment visible, because
  // group_concat skips NULL values.
  EXPECT_EQ(scalar<std::string>("SELECT group_concat(id || '|' || COALESCE(used_by_invoice, '-'), ' ') FROM "
                                "(SELECT * FROM terminal_payment ORDER BY id)"),
            fmt::format("tp-card|{} tp-wallet|-", one->local_id));
  // Amounts and payment id repeat the sale that just succeeded, so the earlier use is the one
  // thing that can refuse it.
  const auto again = save(tea_sale({terminal_pay("Card", "10", "tp-card"), pay("Cash", "19")}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), CoreError::validation("This terminal payment was already used on another sale"));
}

}  // namespace
}  // namespace pos::testing
