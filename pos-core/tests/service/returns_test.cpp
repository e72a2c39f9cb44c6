#include "pos-core/src/service/returns.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/registered_till.hpp"
#include "pos-core/tests/support/table_dump.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using testing::dec;
using Text = std::optional<std::string>;
using Lines = std::vector<ReturnLineRequest>;

const Instant kNow = sys_days{2026y / 12 / 27} + 10h;

struct SoldLine {
  std::string qty;
  std::string rate;
  std::string uom = "Kg";
};

// The till T1 with amal's shift open; JOD at two decimals, VAT 16% inside the
// prices, the modes Cash and Card; Acme (cust-1, ACME at the back office) as a
// customer; "Nos" is sold in whole numbers. inv-1 (T1-000001) is a 100.00
// sale to Acme: line 1 four kilos at 10.00, line 2 three pieces at 20.00,
// 60.00 of it on account and 40.00 cash, its event not yet taken by the back
// office.
class ReturnsTest : public ::testing::Test {
 protected:
  ReturnsTest() {
    JsonValue document =
        parse_json(testing::profile_text(R"("site_timezone":"Asia/Amman","taxes":[{"charge_type":"On Net Total",)"
                                         R"("account_head":"VAT - TF","description":"VAT 16%","rate":16,)"
                                         R"("included_in_print_rate":1}])"))
            .value();
    document.set("payment_methods", parse_json(R"([{"mode_of_payment":"Cash","type":"Cash"},)"
                                               R"({"mode_of_payment":"Card","type":"Bank"}])")
                                        .value());
    JsonValue profile = *document.remove("profile");
    profile.set("currency_precision", 2);
    profile.set("smallest_currency_fraction_value", "0.01");
    document.set("profile", std::move(profile));
    testing::register_till(db_, write_json(document), kNow);
    db_.execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, tax_id, sync_state, created_at, "
        "updated_at) VALUES ('cust-1', 'ACME', 'Acme', 'acme', 'TX-1', 'synced', 'x', 'x')");
    db_.execute("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 1, 'x'), ('Kg', 0, 'x')");
    Transaction tx(db_, TransactionKind::immediate);
    const DeviceProfile device = require_registered_device(db_).value();
    const Bootstrap bootstrap = Bootstrap::load_required(db_).value();
    EXPECT_EQ(bootstrap.profile.currency_precision, 2);
    insert_shift(db_, device, bootstrap, "amal", Decimal(), false, kNow).value();
    tx.commit();
    sale_event_ = store_sale("inv-1", "T1-000001", {{"4", "10.00"}, {"3", "20.00", "Nos"}}, "60");
  }

  // A sale to Acme of `lines`, what is not on account paid in cash; returns
  // its outbox event.
  std::string store_sale(const std::string& local_id, const std::string& number, const std::vector<SoldLine>& lines,
                         std::string_view on_account) {
    NewSalesInvoice sale = testing::plain_sale(local_id, number);
    sale.currency_precision = 2;
    sale.customer = "ACME";
    sale.customer_local_id = "cust-1";
    sale.customer_name = "Acme";
    sale.items.clear();
    Decimal total;
    Decimal qty;
    for (const SoldLine& sold : lines) {
      NewInvoiceItem item = testing::sale_line(static_cast<std::int64_t>(sale.items.size()) + 1, sold.qty, sold.rate);
      item.uom = sold.uom;
      item.amount = dec(sold.qty).mul(dec(sold.rate)).value();
      item.net_amount = item.amount;
      total = total.add(item.amount).value();
      qty = qty.add(item.qty).value();
      sale.items.push_back(std::move(item));
    }
    // The VAT inside the prices, kept with the sale as its tax row.
    const Decimal tax = total.sub(total.div(dec("1.16")).value().round_dp(2)).value();
    sale.total_qty = qty;
    sale.total = sale.grand_total = sale.rounded_total = total;
    sale.net_total = total.sub(tax).value();
    sale.total_taxes = tax;
    sale.taxes = {NewInvoiceTax{.idx = 1,
                                .charge_type = "On Net Total",
                                .account_head = "VAT - TF",
                                .description = "VAT 16%",
                                .rate = dec("16"),
                                .included_in_print_rate = true,
                                .tax_amount = tax}};
    sale.on_account = dec(on_account);
    sale.paid_amount = total.sub(sale.on_account).value();
    sale.change_amount = Decimal();
    sale.payments = {NewInvoicePayment{
        .mode_of_payment = "Cash", .payment_type = "Cash", .amount = sale.paid_amount, .tendered = sale.paid_amount}};
    Transaction tx(db_, TransactionKind::immediate);
    EXPECT_TRUE(insert_sales_invoice(db_, sale, kNow));
    const std::string event = insert_outbox_event(db_, testing::sale_event(sale), kNow).value();
    tx.commit();
    return event;
  }

  static ReturnRequest asking(Lines lines, Text credit = std::nullopt, std::string local_id = "inv-1") {
    ReturnRequest request;
    request.local_id = std::move(local_id);
    request.lines = std::move(lines);
    request.refund_mode = "Cash";
    request.credit_to_account = std::move(credit);
    request.acting_user = "amal";
    return request;
  }

  Result<InvoiceView> give_back(const ReturnRequest& request) { return create_return(db_, request, clock_); }

  template <class... T>
  std::tuple<T...> row(std::string_view sql, std::string_view arg) {
    return *db_.query_row<T...>(sql, arg);
  }

  testing::TempDir dir_;
  Connection db_ = testing::open_core_database(dir_ / "till.db", kNow);
  testing::FakeClock clock_{kNow, std::nullopt};
  std::string sale_event_;
};

