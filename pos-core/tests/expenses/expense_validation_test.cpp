// The tax split against expense_tax_vectors.json, which
// make_expense_tax_vectors.py beside this file works out with Python's
// decimal module, and the checks of an expense form on a core database.

#include "pos-core/src/expenses/expense_validation.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <test_paths.hpp>

#include "pos-core/src/base/base64.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/profile_text.hpp"

namespace pos {
namespace {

using testing::json;

// One fixed instant for the database and the stored records, so no result depends on when the
// tests run.
const Instant kNow = std::chrono::sys_days{std::chrono::year{2026} / 3 / 2} + std::chrono::hours{9};

// Both flags are needed, since the form check refuses a missing setup and a disabled one
// separately. The tax stays unset, which is the case of an outlet without purchase tax.
ExpenseSettings enabled_settings() {
  ExpenseSettings settings;
  settings.present = true;
  settings.enabled = true;
  return settings;
}

// Rates are passed as raw text so that a test can include one that does not read, such as "x". The
// rows are named VAT 1, VAT 2 and so on, in the order of the rates.
ExpenseSettings vat_settings(std::vector<std::string> rates) {
  ExpenseSettings settings = enabled_settings();
  settings.tax = ExpenseTaxSettings{.template_name = "Input VAT", .rows = {}};
  for (std::size_t i = 0; i < rates.size(); ++i) {
    settings.tax->rows.push_back({fmt::format("VAT {}", i + 1), "", rates[i]});
  }
  return settings;
}

// For text that must be a valid decimal: value() throws on anything else, so a mistyped figure
// fails the test instead of turning into zero.
Decimal dec(std::string_view text) { return Decimal::parse(text).value(); }

// A fixed number of places makes the comparison cover rounding and trailing zeros, so 15 at two
// places is "15.00".
std::vector<std::string> texts(const std::vector<Decimal>& values, std::uint32_t places) {
  std::vector<std::string> out;
  for (const Decimal& value : values) out.push_back(value.to_fixed_string(places));
  return out;
}

std::vector<std::string> amounts(const std::vector<StoredExpenseTax>& rows) {
  std::vector<std::string> out;
  for (const StoredExpenseTax& row : rows) out.push_back(row.amount);
  return out;
}

TEST(ExpenseTax, SplitsTheTaxOutOfWhatWasPaid) {
  // The amount paid includes the tax, so the tax is 115 x 15 / 115 = 15.00 and not 15 percent of
  // 115, which would be 17.25.
  const auto one = compute_expense_tax(vat_settings({"5", "10"}), 2, dec("115.00"), true, std::nullopt).value();
  EXPECT_EQ(one.tax.to_fixed_string(2), "15.00");
  EXPECT_EQ(amounts(one.rows), (std::vector<std::string>{"5.00", "10.00"}));

  // 30 x 15 / 115 is 3.913, rounded to 3.91. The rows come to 1.304 and 2.609, so 1.30 and 2.61,
  // which add up to the tax.
  const auto two = compute_expense_tax(vat_settings({"5", "10"}), 2, dec("30.00"), true, std::nullopt).value();
  EXPECT_EQ(two.tax.to_fixed_string(2), "3.91");
  EXPECT_EQ(amounts(two.rows), (std::vector<std::string>{"1.30", "2.61"}));
  const std::vector<Decimal> lines = {dec("10.00"), dec("20.00")};
  // 26.09 is the 30.00 paid less the tax of 3.91. Shared by weights 10 and 20 it gives 8.697 and
  // 17.393, rounded to 8.70 and 17.39, which add up to 26.09 again.
  EXPECT_EQ(texts(allocate_by_weight(dec("26.09"), lines, 2).value(), 2), (std::vector<std::string>{"8.70", "17.39"}));

  struct Refusal {
    ExpenseSettings settings;
    std::optional<std::string> typed;
    std::string message;
  };
  // The typed tax is read even when no rate does, so "x" with "abc" still fails. A tax of 30 on 30
  // paid is refused because nothing would be left as the net amount.
  const Refusal refusals[] = {
      {enabled_settings(), std::nullopt, "This outlet has no purchase tax: record the expense without VAT"},
      {vat_settings({"5"}), "abc", "The tax: not an amount"},
      {vat_settings({"x"}), "abc", "The tax: not an amount"},
      {vat_settings({"5"}), "1.005", "The tax has more than 2 decimals"},
      {vat_settings({"5"}), "30", "The tax must be 0 or more and less than the amount paid"},
      {vat_settings({"5"}), "-1", "The tax must be 0 or more and less than the amount paid"},
  };
  for (const Refusal& r : refusals) {
    const auto tax = compute_expense_tax(r.settings, 2, dec("30.00"), true, r.typed);
    ASSERT_FALSE(tax) << r.message;
    EXPECT_EQ(tax.error().message, r.message);
  }
  // Off, a typed tax is ignored; rates that do not read make no tax.
  EXPECT_TRUE(compute_expense_tax(vat_settings({"5"}), 2, dec("30"), false, "7").value().tax.is_zero());
  // Here the typed 7 is valid but has no readable rate to belong to. The result still has one row
  // for each configured row, at zero.
  const auto unread = compute_expense_tax(vat_settings({"x", "y"}), 2, dec("30"), true, "7").value();
  EXPECT_TRUE(unread.tax.is_zero());
  EXPECT_EQ(amounts(unread.rows), (std::vector<std::string>{"0.00", "0.00"}));
  // A typed 0 is an answer and differs from nothing typed, where 30 at 5 percent would carry a tax
  // of 1.43.
  EXPECT_TRUE(compute_expense_tax(vat_settings({"5"}), 2, dec("30"), true, "0").value().tax.is_zero());
}

TEST(ExpenseTax, MatchesTheWorkedOutVectors) {
  std::ifstream in(std::string(TOVIRA_TESTS_DIR) + "/expenses/expense_tax_vectors.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const JsonValue cases = parse_json(text, text.size() + 1).value();
  // Guards against a shortened vector file: with an empty array the loop below would pass without
  // checking a case.
  ASSERT_GE(cases.items().size(), 2000u);
  for (const JsonValue& c : cases.items()) {
    const auto places = static_cast<std::uint32_t>(*c.find("precision")->as_int64());
    std::vector<std::string> rates;
    for (const JsonValue& rate : c.find("rates")->items()) rates.push_back(rate.as_string());
    std::vector<Decimal> lines;
    Decimal total;
    for (const JsonValue& line : c.find("lines")->items()) {
      lines.push_back(dec(line.as_string()));
      // The total is built from the lines and not read from the vector, so the amount taxed and
      // the weights used for the shares cannot disagree.
      total = total.add(lines.back()).value();
    }
    // The vector must have this key even when nothing was typed, since the pointer is used
    // unchecked. A value that is not a string, such as null, stands for no typed tax.
    const JsonValue* typed = c.find("typed_tax");
    const auto tax = compute_expense_tax(vat_settings(rates), places, total, c.find("with_vat")->as_bool(),
                                         typed->is_string() ? std::optional(typed->as_string()) : std::nullopt);
    const std::string label = write_json(c);
    // A case with an "error" key expects a refusal and is done after the message. The keys for
    // tax, rows, net and shares are read only for cases without it.
    if (const JsonValue* error = c.find("error")) {
      ASSERT_FALSE(tax) << label;
      EXPECT_EQ(tax.error().message, error->as_string()) << label;
      continue;
    }
    ASSERT_TRUE(tax) << label << tax.error().message;
    EXPECT_EQ(tax->tax.to_fixed_string(places), c.find("tax")->as_string()) << label;
    std::vector<std::string> rows;
    for (const JsonValue& row : c.find("rows")->items()) rows.push_back(row.as_string());
    EXPECT_EQ(amounts(tax->rows), rows) << label;
    // The net is what remains after the rounded tax, and the lines then share that net. Working
    // out the net separately from the rate could leave the two a cent apart from the total.
    const Decimal net = total.sub(tax->tax).value();
    EXPECT_EQ(net.to_fixed_string(places), c.find("net")->as_string()) << label;
    std::vector<std::string> shares;
    for (const JsonValue& share : c.find("shares")->items()) shares.push_back(share.as_string());
    EXPECT_EQ(texts(allocate_by_weight(net, lines, places).value(), places), shares) << label;
  }
}

TEST(ExpenseAmount, ReadsTypedAmounts) {
  struct Case {
    std::string text;
    std::uint32_t places;
    std::optional<std::string> value;  // else the message
    std::string message;
  };
  // Trailing zeros do not count as extra decimals, so "12.0" passes at 0 places and keeps its
  // written form, while "12.5" does not. A comma is not read as a decimal point, and zero is
  // refused like a negative amount.
  const Case cases[] = {
      {"12.0", 0, "12.0", ""},
      {"12.5", 0, std::nullopt, "Line 1: the amount has more than 0 decimals"},
      {" 7 ", 2, "7", ""},
      {"7,5", 2, std::nullopt, "Line 1: not an amount"},
      {"abc", 2, std::nullopt, "Line 1: not an amount"},
      {"-3", 2, std::nullopt, "Line 1: the amount must be more than zero"},
      {"0", 2, std::nullopt, "Line 1: the amount must be more than zero"},
      {"12.50", 2, "12.50", ""},
  };
  for (const Case& c : cases) {
    const auto read = parse_line_amount(c.text, "Line 1", c.places);
    if (c.value) {
      ASSERT_TRUE(read) << c.text;
      EXPECT_EQ(read->to_string(), *c.value);
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error().message, c.message);
    }
  }
}

// Gives each test a new database with a saved profile, two categories and one supplier. check()
// reads the profile and settings members at the time of the call, so a test changes those members
// first and then checks a form.
class ExpenseForm : public ::testing::Test {
 protected:
  void SetUp() override {
    const JsonValue document = json(testing::profile_text(
        R"("expenses":{"enabled":true,"tax":{"template":"Input VAT","rows":[{"account_head":"VAT","rate":"5"}]}})"));
    profile = read_bootstrap(document).value();
    // Replaces the methods read from the document. Card is a real method of the outlet on purpose:
    // check() names it as the excluded mode, so its refusal comes from the exclusion and not from
    // being unknown.
    profile.payment_methods = {{"Cash", "Cash", true}, {"Card", "Bank", false}};
    profile.profile.currency_precision = 2;
    ASSERT_TRUE(save_profile_cache(db, profile, document, kNow));
    // GAS is in use and OLD is disabled, which lets a test tell a disabled category apart from one
    // that does not exist.
    for (const char* record :
         {R"({"name":"GAS","id":"GAS","title":"Gas"})", R"({"name":"OLD","id":"OLD","title":"Old","disabled":1})"}) {
      ASSERT_TRUE(host.store_master(db, "expense_category", json(record), kNow));
    }
    ASSERT_TRUE(host.store_master(db, "expense_supplier", json(R"({"name":"SUP-1","id":"SUP-1"})"), kNow));
    settings = host.settings_from_profile(profile);
  }

