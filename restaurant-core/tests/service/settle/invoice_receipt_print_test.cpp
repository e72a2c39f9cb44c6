/*
 * Covers receipts printed from a recorded invoice: the notes kept beside it, the outlet settings
 * gathered for the bill, the list of an order's receipts and the bytes sent to the printer. The
 * first fixture works straight on a restaurant database and checks what is read back from stored
 * rows. The second records a real sale in its constructor and prints it to a listener on the
 * loopback address, so those tests must set up the printer with the listener's port before they
 * print.
 */
#include "restaurant-core/src/service/settle/invoice_receipt_print.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/src/service/sale_record.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/tests/support/cart_catalogue.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/loopback_printer.hpp"
#include "pos-core/tests/support/sale_till.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/printing/printer_list.hpp"
#include "restaurant-core/src/records/printing/printer_checks.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"
#include "restaurant-core/tests/support/selling_till.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::HasSubstr;

// An otherwise empty restaurant database in a temporary directory. Members are destroyed in
// reverse order, so the connection closes before the directory goes.
class ReceiptNotesTest : public ::testing::Test {
 protected:
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir.path() / "till.db", sys_days{2026y / 3 / 7} + 9h);

  // Stores both JSON texts as given, so a test can also keep text that cannot be read back.
  void keep(const std::string& invoice, const std::string& lines_json, std::optional<std::string> credit_json) {
    db.execute(
        "INSERT INTO rest_invoice_lines (invoice_local_id, order_local_id, lines_json, created_at, credit_json) "
        "VALUES (?1, 'ord-1', ?2, '2026-03-07T09:00:00.000Z', ?3)",
        invoice, lines_json, credit_json);
  }
};

TEST_F(ReceiptNotesTest, ReadsTheKeptLinesAndCredit) {
  keep("inv-1",
       R"([{"line_no":1,"notes":"no onion; well done","parent_line_no":null},)"
       R"({"line_no":2,"notes":null,"parent_line_no":1},{"line_no":3,"service_percent":"10.00"}])",
       R"({"customer":"Gulf Trading","onAccount":"8.000","newOutstanding":"58.000","asOf":null})");
  keep("inv-2", "[]", std::nullopt);

  // Two layers come back: the outer one reports a failed read, the inner one whether the invoice
  // has notes at all.
  const auto notes = load_invoice_receipt_notes(db, "inv-1");
  ASSERT_TRUE(notes.has_value()) << notes.error().message;
  EXPECT_EQ(*notes, (InvoiceReceiptNotes{
                        .order_local_id = "ord-1",
                        .lines = {{.line_no = 1, .notes = "no onion; well done"},
                                  {.line_no = 2, .parent_line_no = 1},
                                  {.line_no = 3, .service_percent = "10.00"}},
                        .credit = CreditPrint{.customer = "Gulf Trading",
                                              .on_account = "8.000",
                                              .new_outstanding = "58.000",
                                              .as_of = std::nullopt},
                    }));

  const auto without_credit = load_invoice_receipt_notes(db, "inv-2");
  ASSERT_TRUE(without_credit.has_value());
  ASSERT_TRUE(without_credit->has_value());
  EXPECT_EQ((*without_credit)->credit, std::nullopt);

  // An invoice with no row is an ordinary empty result, not an error.
  const auto none = load_invoice_receipt_notes(db, "inv-3");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, std::nullopt);
}

TEST_F(ReceiptNotesTest, UnreadableNotesAreSerializationErrors) {
  // Each row breaks one thing: a line without its number, a credit object without its customer,
  // and a text that is not JSON at all.
  keep("no-line-no", R"([{"notes":"x"}])", std::nullopt);
  keep("no-customer", "[]", R"({"onAccount":"8.000"})");
  keep("not-json", "[", std::nullopt);
  // The third entry repeats just the common prefix, because the parser's own wording is not fixed
  // here.
  for (const auto& [invoice, text] : {std::pair{"no-line-no", "missing field `line_no`"},
                                      {"no-customer", "missing field `customer`"},
                                      {"not-json", "serialization error: "}}) {
    const auto notes = load_invoice_receipt_notes(db, invoice);
    ASSERT_FALSE(notes.has_value()) << invoice;
    EXPECT_EQ(notes.error().code, ErrorCode::internal);
    EXPECT_THAT(notes.error().message, HasSubstr("serialization error: "));
    EXPECT_THAT(notes.error().message, HasSubstr(text));
  }
}