TEST_F(ReturnsTest, CreditSplitOfASaleWithPartOnAccount) {
  const OriginalInvoice on_account = original_from_local(db_, "inv-1", std::nullopt).value();
  ASSERT_EQ(on_account.on_account_minor, 6000);
  OriginalInvoice paid_in_full = on_account;
  paid_in_full.on_account_minor = 0;
  OriginalInvoice nobody = on_account;
  nobody.on_account_minor.reset();
  nobody.customer_erp_name.reset();
  nobody.customer_local_id.reset();
  OriginalInvoice confirmed = on_account;
  confirmed.server_confirmed = true;

  struct Case {
    const OriginalInvoice* original;
    std::string total;
    Text credit;
    bool allow_account_refund;
    std::string credited, over;  // or the refusal in `credited`
    bool by_default = false;
  };
  const std::string floor30 =
      "Credit to account is less than the part of this invoice still on the customer's account (30.00): that part "
      "cannot go back in cash";
  const Case cases[] = {
      {&on_account, "30", std::nullopt, false, "30", "0", true},
      {&on_account, "80", std::nullopt, false, "80", "20", true},
      {&on_account, "80", "  ", false, "80", "20", true},
      {&on_account, "30", "10.00", false, floor30, ""},
      {&on_account, "30", "30.00", false, "30", "0"},
      {&on_account, "80", "40", false,
       "Credit to account is less than the part of this invoice still on the customer's account (60.00): that part "
       "cannot go back in cash",
       ""},
      {&on_account, "80", "60", false, "60", "0"},
      {&on_account, "80", "70", false,
       "Credit to account is more than is left of this invoice on the customer's account (60.00)", ""},
      {&on_account, "80", "10", true, "10", "0"},
      {&on_account, "80", "0", true,
       "A return of a sale on account is credited to the account until the server confirms what is owed", ""},
      {&confirmed, "80", "0", true, "0", "0"},
      {&on_account, "30", "-1", false, "Credit to account must not be negative", ""},
      {&on_account, "30", "31", true, "Credit to account is more than the return", ""},
      {&on_account, "30", "1.234", true, "Credit to account: more than 2 decimals", ""},
      {&on_account, "30", "lots", true, "Credit to account: invalid number \"lots\"", ""},
      {&paid_in_full, "30", "5.00", false, "This invoice was paid in full: nothing of it is on the customer's account",
       ""},
      {&paid_in_full, "30", std::nullopt, false, "0", "0"},
      {&nobody, "30", "5", false, "Crediting an account needs a named customer", ""},
      {&nobody, "30", std::nullopt, false, "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} of {}", c.credit.value_or("(none)"), c.total));
    const auto split = split_return_credit(*c.original, c.credit, dec(c.total), 2, c.allow_account_refund);
    if (c.over.empty()) {
      ASSERT_FALSE(split);
      EXPECT_EQ(split.error().message, c.credited);
      continue;
    }
    ASSERT_TRUE(split) << split.error().message;
    EXPECT_EQ(*split, (ReturnCreditSplit{dec(c.credited), dec(c.over), c.by_default}));
  }
}

