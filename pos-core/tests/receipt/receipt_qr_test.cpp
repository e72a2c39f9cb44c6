/*
 * Checks the two receipt QR builders by decoding their Base64 and reading back the tag, length and
 * value records. The strict one, zatca_qr, follows the company's choice, trims its values, drops
 * the minus of a return and refuses what it cannot encode; the lenient one, simple_receipt_tlv,
 * keeps values as stored and cuts long ones. Helpers build a valid outlet and sale, and the tests
 * change one part at a time. attach_zatca_qr is covered last, with its log line.
 */
#include "pos-core/src/receipt/receipt_qr.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "pos-core/tests/support/log_capture.hpp"

namespace pos {
namespace {

using namespace std::string_literals;

std::string decode(std::string_view base64) {
  // Four Base64 characters stand for three bytes, so this is room for the whole output, padding
  // included.
  std::string bytes(base64.size() / 4 * 3, '\0');
  const int length =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                      reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
  EXPECT_GE(length, 0) << base64;
  // EVP_DecodeBlock returns a negative number on bad input. Clamping it to 0 gives an empty string
  // instead of a huge size.
  bytes.resize(static_cast<std::size_t>(std::max(length, 0)));
  // The decoder keeps the zero bytes that padding stands for.
  for (std::size_t i = base64.size(); i > 0 && base64[i - 1] == '='; --i) bytes.pop_back();
  return bytes;
}

// The values of the five records, read back by their tags and lengths.
std::vector<std::string> fields(std::string_view qr) {
  const std::string bytes = decode(qr);
  std::vector<std::string> values;
  std::size_t at = 0;
  while (at + 2 <= bytes.size()) {
    // Tags must run 1, 2, 3 and so on without gaps, so the number of values read so far gives the
    // next tag.
    EXPECT_EQ(static_cast<unsigned char>(bytes[at]), values.size() + 1) << "tag at byte " << at;
    // The cast matters for lengths above 127, which a signed char would turn negative; the longest
    // field here is 255.
    const std::size_t length = static_cast<unsigned char>(bytes[at + 1]);
    values.push_back(bytes.substr(at + 2, length));
    at += 2 + length;
  }
  // substr quietly shortens a value whose length runs past the end. The position then overshoots
  // the size and is caught here, as is a stray last byte.
  EXPECT_EQ(at, bytes.size());
  return values;
}

Bootstrap outlet(std::optional<std::string> receipt_qr = "zatca_tlv", std::optional<std::string> zone = "Asia/Riyadh") {
  Bootstrap bootstrap;
  bootstrap.company.name = "TC-01";
  bootstrap.company.company_name = "Tovira Cafe";
  bootstrap.company.tax_id = "300000000000003";
  bootstrap.company.receipt_qr = std::move(receipt_qr);
  bootstrap.site_timezone = std::move(zone);
  return bootstrap;
}

InvoiceView sale(bool is_return = false) {
  InvoiceView view;
  view.summary.local_id = "inv-1";
  view.summary.posting_date = "2025-03-01";
  view.summary.posting_time = "13:05:00";
  view.summary.is_return = is_return;
  // A return has the minus on all three totals, which lets a test see who keeps the sign.
  const std::string sign = is_return ? "-" : "";
  view.totals.grand_total = sign + "115.00";
  view.totals.rounded_total = sign + "115.00";
  view.totals.total_taxes = sign + "15.00";
  view.created_at = "2025-03-01T10:05:00.123Z";
  return view;
}

std::string strict(const Bootstrap& bootstrap, const InvoiceView& view) {
  // The result has two levels: the outer says whether building worked, the inner whether the
  // company wants this QR at all.
  const auto qr = zatca_qr(bootstrap, view);
  EXPECT_TRUE(qr) << qr.error().message;
  EXPECT_TRUE(qr && *qr);
  return qr && *qr ? **qr : "";
}

std::string lenient(const Bootstrap& bootstrap, const InvoiceView& view) {
  // The time comes from created_at in UTC, not from the posting date and time that the strict QR
  // tries first.
  return simple_receipt_tlv(PrintCompany::from_bootstrap(bootstrap), view, qr_fallback_timestamp(view.created_at));
}

TEST(ReceiptQr, StrictRecordsByteByByte) {
  const std::string qr = strict(outlet(), sale());
  // 72 bytes: standard Base64 without padding.
  EXPECT_EQ(qr, "AQtUb3ZpcmEgQ2FmZQIPMzAwMDAwMDAwMDAwMDAzAxkyMDI1LTAzLTAxVDEzOjA1OjAwKzAzOjAwBAYxMTUuMDAFBTE1LjAw");
  // The lengths are 11, 15, 25, 6 and 5, together 62, plus two bytes for each of the five records:
  // 72. The literal is split after each length because a hex escape would swallow the digits that
  // follow it.
  EXPECT_EQ(decode(qr),
            "\x01\x0bTovira Cafe"
            "\x02\x0f"
            "300000000000003"
            "\x03\x19"
            "2025-03-01T13:05:00+03:00"
            "\x04\x06"
            "115.00"
            "\x05\x05"
            "15.00"s);
}

TEST(ReceiptQr, AReturnGivesTheSaleStrictQrAndSignedLenientOne) {
  EXPECT_EQ(strict(outlet(), sale(true)), strict(outlet(), sale()));
  EXPECT_EQ(fields(lenient(outlet(), sale(true))),
            (std::vector<std::string>{"Tovira Cafe", "300000000000003", "2025-03-01T10:05:00Z", "-115.00", "-15.00"}));
}

TEST(ReceiptQr, StrictTimestamp) {
  struct Case {
    std::string_view name;
    std::optional<std::string> zone;
    std::string date;
    std::string time;
    std::string created_at;
    std::string timestamp;
  };
  // The posting date and time are read in the site's zone and written with its offset. 01:30
  // occurs twice on 2025-11-02 in New York, and the first, at -04:00, is taken; 02:30 does not
  // exist on 2025-03-09. Where no local time can be made, created_at steps in without its
  // fraction, or unchanged if unreadable, as "c" shows. An "x" marks cases that must not use it.
  const std::vector<Case> cases = {
      {"texts trimmed", "Asia/Riyadh", " 2025-03-01 ", " 13:05:00 ", "x", "2025-03-01T13:05:00+03:00"},
      {"zone behind UTC", "America/New_York", "2025-03-01", "13:05:00", "x", "2025-03-01T13:05:00-05:00"},
      {"ambiguous: the earlier", "America/New_York", "2025-11-02", "01:30:00", "x", "2025-11-02T01:30:00-04:00"},
      {"skipped hour", "America/New_York", "2025-03-09", "02:30:00", "2025-03-09T07:30:00.5Z", "2025-03-09T07:30:00Z"},
      {"no zone", std::nullopt, "2025-03-01", "13:05:00", "2025-03-01T10:05:00.123Z", "2025-03-01T10:05:00Z"},
      {"unknown zone", "Mars/Base", "2025-03-01", "13:05:00", "2025-03-01T10:05:00.123Z", "2025-03-01T10:05:00Z"},
      {"time without seconds", "Asia/Riyadh", "2025-03-01", "13:05", "2025-03-01T10:05:00Z", "2025-03-01T10:05:00Z"},
      {"text after the time", "Asia/Riyadh", "2025-03-01", "13:05:00.25", "c", "c"},
      {"no such month", "Asia/Riyadh", "2025-13-01", "13:05:00", "c", "c"},
  };
  for (const Case& c : cases) {
    InvoiceView view = sale();
    view.summary.posting_date = c.date;
    view.summary.posting_time = c.time;
    view.created_at = c.created_at;
    const auto values = fields(strict(outlet("zatca_tlv", c.zone), view));
    ASSERT_EQ(values.size(), 5u) << c.name;
    EXPECT_EQ(values[2], c.timestamp) << c.name;
  }
}

TEST(ReceiptQr, StrictValuesTrimmedAndRefusals) {
  Bootstrap spaced = outlet();
  spaced.company.company_name = " Tovira Cafe ";
  spaced.company.tax_id = " 300000000000003 ";
  InvoiceView view = sale();
  // The space and both signs must leave no trace: the QR has to equal that of the plain sale.
  view.totals.grand_total = " --115.00";
  EXPECT_EQ(strict(spaced, view), strict(outlet(), sale()));

  Bootstrap no_vat = outlet();
  // Blanks count as no tax ID, just like the absent one below.
  no_vat.company.tax_id = "   ";
  Bootstrap labelled = outlet();
  labelled.company.tax_id.reset();
  // The refusal names the number by the company's own label, trimmed; without one it says "Tax
  // ID".
  labelled.company.tax_id_label = " VAT No. ";
  Bootstrap long_name = outlet();
  // One byte too many: a record stores its length in a single byte, which ends at 255.
  long_name.company.company_name = std::string(256, 'a');
  InvoiceView long_total = sale();
  long_total.totals.total_taxes = std::string(300, '1');
  struct Case {
    // References, so what a case points to must outlive the loop. That is why the plain outlet and
    // sale are named variables below instead of temporaries.
    const Bootstrap& bootstrap;
    const InvoiceView& view;
    std::string message;
  };
  const Bootstrap plain_outlet = outlet();
  const InvoiceView plain = sale();
  for (const Case& c : std::vector<Case>{
           {no_vat, plain, "ZATCA QR: company TC-01 has no Tax ID (VAT registration number)"},
           {labelled, plain, "ZATCA QR: company TC-01 has no VAT No. (VAT registration number)"},
           {long_name, plain, "ZATCA QR: the seller name is 256 bytes long; a QR field holds at most 255"},
           {plain_outlet, long_total, "ZATCA QR: the VAT total is 300 bytes long; a QR field holds at most 255"},
       }) {
    const auto qr = zatca_qr(c.bootstrap, c.view);
    ASSERT_FALSE(qr) << c.message;
    EXPECT_EQ(qr.error(), CoreError::validation(c.message));
  }
}

TEST(ReceiptQr, OnlyTheExactChoiceGivesTheStrictQr) {
  EXPECT_EQ(strict(outlet(" zatca_tlv "), sale()), strict(outlet(), sale()));
  for (const auto& choice :
       {std::optional<std::string>{"ZATCA_TLV"}, std::optional<std::string>{"none"}, std::optional<std::string>{}}) {
    const auto qr = zatca_qr(outlet(choice), sale());
    // Another choice is not an error: the call succeeds and simply holds no QR.
    ASSERT_TRUE(qr);
    EXPECT_FALSE(*qr) << choice.value_or("absent");
  }
}

TEST(ReceiptQr, LenientValuesAsStoredCutToAField) {
  Bootstrap bootstrap = outlet(std::nullopt);
  bootstrap.company.tax_id.reset();
  // A cut at 255 bytes would split the last character, so it is dropped whole and 254 remain. With
  // 253 letters before it the same character ends at exactly 255 and stays.
  const std::string accented = std::string(254, 'a') + "\xc3\xa9";  // 256 bytes, the last character two of them
  struct Case {
    std::string name;
    std::string kept;
  };
  for (const Case& c : std::vector<Case>{{" Tovira Cafe ", " Tovira Cafe "},
                                         {std::string(256, 'a'), std::string(255, 'a')},
                                         {accented, std::string(254, 'a')},
                                         {std::string(253, 'a') + "\xc3\xa9", std::string(253, 'a') + "\xc3\xa9"}}) {
    bootstrap.company.company_name = c.name;
    const auto values = fields(lenient(bootstrap, sale()));
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[0], c.kept) << c.name.size();
    // A missing tax ID gives an empty record here, not a refusal, so there are still five.
    EXPECT_EQ(values[1], "");
  }
}

TEST(ReceiptQr, AttachReplacesTheViewsQr) {
  const testing::LogCapture log;
  InvoiceView carried = sale();
  // Stands for a QR the view already had; it must be gone in all three outcomes below.
  carried.zatca_qr = "old";

  EXPECT_EQ(attach_zatca_qr(outlet(), carried).zatca_qr, strict(outlet(), sale()));
  EXPECT_EQ(attach_zatca_qr(outlet("none"), carried).zatca_qr, std::nullopt);
  Bootstrap no_vat = outlet();
  no_vat.company.tax_id.reset();
  EXPECT_EQ(attach_zatca_qr(no_vat, carried).zatca_qr, std::nullopt);
  // One line for three calls: the company that chose "none" is not logged, only the refusal is.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "warning no ZATCA QR error=\"ZATCA QR: company TC-01 has no Tax ID (VAT registration "
                             "number)\" invoice=inv-1"}));
}

}  // namespace
}  // namespace pos
