/*
 * Runs print_sales_invoice against a real till database and checks both what it returns and what
 * it leaves in print_job. The fixture registers a till with a cached profile; tests then change
 * the company, the paper width or the device row before printing a stored sale. The returned
 * PrintableInvoice carries the company texts, the settings and the QR, while the log row is
 * written only when record_in_log is set. A fake clock fixes the times, so whole log rows can be
 * compared.
 */
#include "pos-core/src/receipt/printable_invoice.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/receipt/receipt_qr.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/settings.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/registered_till.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using testing::at;

// The outlet profile with this company object.
std::string profile_with_company(std::string_view company) {
  // The company is replaced in the parsed document rather than pasted into the text, so the rest
  // of the profile stays as the helper wrote it.
  JsonValue document = parse_json(testing::profile_text(R"("site_timezone":"Asia/Riyadh")")).value();
  document.set("company", parse_json(company).value());
  return write_json(document);
}

// The closing brace is left off on purpose: each user appends further members, or nothing, and
// then "}". Used alone it is not valid JSON.
constexpr std::string_view kCompany = R"({"name":"TC-01","company_name":"Tovira Cafe","tax_id":"300000000000003")";

InvoiceView stored_sale() {
  InvoiceView view;
  view.summary.local_id = "inv-1";
  view.summary.offline_number = "T1-000001";
  view.summary.erp_name = "SINV-7";
  view.summary.posting_date = "2025-03-01";
  view.summary.posting_time = "13:05:00";
  view.totals.grand_total = "115.00";
  view.totals.rounded_total = "115.00";
  view.totals.total_taxes = "15.00";
  view.created_at = "2025-03-01T10:05:00.123Z";
  // A marker rather than a real QR. It lets a test see whether printing kept, replaced or cleared
  // the QR the view came with.
  view.zatca_qr = "carried";
  return view;
}

class PrintSalesInvoiceTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::register_till(db, profile_with_company(std::string(kCompany) + "}"), at(8, 0)); }

  void cache_company(std::string_view company) {
    const std::string profile = profile_with_company(company);
    // The record and the raw document come from the same text, so the two agree. A failing ASSERT
    // here leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(save_profile_cache(db, read_bootstrap_text(profile).value(), parse_json(profile).value(), at(8, 1)));
  }

  void set_receipt_width(int width) {
    // Doubled braces are fmt's escape for literal ones; only the single pair takes the width.
    ASSERT_TRUE(put_setting(
        db, "app_settings",
        fmt::format(R"({{"receiptWidth":{},"receiptLanguage":"en","autoPrint":false,"syncIntervalSeconds":30}})",
                    width),
        at(8, 2)));
  }

  PrintableInvoice print(InvoiceView view, SalesInvoicePrint options = {}) {
    // The view is moved in, so callers pass a fresh or copied one. A failed print is reported here
    // and an empty invoice returned, which lets the remaining checks run.
    auto printed = print_sales_invoice(db, clock, std::move(view), "T1", options);
    EXPECT_TRUE(printed) << printed.error().message;
    return printed ? std::move(*printed) : PrintableInvoice{};
  }

  using JobRow = std::tuple<std::string, std::string, std::optional<std::string>, std::string, std::string, std::string,
                            std::string, std::int64_t, bool, std::optional<std::string>, std::string,
                            std::optional<std::string>, std::string, std::optional<std::string>>;
  std::vector<JobRow> jobs() {
    // Columns are matched to JobRow by position, so the SELECT list, these types and the alias
    // must change together. Sorting by time and then copy number keeps the rows in printing order.
    return db.query<std::string, std::string, std::optional<std::string>, std::string, std::string, std::string,
                    std::string, std::int64_t, bool, std::optional<std::string>, std::string,
                    std::optional<std::string>, std::string, std::optional<std::string>>(
        "SELECT doctype, local_document_id, erp_name, template_id, template_version, printer_profile_id, output_kind, "
        "copy_number, is_reprint, requested_by, requested_at, submitted_at, status, label FROM print_job "
        "ORDER BY requested_at, copy_number");
  }

  // Declared before the connection because members are destroyed in reverse order: the database
  // closes before its directory object goes.
  testing::TempDir dir;
  Connection db = testing::open_core_database(dir);
  testing::FakeClock clock{at(9, 30, 0, 250), std::nullopt};
};