TEST_F(ReturnsTest, ReturnsAreRecordedAgainstTheSaleAndCountAgainstIt) {
  // Line 1 was stored without a tax template or code: the item's come with it.
  db_.execute(
      "INSERT INTO item (item_code, item_name, stock_uom, item_tax_template, tax_code, updated_at) "
      "VALUES ('ITEM-1', 'Item 1', 'Kg', 'Reduced', 'S', 'x')");
  ReturnRequest request = asking({{2, "1"}, {1, "1.000000"}});
  request.reason = "  Wrong size ";
  request.approval = Approval{
      .action = ApprovalAction::return_, .subject = std::nullopt, .approver = "mona", .at = "2026-12-27T09:59:00.000Z"};
  const auto first = give_back(request);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->summary.is_return);
  EXPECT_EQ(first->summary.return_against, "T1-000001");
  EXPECT_EQ(first->summary.offline_number, "T1000001");
  EXPECT_EQ(first->remarks, "Wrong size");
  // 10:00 UTC is 13:00 at the outlet.
  EXPECT_EQ(first->summary.posting_date, "2026-12-27");
  EXPECT_EQ(first->summary.posting_time, "13:00:00");
  ASSERT_EQ(first->lines.size(), 2u);
  EXPECT_TRUE(first->payments.empty());

  const std::string id = first->summary.local_id;
  EXPECT_EQ((row<Text, std::int64_t, std::int64_t, std::int64_t>(
                "SELECT return_against_local_id, rounded_total_minor, on_account_minor, "
                "(SELECT COUNT(*) FROM sales_invoice_payment WHERE invoice_local_id = ?1) FROM sales_invoice "
                "WHERE local_id = ?1",
                id)),
            std::make_tuple(Text("inv-1"), -3000, 3000, 0));
  EXPECT_EQ((row<std::int64_t, Text, Text, std::string>(
                "SELECT against_line_no, item_tax_template, tax_code, qty FROM sales_invoice_item "
                "WHERE invoice_local_id = ?1 AND line_no = 2",
                id)),
            std::make_tuple(1, Text("Reduced"), Text("S"), std::string("-1")));
  const auto [depends_on, payload] = row<Text, std::string>(
      "SELECT depends_on_event_id, payload_json FROM sync_outbox WHERE aggregate_local_id = ?1", id);
  EXPECT_EQ(depends_on, sale_event_);
  const JsonValue sent = parse_json(payload).value();
  EXPECT_EQ(sent.find("credit_offset")->as_string(), "30.00");
  EXPECT_EQ(sent.find("approval")->find("approved_by")->as_string(), "mona");
  EXPECT_EQ(
      std::get<0>(row<std::string>(
          "SELECT detail_json FROM audit_event WHERE entity_id = ?1 AND event_type = 'return_submitted'", id)),
      fmt::format(R"({{"against":"T1-000001","credited_by_default":true,"credited_to_account":"30.00",)"
                  R"("customer_credit_over_on_account":"0.00","event_id":"{}","offline_number":"T1000001",)"
                  R"("refunded":"0.00","total":"-30.00"}})",
                  std::get<0>(row<std::string>("SELECT event_id FROM sync_outbox WHERE aggregate_local_id = ?1", id))));

  // 30.00 of the 60.00 on account is left: a return of 40.00 credits at
  // least that and pays the rest back.
  const auto second = give_back(asking({{2, "2"}}, "30"));
  ASSERT_TRUE(second) << second.error().message;
  ASSERT_EQ(second->payments.size(), 1u);
  EXPECT_EQ(second->payments[0].mode_of_payment, "Cash");
  EXPECT_EQ(second->payments[0].amount, "-10.00");
  EXPECT_EQ((row<std::int64_t, std::int64_t>(
                "SELECT on_account_minor, paid_amount_minor FROM sales_invoice WHERE local_id = ?1",
                second->summary.local_id)),
            std::make_tuple(3000, -1000));

  const auto third = give_back(asking({{2, "1"}}));
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().message, "Line 2 (ITEM-2): only 0 can be returned");
}

TEST_F(ReturnsTest, AnItemsTaxCodeIsReadAsStored) {
  db_.execute(
      "INSERT INTO item (item_code, item_name, stock_uom, tax_code, updated_at) VALUES ('A', 'A', 'Nos', 'Z', 'x'), "
      "('B', 'B', 'Nos', NULL, 'x'), ('C', 'C', 'Nos', '', 'x')");
  EXPECT_EQ(item_field_by_code(db_, "A"), "Z");
  EXPECT_EQ(item_field_by_code(db_, "B"), std::nullopt);
  EXPECT_EQ(item_field_by_code(db_, "C"), "");
  EXPECT_EQ(item_field_by_code(db_, "UNKNOWN"), std::nullopt);

  // A read that fails is no missing code.
  db_.execute("ALTER TABLE item RENAME TO item_gone");
  const auto failed = item_field_by_code(db_, "A");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::database);
}