// An outlet whose default template includes its VAT in the printed rate.
std::string receipt_profile(std::string_view restaurant) {
  // The default template comes second in the list, and it alone has the included-in-rate mark.
  // prices_include_tax can therefore be true only if the template is chosen by is_default and not
  // by position.
  return fmt::format(
      R"({{"device":{{"device_id":"DEV-0007"}},"profile":{{"name":"Main Street POS","company":"Tovira Foods",)"
      R"("currency":"JOD","currency_precision":3,"tax_templates":[)"
      R"({{"name":"Takeaway","taxes":[{{"account_head":"VAT - TF","rate":8}}]}},)"
      R"({{"name":"VAT","is_default":1,"taxes":[{{"account_head":"VAT - TF","rate":16,"included_in_print_rate":1}}]}}]}},)"
      R"("company":{{"name":"Tovira Foods"}},"restaurant":{}}})",
      restaurant);
}

TEST_F(ReceiptNotesTest, ContextReadsTheOutletAndThisDevice) {
  const testing::FixedClock clock(sys_days{2026y / 3 / 7} + 9h);
  // Checked before a profile is cached: the missing setup is an error, whereas missing optional
  // settings are just left empty further down.
  EXPECT_EQ(load_bill_print_data(db, clock, std::nullopt, "").error().message, "Set up this till with an outlet first");

  testing::register_device(db);
  // The blanks around SVC, TIP and the table label are deliberate; the settings must come out
  // trimmed.
  testing::cache_outlet_profile(
      db, receipt_profile(R"({"service_charge":{"item":" SVC ","percent":"10.00"},"tips":{"item":" TIP "},)"
                          R"("receipt_party_lines":true})"));
  testing::put_master(db, "restaurant_table", "T5", R"({"name":"T5","table_label":" Terrace 5 "})");
  testing::add_cashier(db, "mona@example.com");
  ASSERT_TRUE(rest_meta_set(db, "print_options", R"({"receiptCopies":2})"));
  const PrinterConfig printer{.name = "Front",
                              .connection = PrinterConnection::network,
                              .host = "192.168.1.20",
                              .port = 9100,
                              .profile = printer_profile_80mm(),
                              .receipt = true};
  ASSERT_TRUE(save_printer_list(db, std::vector{printer}));

  const auto context = load_bill_print_data(db, clock, "T5", "mona@example.com");
  ASSERT_TRUE(context.has_value()) << context.error().message;
  const ReceiptSettings& settings = context->settings;
  EXPECT_TRUE(settings.has_taxes);
  EXPECT_TRUE(settings.prices_include_tax);
  EXPECT_EQ(settings.receipt_copies, 2U);
  EXPECT_EQ(settings.table_label, "Terrace 5");
  EXPECT_EQ(settings.service_charge, (ServiceChargeSetting{.item = "SVC", .percent = "10.00"}));
  EXPECT_EQ(settings.tip_item, "TIP");
  EXPECT_TRUE(settings.party_lines);
  EXPECT_EQ(settings.cashier_name, "mona@example.com");
  // The printer is picked from this device's saved list, where "Front" is marked for receipts.
  ASSERT_TRUE(context->bill_printer.has_value());
  EXPECT_EQ(context->bill_printer->name, "Front");

  // Half a setting, a party-lines flag that is no boolean and an unknown
  // cashier are left off.
  testing::cache_outlet_profile(
      db, receipt_profile(R"({"service_charge":{"item":"SVC","percent":" "},"receipt_party_lines":"yes"})"));
  // Table "T9" has no master row and "nobody" is not a cashier, so both names stay empty while the
  // load itself succeeds. The blank percentage drops the whole service charge, although its item
  // is given.
  const auto sparse = load_bill_print_data(db, clock, "T9", "nobody");
  ASSERT_TRUE(sparse.has_value()) << sparse.error().message;
  EXPECT_EQ(sparse->settings.service_charge, std::nullopt);
  EXPECT_EQ(sparse->settings.tip_item, std::nullopt);
  EXPECT_FALSE(sparse->settings.party_lines);
  EXPECT_EQ(sparse->settings.table_label, std::nullopt);
  EXPECT_EQ(sparse->settings.cashier_name, std::nullopt);
}