TEST_F(PrintSalesInvoiceTest, RecordedPrintsNumberTheirCopiesPerOutputKind) {
  const PrintableInvoice first = print(stored_sale(), {.record_in_log = true});
  EXPECT_EQ(first.profile_name, "Main Street POS");
  EXPECT_EQ(first.device_short, "T1");
  EXPECT_EQ(first.company.company_name, "Tovira Cafe");
  EXPECT_FALSE(first.is_reprint);
  // Moving the clock gives the recorded prints different times, which the order of jobs() and the
  // comparison of ids below rely on.
  clock.advance(std::chrono::seconds(1));
  EXPECT_TRUE(print(stored_sale(), {.is_reprint = true, .record_in_log = true}).is_reprint);
  clock.advance(std::chrono::seconds(1));
  // Copies are counted per output kind: this A4 print is copy 1 although two receipts of the same
  // invoice are already recorded.
  print(stored_sale(), {.a4 = true, .record_in_log = true});
  print(stored_sale(), {.a4 = true});  // not recorded

  const auto receipt = [](std::int64_t copy, bool reprint, std::string at) {
    return JobRow{"Sales Invoice",
                  "inv-1",
                  "SINV-7",
                  "receipt-80",
                  "1",
                  "default",
                  "receipt",
                  copy,
                  reprint,
                  "erp.user",
                  at,
                  at,
                  "submitted",
                  "T1-000001 · Receipt"};
  };
  EXPECT_EQ(jobs(), (std::vector<JobRow>{
                        receipt(1, false, "2026-03-07T09:30:00.250Z"),
                        receipt(2, true, "2026-03-07T09:30:01.250Z"),
                        {"Sales Invoice", "inv-1", "SINV-7", "a4-invoice", "1", "default", "a4", 1, false, "erp.user",
                         "2026-03-07T09:30:02.250Z", "2026-03-07T09:30:02.250Z", "submitted", "T1-000001 · A4 invoice"},
                    }));
  const auto ids = db.query<std::string>("SELECT print_job_id FROM print_job ORDER BY requested_at");
  ASSERT_EQ(ids.size(), 3u);
  // In a hyphenated UUID the character at index 14 is the version digit, so the ids must be
  // version 7.
  for (const auto& [id] : ids) EXPECT_EQ(id.substr(14, 1), "7") << id;
  // Version 7 ids begin with their timestamp, so with a second between the prints the text order
  // follows the time.
  EXPECT_LT(std::get<0>(ids[0]), std::get<0>(ids[1]));
}

TEST_F(PrintSalesInvoiceTest, ReceiptTemplateFollowsThePaperWidth) {
  for (const auto& [width, template_id] :
       std::vector<std::pair<int, std::string>>{{58, "receipt-58"}, {80, "receipt-80"}, {76, "receipt-80"}}) {
    // A width of 76 shows that anything but 58 listed here gets the 80 template, while the
    // returned settings keep the real width.
    set_receipt_width(width);
    EXPECT_EQ(print(stored_sale(), {.record_in_log = true}).settings.receipt_width, width);
    // The clock stands still in this test, so the highest copy number, not the time, finds the
    // latest row.
    EXPECT_EQ(
        std::get<0>(*db.query_row<std::string>("SELECT template_id FROM print_job ORDER BY copy_number DESC LIMIT 1")),
        template_id)
        << width;
  }
  // Narrow paper is set again to show that it has no say in the A4 template.
  set_receipt_width(58);
  print(stored_sale(), {.a4 = true, .record_in_log = true});
  EXPECT_EQ(std::get<0>(*db.query_row<std::string>("SELECT template_id FROM print_job WHERE output_kind = 'a4'")),
            "a4-invoice");
}