TEST_F(ReturnsTest, AReturnGivesBackTheRateThatWasPaid) {
  // Two at 10.00 less 10%: 9.00 each was paid.
  store_sale("inv-2", "T1-000002", {{"2", "9.00"}}, "0");
  db_.execute(
      "UPDATE sales_invoice_item SET price_list_rate_minor = 1000, discount_percentage = '10' "
      "WHERE invoice_local_id = 'inv-2'");
  const auto made = give_back(asking({{1, "1"}}, std::nullopt, "inv-2"));
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ((row<std::int64_t, std::int64_t, std::string>(
                "SELECT rate_minor, amount_minor, discount_percentage FROM sales_invoice_item "
                "WHERE invoice_local_id = ?1",
                made->summary.local_id)),
            std::make_tuple(900, -900, std::string("10")));
  ASSERT_EQ(made->payments.size(), 1u);
  EXPECT_EQ(made->payments[0].amount, "-9.00");
}

TEST_F(ReturnsTest, NeitherAReturnNorASalePaidWithPointsIsReturnedHere) {
  const auto first = give_back(asking({{1, "1"}}));
  ASSERT_TRUE(first) << first.error().message;
  const auto again = give_back(asking({{1, "1"}}, std::nullopt, first->summary.local_id));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "A return cannot be made against another return");

  db_.execute("UPDATE sales_invoice SET loyalty_points = 10, loyalty_amount_minor = 100 WHERE local_id = 'inv-1'");
  const auto with_points = give_back(asking({{1, "1"}}));
  ASSERT_FALSE(with_points);
  EXPECT_EQ(with_points.error().message, "Return this invoice from tovira erp: it was partly paid with loyalty points");
}

TEST_F(ReturnsTest, RefusalsLeaveTheDatabaseAsItWas) {
  struct Case {
    Lines lines;
    std::string message;
    std::string refund_mode = "Cash";
  };
  const Lines too_many(501, ReturnLineRequest{1, "0"});
  const Case cases[] = {
      {{}, "Select at least one line to return"},
      {{{1, "0"}, {2, "0"}}, "Select at least one line to return"},
      {too_many, "Too many return lines"},
      {{{9, "1"}}, "Line 9 is not on the original invoice"},
      {{{1, "0"}, {1, "1"}}, "Line 1 listed twice"},
      {{{1, "1.0000001"}}, "Line 1: invalid return quantity"},
      {{{1, "-1"}}, "Line 1: invalid return quantity"},
      {{{1, "abc"}}, "qty: invalid number \"abc\""},
      {{{1, ""}}, "qty: invalid number"},
      {{{2, "0.5"}}, "Line 2 (ITEM-2): Quantity must be a whole number for Nos"},
      {{{1, "4.5"}}, "Line 1 (ITEM-1): only 4 can be returned"},
      {{{1, "1"}}, "Mode of payment \"Voucher\" is not allowed on this POS Profile", " Voucher "},
  };
  const std::string before = testing::dump_tables(db_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ReturnRequest request = asking(c.lines);
    request.refund_mode = c.refund_mode;
    const auto refused = give_back(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CoreErrorKind::validation);
    EXPECT_EQ(refused.error().message, c.message);
  }
  EXPECT_EQ(testing::dump_tables(db_), before);

  const auto missing = give_back(asking({{1, "1"}}, std::nullopt, "inv-404"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreErrorKind::not_found);
  EXPECT_EQ(missing.error().message, "Invoice not found");
}

TEST_F(ReturnsTest, ARefusedReturnGivesItsQuantityBack) {
  const auto first = give_back(asking({{2, "2"}}));
  ASSERT_TRUE(first) << first.error().message;
  const auto more = give_back(asking({{2, "2"}}));
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error().message, "Line 2 (ITEM-2): only 1 can be returned");

  db_.execute("UPDATE sales_invoice SET sync_state = 'refused' WHERE local_id = ?1", first->summary.local_id);
  const auto again = give_back(asking({{2, "2"}}));
  EXPECT_TRUE(again) << again.error().message;
}