TEST_F(ReceiptNotesTest, OrderReceiptsListTheOrdersSalesAsKept) {
  const pos::Instant now = sys_days{2026y / 3 / 7} + 10h;
  pos::testing::seed_sale_till(db);
  const pos::Bootstrap bootstrap = pos::testing::cache_sale_profile(db, {}, now);
  pos::testing::open_sale_shift(db, bootstrap, "amal", pos::testing::dec("50"), now);
  const pos::testing::FakeClock clock{now, std::nullopt};
  // Records a cash sale of the given quantity of tea. It throws on failure because gtest's ASSERT
  // macros return without a value, which a lambda that returns a summary cannot do.
  const auto sell = [&](std::string_view qty) {
    pos::SaleRequest request;
    pos::CartLineInput tea;
    tea.item_code = "TEA";
    tea.qty = std::string(qty);
    request.input.cart.lines = {tea};
    request.input.payments = {{.mode_of_payment = "Cash", .amount = "100"}};
    request.acting_user = "amal";
    const auto sale = pos::record_sale(db, clock, request);
    if (!sale) throw std::runtime_error(sale.error().message);
    return sale->invoice.summary;
  };
  const pos::InvoiceSummary first = sell("1");
  const pos::InvoiceSummary second = sell("2");
  const auto kept = [&](const std::string& invoice, const std::string& order, const std::string& at) {
    db.execute(
        "INSERT INTO rest_invoice_lines (invoice_local_id, order_local_id, lines_json, created_at) "
        "VALUES (?1, ?2, '[]', ?3)",
        invoice, order, at);
  };
  // Kept later but listed first by time; an invoice this till no longer has
  // and another order's sale are left out.
  kept(second.local_id, "ord-1", "2026-03-07T10:00:00.000Z");
  // The first sale is kept five minutes after the second, so a list in order of sale would come
  // out the other way round.
  kept(first.local_id, "ord-1", "2026-03-07T10:05:00.000Z");
  kept("gone", "ord-1", "2026-03-07T10:06:00.000Z");
  kept("other", "ord-2", "2026-03-07T10:07:00.000Z");

  const auto receipts = order_receipts(db, "ord-1");
  ASSERT_TRUE(receipts.has_value()) << receipts.error().message;
  // Four rows were kept, three of them for ord-1. "gone" has no invoice behind it, which leaves
  // two.
  ASSERT_EQ(receipts->size(), 2U);
  EXPECT_EQ(receipts->at(0).invoice_local_id, second.local_id);
  EXPECT_EQ(receipts->at(1).invoice_local_id, first.local_id);
  // postedAt is the posting date and time joined by one space, and the total is passed on as the
  // invoice's own text.
  EXPECT_EQ(
      pos::write_json(order_receipt_json(receipts->at(0))),
      fmt::format(R"({{"invoiceLocalId":"{}","receiptNo":"{}","total":"{}","postedAt":"{} {}"}})", second.local_id,
                  second.offline_number, second.grand_total, second.posting_date, second.posting_time));
}