  // The kept categories are accepted although disabled, as when an existing expense is edited. The
  // site host appears in the message for expenses that are turned off.
  Result<ValidExpense> check(const ExpenseInput& input, std::vector<std::string> kept = {}) {
    return validate_expense_input(db, host,
                                  {.profile = profile,
                                   .settings = settings,
                                   .extra_categories = kept,
                                   .excluded_mode = std::string_view("Card"),
                                   .site_host = "staff.test"},
                                  input);
  }

  // A form that passes with the default category and valid amounts, so a test can spoil one field
  // and know what caused the refusal. An empty list of amounts gives a form without lines.
  static ExpenseInput form(std::vector<std::string> amounts, std::string category = "GAS") {
    ExpenseInput input;
    input.mode_of_payment = "Cash";
    for (std::string& amount : amounts) input.lines.push_back({category, std::nullopt, std::move(amount)});
    return input;
  }

  Connection db = testing::core_connection(kNow);
  CoreExpenseHost host;
  Bootstrap profile;
  ExpenseSettings settings;
};

TEST_F(ExpenseForm, OnlyAnEnabledHolderOfAnApprovingRoleApproves) {
  // The user old is disabled but holds both roles used in this test, so a refusal of old can come
  // only from being disabled.
  db.execute(
      "INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES "
      R"(('maha', 'Maha', 1, '["Tovira POS Manager"]', 'x'), ('sami', 'Sami', 1, '["Cashier"]', 'x'), )"
      R"(('old', 'Old', 0, '["Tovira POS Manager","Head Chef"]', 'x'), ('chef', 'Chef', 1, '["Head Chef"]', 'x'))");
  const auto approves = [&](std::string_view user) {
    const auto checked = host.check_approver(db, user);
    return checked ? std::string("yes") : checked.error().message;
  };
  // No approvals in the profile: the manager's role approves.
  const struct {
    std::string_view user;
    std::string answer;
  } by_default[] = {{"maha", "yes"},
                    {"sami", "sami may not approve expenses"},
                    {"old", "old may not approve expenses"},
                    {"nobody", "nobody may not approve expenses"}};
  for (const auto& c : by_default) EXPECT_EQ(approves(c.user), c.answer) << c.user;

  // The profile's roles, trimmed, and only they.
  JsonValue document = json(testing::profile_text(R"("approvals":{"approver_roles":[" Head Chef "]})"));
  profile = read_bootstrap(document).value();
  // check_approver is handed the database and not the profile, so the new roles count only once
  // they are saved.
  ASSERT_TRUE(save_profile_cache(db, profile, document, kNow));
  EXPECT_EQ(approves("chef"), "yes");
  // Roles named in the profile replace the default one, so the manager who approved before is now
  // refused.
  EXPECT_EQ(approves("maha"), "maha may not approve expenses");
  EXPECT_EQ(approves("old"), "old may not approve expenses");
}

TEST_F(ExpenseForm, RefusesInTheOrderTheFormIsChecked) {
  const auto refused = [&](ExpenseInput input, std::vector<std::string> kept = {}) {
    auto valid = check(input, std::move(kept));
    return valid ? std::string("passed") : valid.error().message;
  };
  ExpenseInput tiny = form({"0.01", "0.01", "0.01"});
  tiny.with_vat = true;
  tiny.tax = "0.02";
  EXPECT_EQ(refused(tiny), "Line 1: the amount is too small to book after the tax");

  ExpenseInput card = form({"5"});
  card.mode_of_payment = "Card";
  EXPECT_EQ(refused(card), "Card is not a mode of payment of this outlet");
  card.mode_of_payment = " ";
  EXPECT_EQ(refused(card), "Choose how the expense was paid");
  EXPECT_EQ(refused(form({})), "Choose what the expense was for");
  EXPECT_EQ(refused(form({"5"}, "OLD")), "OLD is not an expense category of this outlet");
  EXPECT_EQ(refused(form({"5"}, "OLD"), {"OLD"}), "passed") << "an edit keeps a disabled category";
  // A category that does not exist is refused in the same words as a disabled one.
  EXPECT_EQ(refused(form({"5"}, "NEW")), "NEW is not an expense category of this outlet");

  ExpenseInput supplier = form({"5"});
  supplier.supplier = "SUP-9";
  EXPECT_EQ(refused(supplier), "SUP-9 is not a supplier of this outlet");
  ExpenseInput dated = form({"5"});
  dated.bill_date = "2024-02-30";
  EXPECT_EQ(refused(dated), "The bill date does not read as a date");
  // Eleven characters: the length is checked before the date is read, so the message differs from
  // the one for a day that does not exist.
  dated.bill_date = "2024-02-300";
  EXPECT_EQ(refused(dated), "The bill date is longer than 10 characters");
  ExpenseInput notes = form({"5"});
  // The limit is inclusive: 500 characters pass and 501 do not.
  notes.notes = std::string(500, 'n');
  EXPECT_EQ(refused(notes), "passed");
  notes.notes = std::string(501, 'n');
  EXPECT_EQ(refused(notes), "The notes is longer than 500 characters");
  notes.notes = "a\tb";
  EXPECT_EQ(refused(notes), "The notes contains characters that cannot be kept");
  ExpenseInput photo = form({"5"});
  photo.photo = "not base64!";
  EXPECT_EQ(refused(photo), "The bill photo does not read as a picture");

  settings.enabled = false;
  EXPECT_EQ(refused(form({"5"})),
            "Expenses are off for this outlet: a manager turns them on (with its Cash Supplier) on staff.test");
  // The settings are still disabled here, yet the message is the one for a server without
  // expenses, so presence is checked before the enabled flag.
  settings.present = false;
  EXPECT_EQ(refused(form({"5"})), host.server_too_old_message());
}

TEST_F(ExpenseForm, GivesTheStoredLinesAndAmounts) {
  ExpenseInput input = form({"10", "20"});
  input.with_vat = true;
  input.payee_name = "  Ali  ";
  const ValidExpense valid = check(input).value();
  // The total keeps the scale of the typed amounts, hence "30" and not "30.00".
  EXPECT_EQ(valid.total.to_string(), "30");
  // 30 x 5 / 105 is 1.4286, rounded to 1.43, which leaves a net of 28.57.
  EXPECT_EQ(valid.tax.to_fixed_string(2), "1.43");
  EXPECT_EQ(valid.net.to_fixed_string(2), "28.57");
  ASSERT_EQ(valid.lines.size(), 2u);
  // A stored line holds its share of the net first and the amount paid last, both at two places. A
  // third of 28.57 is 9.523, so 9.52, and two thirds are 19.047, so 19.05; together they make
  // 28.57.
  EXPECT_EQ(valid.lines[0], (StoredLine{"GAS", std::nullopt, "9.52", "10.00"}));
  EXPECT_EQ(valid.lines[1].amount, "19.05");
  EXPECT_EQ(valid.payee_name, "Ali");
}

}  // namespace
}  // namespace pos