TEST_F(ReturnsTest, AFailedWriteLeavesNothing) {
  // 80.00 back, 60.00 of it to the account and 20.00 in cash: every table is written.
  const std::vector<std::pair<std::string, std::string>> writes = {
      {"sales_invoice", "INSERT"},     {"sales_invoice_item", "INSERT"}, {"sales_invoice_payment", "INSERT"},
      {"sales_invoice_tax", "INSERT"}, {"sync_outbox", "INSERT"},        {"audit_event", "INSERT"},
      {"local_counter", "UPDATE"},
  };
  db_.execute("INSERT INTO local_counter (name, value) VALUES ('invoice_seq', 7)");
  const std::string before = testing::dump_tables(db_);
  for (const auto& [table, write] : writes) {
    SCOPED_TRACE(table + " " + write);
    db_.execute(fmt::format("CREATE TRIGGER refuse BEFORE {} ON {} BEGIN SELECT RAISE(ABORT, 'disk says no'); END",
                            write, table));
    const auto refused = give_back(asking({{1, "1"}, {2, "3"}}, "60"));
    db_.execute("DROP TRIGGER refuse");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CoreErrorKind::database);
    EXPECT_EQ(testing::dump_tables(db_), before);
  }
  const auto recorded = give_back(asking({{1, "1"}, {2, "3"}}, "60"));
  ASSERT_TRUE(recorded) << recorded.error().message;
  EXPECT_EQ(recorded->summary.offline_number, "T1000008");
}

// ACC-9, known only to the back office: three kilos at 10.00, one of them
// returned there already, 20.00 of it on Acme's account.
ServerInvoice server_sale() {
  ServerInvoiceItem line;
  line.idx = 1;
  line.row_name = "row-1";
  line.item_code = "ITEM-1";
  line.item_name = "Item 1";
  line.qty = dec("3");
  line.uom = "Kg";
  line.rate = dec("10");
  line.amount = dec("30");
  line.returned_qty = dec("1");
  ServerInvoice sale;
  sale.name = "ACC-9";
  sale.customer = "ACME";
  sale.posting_date = "2026-12-20";
  sale.currency = "JOD";
  sale.grand_total = dec("30");
  sale.items = {line};
  sale.payments = {ServerPayment{"Cash", dec("10")}, ServerPayment{"Card", dec("0")}};
  sale.on_account = dec("20");
  return sale;
}

TEST_F(ReturnsTest, AServerOriginalCountsWhatThisTillReturnedAndTheServerHasNotSeen) {
  ReturnRequest request = asking({{1, "1"}});
  request.from_server = true;
  request.local_id.reset();
  request.server_name = "ACC-9";
  request.server_invoice = server_sale();
  const auto made = give_back(request);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->summary.return_against, "ACC-9");
  EXPECT_EQ((row<Text, Text, std::int64_t>(
                "SELECT return_against_erp, return_against_local_id, on_account_minor FROM sales_invoice "
                "WHERE local_id = ?1",
                made->summary.local_id)),
            std::make_tuple(Text("ACC-9"), Text(), 1000));

  const OriginalInvoice original = original_from_server(db_, server_sale(), 2).value();
  ASSERT_EQ(original.lines.size(), 1u);
  EXPECT_EQ(original.lines[0].returned, dec("2"));
  EXPECT_EQ(original.lines[0].row_name, "row-1");
  EXPECT_EQ(original.customer_local_id, "cust-1");
  EXPECT_EQ(original.paid_modes, (std::vector<PaidMode>{{"Cash", "10.00"}}));
  EXPECT_EQ(original.already_credited_minor, 1000);
  EXPECT_TRUE(original.server_confirmed);

  ReturnRequest two = request;
  two.lines = {{1, "2"}};
  const auto more = give_back(two);
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error().message, "Line 1 (ITEM-1): only 1 can be returned");

  struct Case {
    std::string name;
    ReturnRequest request;
    std::string message;
  };
  ReturnRequest unfetched = request;
  unfetched.server_invoice.reset();
  ReturnRequest renamed = request;
  renamed.server_name = "ACC-10";
  ReturnRequest with_points = request;
  with_points.server_invoice->loyalty_amount = dec("1");
  ReturnRequest no_source = asking({{1, "1"}});
  no_source.local_id.reset();
  const Case cases[] = {
      {"not looked up", unfetched, "The original invoice must be looked up on the server first"},
      {"another invoice", renamed, "Return source does not match the server invoice"},
      {"paid with points", with_points, "Return this invoice from tovira erp: it was partly paid with loyalty points"},
      {"no local id", no_source, "Return source has no local id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = give_back(c.request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, c.message);
  }
}

