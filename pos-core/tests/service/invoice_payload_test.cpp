/*
 * Pins the JSON text that invoice_payload_json makes from a NewSalesInvoice. walk_in_sale gives a
 * fresh base invoice, and each table case applies its change to a new one, so cases cannot affect
 * one another. The text is checked against a literal, key by key after parsing, against
 * canonical_json of a tree built by testing::invoice_document, and against a dump made by Python.
 * Where a customer time matters, credit_customer_as_of runs first and its result goes into the
 * payload call.
 */
#include "pos-core/src/service/invoice_payload.hpp"

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/invoice_document.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using testing::dec;
using Text = std::optional<std::string>;

// A walk-in sale at three places: 2.500 of a line at 3, paid by card with the
// cash drawer's 20 left over as change.
NewSalesInvoice walk_in_sale() {
  NewSalesInvoice sale = testing::plain_sale("inv-1", "T1-000042");
  sale.items = {testing::sale_line(1, "2.500", "3")};
  sale.items[0].amount = dec("7.5");
  // Quantities, percentages and factors lose their trailing zeros in the payload: 0.000 is written
  // as "0", 1.000 as "1" and 2.500 as "2.5". Money goes the other way and is padded to the
  // currency's places, so 7.5 becomes "7.500".
  sale.items[0].discount_percentage = dec("0.000");
  sale.items[0].conversion_factor = dec("1.000");
  sale.net_total = sale.grand_total = sale.rounded_total = dec("7.5");
  sale.paid_amount = dec("7.5");
  // The cash row has amount 0 with 20 tendered, and the expected payload leaves it out: its
  // payments array holds just the card row. The tendered figures are not written for either row.
  sale.payments = {
      NewInvoicePayment{.mode_of_payment = "Card",
                        .payment_type = "Bank",
                        .amount = dec("7.5"),
                        .tendered = dec("7.5"),
                        .reference = "AUTH-7"},
      NewInvoicePayment{.mode_of_payment = "Cash", .payment_type = "Cash", .amount = dec("0"), .tendered = dec("20")}};
  return sale;
}

// A manager's approval of `action`.
Approval approval_of(ApprovalAction action) {
  return Approval{.action = action, .subject = std::nullopt, .approver = "mona", .at = "2026-03-07T12:31:00.000Z"};
}

// A return of one line against a branch invoice, credited in part to the
// customer's account.
void return_against_branch_invoice(NewSalesInvoice& sale) {
  sale.is_return = true;
  sale.return_against_branch_id = "br-9";
  sale.items[0].qty = dec("-1");
  sale.items[0].against_line_no = 3;
  // On a return this amount comes out under credit_offset and not on_account: 1.5 gives
  // credit_offset "1.500".
  sale.on_account = dec("1.5");
}

// Compares the whole text, so key order, spacing and the nulls written for unset fields are all
// fixed here. Keys are sorted at each level, and a new key has to enter this literal at its sorted
// place.
TEST(InvoicePayload, WalkInSale) {
  EXPECT_EQ(
      invoice_payload_json(walk_in_sale(), std::nullopt, std::nullopt),
      R"({"buyer_vatin":null,"cashier":"cashier@tovira.test","client_totals":{"grand_total":"7.500","net_total":"7.500",)"
      R"("paid_amount":"7.500","rounded_total":"7.500","rounding_adjustment":"0.000","total_taxes":"0.000"},)"
      R"("company":"Tovira Foods","currency":"JOD","customer":"Walk-in Customer","customer_local_id":null,)"
      R"("is_return":false,"items":[{"against_line_no":null,"against_row_name":null,"amount":"7.500",)"
      R"("conversion_factor":"1","discount_percentage":"0","is_free_item":false,"item_code":"ITEM-1",)"
      R"("item_name":"Item 1","item_tax_template":null,"line_no":1,"price_list_rate":"3.000","pricing_rules":[],)"
      R"("qty":"2.5","rate":"3.000","uom":"Nos"}],"local_id":"inv-1","offline_number":"T1-000042",)"
      R"("payments":[{"amount":"7.500","mode_of_payment":"Card","reference_no":"AUTH-7"}],)"
      R"("pos_profile":"Main POS","posting_date":"2026-03-07","posting_time":"12:30:00","remarks":null,)"
      R"("return_against":null,"return_against_local_id":null,"shift_local_id":null,"taxes_and_charges":null})");
}