// A till that recorded one sale, its receipts printed by the system's printers
// on a listener of the test.
class ReceiptPrint : public ::testing::Test {
 protected:
  // Makes the till ready to sell, opens a shift and records one sale, in that order, then keeps
  // the sale's local id for the tests. A failed sale throws, as ASSERT cannot be used in a
  // constructor.
  ReceiptPrint() {
    service = testing::printing_service(disk);
    disk.on_database([&](pos::Connection& db) {
      testing::make_till_sell_ready(db);
      const pos::Bootstrap bootstrap = pos::testing::cache_sale_profile(db, {}, kAt);
      pos::testing::open_sale_shift(db, bootstrap, "amal", pos::testing::dec("50"), kAt);
      pos::SaleRequest request;
      pos::CartLineInput tea;
      tea.item_code = "TEA";
      tea.qty = "2";
      request.input.cart.lines = {tea};
      request.input.payments = {{.mode_of_payment = "Cash", .amount = "100"}};
      request.acting_user = "amal";
      const pos::testing::FakeClock clock{kAt, std::nullopt};
      const auto sale = pos::record_sale(db, clock, request);
      if (!sale) throw std::runtime_error(sale.error().message);
      invoice = sale->invoice.summary.local_id;
    });
  }

  // The port is known only once the test's listener is up, so this is called by each test and not
  // by the constructor.
  void set_up_printing(std::uint16_t port, std::string_view options) {
    disk.on_database([&](pos::Connection& db) { testing::keep_bill_printer_at(db, port, options); });
  }

  // Static, so it is initialised before any fixture object and can be used by the initialiser of
  // `disk`.
  static inline const pos::Instant kAt = sys_days{2026y / 3 / 14} + 10h;
  testing::ServiceOnDisk disk{kAt, nullptr, std::make_shared<pos::Session>()};
  // Built from `disk` and declared after it, so it is destroyed first.
  std::unique_ptr<RestaurantService> service;
  std::string invoice;
};

// Counts matches in the raw bytes of a job. The search moves on by one position, so overlapping
// matches count too: "aa" occurs twice in "aaa".
std::size_t count_of(const std::string& job, std::string_view part) {
  std::size_t count = 0;
  for (auto at = job.find(part); at != std::string::npos; at = job.find(part, at + 1)) ++count;
  return count;
}

TEST_F(ReceiptPrint, AReprintIsMarkedAndEachCopyIsCutInOneJob) {
  pos::testing::LoopbackPrinter front("127.0.0.1", pos::testing::read_to_end);
  // Two copies, which is why each mark below is expected twice.
  set_up_printing(front.port(), R"({"receiptCopies":2})");

  // With true, false the receipt is marked as a reprint and the drawer stays shut; the next test
  // passes false, true and gets the reverse.
  const auto outcome = print_invoice_receipt(*service, invoice, true, false);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(*outcome, (PrintOutcome{.ok = true, .printer = "Front"}));
  const std::string& job = front.received();
  // ESC p is the ESC/POS command that pulses the cash drawer. It must be absent from the whole
  // job, not just from its start.
  EXPECT_EQ(job.find("\x1Bp"), std::string::npos);
  EXPECT_EQ(count_of(job, "REPRINT"), 2U);
  EXPECT_EQ(count_of(job, "T1-000001"), 2U);
  // GS V 1, the ESC/POS cut. Two of them in one received job show that each copy is cut without a
  // second connection.
  const std::string cut = {0x1D, 0x56, 0x01};
  EXPECT_EQ(count_of(job, cut), 2U);
}

TEST_F(ReceiptPrint, AFirstPrintOpensTheDrawerAndAnUnknownInvoiceIsAnError) {
  pos::testing::LoopbackPrinter front("127.0.0.1", pos::testing::read_to_end);
  // Empty options leave the number of copies at its default.
  set_up_printing(front.port(), "{}");

  const auto outcome = print_invoice_receipt(*service, invoice, false, true);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_TRUE(outcome->ok);
  // Offset 0: the drawer pulse goes out ahead of the receipt's own content.
  EXPECT_EQ(front.received().find("\x1Bp"), 0U);
  EXPECT_EQ(front.received().find("REPRINT"), std::string::npos);

  // An unknown invoice fails the call itself, in contrast to a PrintOutcome, which carries its own
  // ok flag.
  const auto missing = print_invoice_receipt(*service, "no-such-invoice", true, false);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "Invoice not found");
}

}  // namespace
}  // namespace restaurant