TEST_F(PrintSalesInvoiceTest, DefaultQrIsTheVerificationLinkWhereTheTillHasOne) {
  // The expected text is built from the plain sale, while the prints below use another local id.
  // They still match, so the id is not part of this QR. The timestamp is created_at without its
  // fraction.
  const std::string lenient = simple_receipt_tlv(
      PrintCompany::from_bootstrap(read_bootstrap_text(profile_with_company(std::string(kCompany) + "}")).value()),
      stored_sale(), "2025-03-01T10:05:00Z");
  InvoiceView odd_id = stored_sale();
  // The space, the slash and the Arabic letter are dropped from the link, which leaves "Ab1-".
  odd_id.summary.local_id = "A b/1-ا";
  struct Case {
    std::string_view name;
    std::string_view device;  // SET clause of the device profile
    std::optional<std::string> qr;
    QrKind kind;
  };
  const std::vector<Case> cases = {
      {"no verification page", "server_url = 'https://x.test'", lenient, QrKind::Tlv},
      {"server's site", "verify_page = 1, server_url = 'https://x.test//'", "https://x.test/fawtara/verify?id=Ab1-",
       QrKind::VerifyLink},
      {"terminal without a site", "verify_page = 1, role = 'terminal', erp_url = NULL", lenient, QrKind::Tlv},
      {"terminal's site", "verify_page = 1, role = 'terminal', erp_url = 'https://erp.x.test/'",
       "https://erp.x.test/fawtara/verify?id=Ab1-", QrKind::VerifyLink},
  };
  for (const Case& c : cases) {
    // Resets what an earlier case may have set. server_url stays from the second case, so the
    // terminal without a site also shows that it does not borrow that address.
    db.execute("UPDATE device_profile SET verify_page = 0, role = 'standalone', erp_url = NULL");
    db.execute(fmt::format("UPDATE device_profile SET {}", c.device));
    const PrintableInvoice printed = print(odd_id);
    EXPECT_EQ(printed.qr, c.qr) << c.name;
    EXPECT_EQ(printed.qr_kind, c.kind) << c.name;
    // With the default choice the view keeps the QR it came with, whatever is printed.
    EXPECT_EQ(printed.view.zatca_qr, "carried") << c.name;
  }
}

TEST_F(PrintSalesInvoiceTest, CompanyChoosesTheStrictQrOrNone) {
  cache_company(std::string(kCompany) + R"(,"receipt_qr":"none"})");
  const PrintableInvoice none = print(stored_sale());
  // Choosing "none" also clears the QR carried by the view.
  EXPECT_EQ(none.qr, std::nullopt);
  EXPECT_EQ(none.view.zatca_qr, std::nullopt);
  EXPECT_EQ(none.qr_kind, QrKind::None);

  cache_company(std::string(kCompany) + R"(,"receipt_qr":"zatca_tlv"})");
  const PrintableInvoice strict = print(stored_sale());
  // Computed from the profile as stored in the database, so the test ties the print to that cached
  // company.
  const auto expected = zatca_qr(Bootstrap::load_required(db).value(), stored_sale());
  ASSERT_TRUE(expected && *expected) << expected.error().message;
  EXPECT_EQ(strict.qr, **expected);
  EXPECT_EQ(strict.view.zatca_qr, **expected);
  EXPECT_EQ(strict.qr_kind, QrKind::Tlv);
  EXPECT_EQ(strict.qr_error, std::nullopt);

  // Started only now, so the lines checked below come from the refused print alone.
  const testing::LogCapture log;
  // This company has no tax_id. The print still succeeds, but without a QR; the reason goes to
  // qr_error and to a warning in the log.
  cache_company(R"({"name":"TC-01","receipt_qr":"zatca_tlv"})");
  const PrintableInvoice refused = print(stored_sale());
  EXPECT_EQ(refused.qr, std::nullopt);
  EXPECT_EQ(refused.view.zatca_qr, std::nullopt);
  EXPECT_EQ(refused.qr_kind, QrKind::None);
  EXPECT_EQ(refused.qr_error, "ZATCA QR: company TC-01 has no Tax ID (VAT registration number)");
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"warning receipt printed without its ZATCA QR error=\"ZATCA QR: company "
                                     "TC-01 has no Tax ID (VAT registration number)\" invoice=inv-1"});
}

TEST_F(PrintSalesInvoiceTest, AFailedPrintLogWriteFailsThePrint) {
  // With the table gone, any write to the log fails. The unrecorded print still works, while the
  // recorded one returns the database error instead of an invoice.
  db.execute("DROP TABLE print_job");
  EXPECT_TRUE(print_sales_invoice(db, clock, stored_sale(), "T1", {}));  // the log is not touched
  const auto printed = print_sales_invoice(db, clock, stored_sale(), "T1", {.record_in_log = true});
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(), CoreError::database("database error: no such table: print_job"));
}

TEST_F(PrintSalesInvoiceTest, UnpreparedTillPrintsNothingAndLogsNothing) {
  db.execute("DELETE FROM profile_cache");
  auto printed = print_sales_invoice(db, clock, stored_sale(), "T1", {.record_in_log = true});
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(), CoreError::not_configured("POS Profile has not been downloaded yet"));

  // Now both the profile and the registration are missing. The registration message wins, so that
  // check comes first.
  db.execute("UPDATE device_profile SET device_short = NULL");
  printed = print_sales_invoice(db, clock, stored_sale(), "T1", {.record_in_log = true});
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error().message, "This till is not registered yet");
  EXPECT_TRUE(jobs().empty());
}

}  // namespace
}  // namespace pos