// A key written with null and a key left out are different results here: customer=null under
// `present` requires the key, while a name under `absent` requires that find returns no member at
// all.
TEST(InvoicePayload, OptionalKeysAppearOnlyWhenTheyApply) {
  struct Case {
    std::string name;
    std::function<void(NewSalesInvoice&)> change;
    Text local_only_customer;
    std::vector<std::string> present;  // key=canonical value, "items.0." for the first item
    std::vector<std::string> absent;
    // Cases that leave this out run without an approval. Of the two that give one, return_ is
    // written out, while price_change leaves the same return without an approval key.
    std::optional<Approval> approval{};
  };
  const Case cases[] = {
      {"customer known only here",
       [](NewSalesInvoice&) {},
       "cust-7",
       {"customer=null", "customer_local_id=\"cust-7\""},
       {"on_account", "credit_offset", "loyalty", "extensions", "credit_customer_as_of", "items.0.notes",
        "items.0.batch_no", "items.0.parent_line_no"}},
      {"line notes, batch and parent",
       [](NewSalesInvoice& s) {
         s.items[0].notes = "no onions";
         s.items[0].batch_no = "B-1";
         s.items[0].parent_line_no = 1;
         s.items[0].pricing_rules = {"PR-1"};
       },
       std::nullopt,
       {"items.0.notes=\"no onions\"", "items.0.batch_no=\"B-1\"", "items.0.parent_line_no=1",
        "items.0.pricing_rules=[\"PR-1\"]"},
       {}},
      {"empty notes", [](NewSalesInvoice& s) { s.items[0].notes = ""; }, std::nullopt, {}, {"items.0.notes"}},
      {"on account, loyalty and extensions",
       [](NewSalesInvoice& s) {
         // At three places 2.0005 lies halfway between 2.000 and 2.001, and the expected text is
         // "2.000", so this halfway value must not round up.
         s.on_account = dec("2.0005");
         s.loyalty = RedeemedLoyalty{.points = 40, .amount = dec("0.4")};
         s.extensions.emplace("restaurant", JsonValue("T-4"));
       },
       std::nullopt,
       {"on_account=\"2.000\"", "loyalty={\"amount\":\"0.400\",\"points\":40}", "extensions={\"restaurant\":\"T-4\"}"},
       {"credit_offset"}},
      {"return against a branch invoice",
       return_against_branch_invoice,
       std::nullopt,
       {"return_against=null", "return_against_local_id=\"br-9\"", "items.0.against_line_no=3", "items.0.qty=\"-1\"",
        "credit_offset=\"1.500\""},
       {"on_account"}},
      {"return naming no invoice",
       [](NewSalesInvoice& s) { s.is_return = true; },
       std::nullopt,
       {"is_return=true"},
       {"return_against", "return_against_local_id", "items.0.against_line_no", "items.0.against_row_name"}},
      {"return approved by a manager",
       return_against_branch_invoice,
       std::nullopt,
       {R"(approval={"action":"return","approved_at":"2026-03-07T12:31:00.000Z","approved_by":"mona"})"},
       {},
       approval_of(ApprovalAction::return_)},
      {"another approval",
       return_against_branch_invoice,
       std::nullopt,
       {},
       {"approval"},
       approval_of(ApprovalAction::price_change)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSalesInvoice sale = walk_in_sale();
    c.change(sale);
    const JsonValue payload =
        parse_json(invoice_payload_json(sale, c.local_only_customer, std::nullopt, c.approval)).value();
    // Looks in the top-level object, or in the first item when the key starts with "items.0.",
    // whose 8 characters are then cut off: items.0.qty is looked up as qty. The pointer it returns
    // points into `payload`.
    const auto member = [&](std::string key) -> const JsonValue* {
      const JsonValue* object = &payload;
      if (key.starts_with("items.0.")) {
        object = &payload.find("items")->items().at(0);
        key = key.substr(8);
      }
      return object->find(key);
    };
    for (const std::string& entry : c.present) {
      // Splits at the first '=', so a value may contain that sign but a key may not. The entry
      // items.0.qty="-1" gives the key items.0.qty and the value "-1" with its quotes, since
      // canonical_json quotes strings.
      const std::size_t eq = entry.find('=');
      const JsonValue* value = member(entry.substr(0, eq));
      ASSERT_NE(value, nullptr) << entry;
      EXPECT_EQ(canonical_json(*value), entry.substr(eq + 1));
    }
    for (const std::string& key : c.absent) EXPECT_EQ(member(key), nullptr) << key;
  }
}

// A time comes back when three conditions hold together: the sale is not a return, its on_account
// is not zero, and the server's time is not blank. The first case meets them and shows the outer
// spaces trimmed; each later case breaks one condition.
TEST(InvoicePayload, CreditCustomerTimeOnlyForASaleOnAccount) {
  struct Case {
    bool is_return;
    const char* on_account;
    Text server_modified;
    Text expected;
  };
  const Case cases[] = {
      {false, "5", " 2026-03-01 10:00:00.123 ", "2026-03-01 10:00:00.123"},
      {false, "0", "2026-03-01 10:00:00", std::nullopt},
      {false, "5", "   ", std::nullopt},
      {false, "5", std::nullopt, std::nullopt},
      {true, "5", "2026-03-01 10:00:00", std::nullopt},
  };
  for (const Case& c : cases) {
    NewSalesInvoice sale = walk_in_sale();
    sale.is_return = c.is_return;
    sale.on_account = dec(c.on_account);
    const auto as_of = credit_customer_as_of(sale, c.server_modified);
    EXPECT_EQ(as_of ? Text(std::string(*as_of)) : std::nullopt, c.expected) << c.server_modified.value_or("none");
  }
}

// The text written straight from the invoice is, byte for byte, the canonical
// text of the document built as a tree, whatever the invoice holds.
TEST(InvoicePayload, TextFromTheInvoiceIsTheCanonicalTextOfTheDocument) {
  struct Case {
    std::string name;
    std::function<void(NewSalesInvoice&)> change;
    Text local_only_customer;
    Text server_modified;  // given with the credit feature on
    std::optional<Approval> approval{};
  };
  JsonValue nested = JsonValue::object();
  nested.set("zone", "T-4");
  nested.set("covers", 3);
  nested.set("a", JsonValue::array());
  const Case cases[] = {
      {"walk-in sale", [](NewSalesInvoice&) {}, std::nullopt, std::nullopt},
      {"customer known only here", [](NewSalesInvoice& s) { s.customer_tax_id = "TX-9"; }, "cust-7", std::nullopt},
      {"texts that need escapes",
       [](NewSalesInvoice& s) {
         // A hex escape in C++ takes in as many hex digits as follow it, so each byte here ends at
         // another escape, a space or the closing quote. A digit or a letter from a to f put
         // straight after one would change the byte.
         s.items[0].item_name = "Ka\"ak \xC3\xA9 \xD9\x83\xD8\xB9\xD9\x83";
         s.items[0].notes = "no onions\tplease\n\x01";
         s.remarks = "back\\slash / \"quoted\"";
         s.cashier = "\x7f\x1f";
       },
       std::nullopt, std::nullopt},
      {"several lines with batches, parents, rules and free items",
       [](NewSalesInvoice& s) {
         s.items.push_back(testing::sale_line(2, "1.25", "0.005"));
         s.items.push_back(testing::sale_line(3, "10", "0"));
         s.items[1].batch_no = "B-1";
         s.items[1].parent_line_no = 1;
         s.items[1].item_tax_template = "Reduced";
         s.items[2].pricing_rules = {"PR-1", "PR \"2\""};
         s.items[2].is_free_item = true;
         s.items[2].notes = "";
         s.taxes_and_charges = "Jordan VAT";
         s.shift_local_id = "shift-1";
       },
       std::nullopt, std::nullopt},
      {"on account, loyalty and extensions",
       [&](NewSalesInvoice& s) {
         s.on_account = dec("2.0005");
         s.loyalty = RedeemedLoyalty{.points = 40, .amount = dec("0.4")};
         // `nested` is captured by reference, so this case must run while that local is alive. Its
         // keys and the three extension names are added out of order, which makes sorting at both
         // levels part of the comparison.
         s.extensions.emplace("restaurant", nested);
         s.extensions.emplace("b_app", JsonValue(nullptr));
         s.extensions.emplace("a_app", JsonValue(-12));
       },
       std::nullopt, std::nullopt},
      {"credit customer time", [](NewSalesInvoice& s) { s.on_account = dec("5"); }, std::nullopt,
       " 2026-03-01 10:00:00.123 "},
      {"credit feature on without a time", [](NewSalesInvoice& s) { s.on_account = dec("5"); }, std::nullopt, "  "},
      {"return against a branch invoice", return_against_branch_invoice, std::nullopt, "2026-03-01 10:00:00"},
      {"return against a back-office invoice",
       [](NewSalesInvoice& s) {
         s.is_return = true;
         s.return_against_erp = "SINV-1";
         s.return_against_local_id = "inv-0";
         s.items[0].against_row_name = "row-1";
         s.items[0].against_line_no = -2;
       },
       std::nullopt, std::nullopt},
      {"return naming no invoice", [](NewSalesInvoice& s) { s.is_return = true; }, std::nullopt, std::nullopt},
      {"return approved by a manager", return_against_branch_invoice, std::nullopt, std::nullopt,
       approval_of(ApprovalAction::return_)},
      {"return under another approval", return_against_branch_invoice, std::nullopt, std::nullopt,
       approval_of(ApprovalAction::open_return)},
      {"whole units, no payments",
       [](NewSalesInvoice& s) {
         s.currency_precision = 0;
         s.payments.clear();
       },
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSalesInvoice sale = walk_in_sale();
    c.change(sale);
    std::optional<std::string_view> as_of;
    // A blank time or a return leaves as_of empty even though server_modified is given. as_of is a
    // view, so the text behind it has to outlive both calls below; the case table keeps it alive.
    if (c.server_modified) as_of = credit_customer_as_of(sale, c.server_modified);
    // The tree comes from a separate builder in the test support code, so a payload field added to
    // just one of the two shows up here as a difference, provided some case sets it.
    const JsonValue tree = testing::invoice_document(sale, c.local_only_customer, as_of, c.approval);
    EXPECT_EQ(invoice_payload_json(sale, c.local_only_customer, as_of, c.approval), canonical_json(tree));
  }
}

// The stored text is what a sorted, compact dump of the same document gives.
TEST(InvoicePayload, CanonicalTextMatchesASortedCompactDump) {
  NewSalesInvoice sale = walk_in_sale();
  sale.items[0].item_name = "Ka\"ak \xC3\xA9 \xD9\x83\xD8\xB9\xD9\x83";
  sale.remarks = "back\\slash";
  sale.on_account = dec("1");
  sale.extensions.emplace("restaurant", JsonValue::object());
  const JsonValue document = testing::invoice_document(sale, "cust-1");

  // The stream on the next line is a temporary, so the file is flushed and closed when that
  // statement ends, before Python opens it. The folder has to stay in scope until the command has
  // run.
  const testing::TempDir dir;
  { std::ofstream(dir / "payload.json", std::ios::binary) << write_json(document); }
  // Needs python3 and a POSIX shell. The script sits in single quotes, so its own strings must use
  // double quotes. Writing encoded bytes to stdout.buffer keeps the output UTF-8 whatever the
  // locale, and ensure_ascii=False leaves the accented and Arabic letters unescaped.
  const std::string command =
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1],encoding=\"utf-8\")); "
      "sys.stdout.buffer.write(json.dumps(d,sort_keys=True,separators=(\",\",\":\"),ensure_ascii=False)"
      ".encode(\"utf-8\"))' " +
      (dir / "payload.json").string();
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string dumped;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) dumped.append(buffer, n);
  // Checked before the texts are compared, so a missing interpreter or a Python error is reported
  // as a failed command and not as a difference in the text.
  ASSERT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(dumped, invoice_payload_json(sale, "cust-1", std::nullopt));
}

}  // namespace
}  // namespace pos