TEST_F(ReturnsTest, AServerOriginalIsThisTillsCopyWhenItIsTheSameInvoice) {
  // inv-1 is a return, so this till's copy refuses to be returned against.
  db_.execute("UPDATE sales_invoice SET is_return = 1 WHERE local_id = 'inv-1'");
  ServerInvoice server = server_sale();
  server.tovira_local_id = "inv-1";
  const struct {
    Text erp_name;
    const char* refusal;  // none: the server's copy stands
  } cases[] = {
      {"ACC-9", "A return cannot be made against another return"},
      {"ACC-OTHER", nullptr},
      {std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.erp_name.value_or("(none)"));
    db_.execute("UPDATE sales_invoice SET erp_name = ?1 WHERE local_id = 'inv-1'", c.erp_name);
    const auto original = original_from_server(db_, server, 2);
    if (c.refusal != nullptr) {
      ASSERT_FALSE(original);
      EXPECT_EQ(original.error().message, c.refusal);
      continue;
    }
    ASSERT_TRUE(original) << original.error().message;
    EXPECT_TRUE(original->from_server);
    EXPECT_EQ(original->erp_name, "ACC-9");
  }
}

TEST_F(ReturnsTest, RandomPartialReturnsStayWithinTheSaleAndAddUp) {
  std::mt19937 random(4817);
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  int recorded = 0;
  for (int sale = 0; sale < 8; ++sale) {
    std::vector<SoldLine> lines;
    const int count = pick(1, 4);
    for (int k = 0; k < count; ++k) {
      lines.push_back({std::to_string(pick(2, 9)), fmt::format("{}.{:02}", pick(0, 30), pick(0, 99)),
                       pick(0, 1) == 0 ? "Nos" : "Kg"});
    }
    const std::string id = fmt::format("sale-{}", sale);
    store_sale(id, fmt::format("S-{}", sale), lines, fmt::format("{}.00", pick(0, 10)));

    for (int attempt = 0; attempt < 16; ++attempt) {
      Lines asked;
      for (int k = 1; k <= count; ++k) {
        if (pick(0, 2) == 0) continue;
        asked.push_back({k, pick(0, 4) == 0 ? fmt::format("{}.5", pick(0, 1)) : std::to_string(pick(0, 2))});
      }
      const Text credit = pick(0, 2) != 0 ? std::nullopt : Text(fmt::format("{}.{:02}", pick(0, 12), pick(0, 99)));
      ReturnRequest request = asking(asked, credit, id);
      request.allow_account_refund = pick(0, 1) == 0;
      const auto made = give_back(request);
      if (!made) {
        EXPECT_EQ(made.error().kind, CoreErrorKind::validation) << made.error().message;
        continue;
      }
      const auto [total, credited, paid] = row<std::int64_t, std::int64_t, std::int64_t>(
          "SELECT rounded_total_minor, on_account_minor, "
          "(SELECT COALESCE(SUM(amount_minor), 0) FROM sales_invoice_payment WHERE invoice_local_id = ?1) "
          "FROM sales_invoice WHERE local_id = ?1",
          made->summary.local_id);
      EXPECT_GE(credited, 0);
      EXPECT_EQ(credited - paid, -total) << made->summary.local_id;
      ++recorded;
    }

    for (int k = 1; k <= count; ++k) {
      SCOPED_TRACE(fmt::format("{} line {}", id, k));
      const auto returned = db_.query_row<std::string>(
          "SELECT COALESCE(group_concat(it.qty, ' '), '') FROM sales_invoice si JOIN sales_invoice_item it "
          "ON it.invoice_local_id = si.local_id WHERE si.return_against_local_id = ?1 AND it.against_line_no = ?2",
          id, static_cast<std::int64_t>(k));
      Decimal sum;
      std::string_view rest = std::get<0>(*returned);
      while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        sum = sum.add(dec(rest.substr(0, space)).negated()).value();
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
      }
      EXPECT_LE(sum, dec(lines[static_cast<std::size_t>(k - 1)].qty));
    }
  }
  // Enough of the attempts were recorded for the bounds to be tested.
  EXPECT_GE(recorded, 20);
}

}  // namespace
}  // namespace pos
