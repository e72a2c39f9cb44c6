/*
 * Prices a ten-line cart against a seeded till database and times it beside a one-row write on the
 * same file. The catalogue, the 50 pricing rules, the settings and the profile are set up first.
 * An untimed trial then checks that the cart meets the rules and batches it was built for, and
 * only after that do the timed rounds start. The items, batches, rules and cart depend on each
 * other, so a change to one usually calls for a change to the others and to the trial's expected
 * values.
 */
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench/latency.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/settings.hpp"
#include "pos-core/src/service/sales.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono;

// A fixed day keeps the seeded dates in place whenever the benchmark runs: batch B02-OLD is past
// its date, the November rules are over, and the next batch to expire, on 10 January, is 14 days
// away and so outside the 7 days of nearExpiryDays.
constexpr const char* kToday = "2026-12-27";
constexpr int kRules = 50;
// Only sets how many missing rules are added to reach kRules. A new matching rule must be counted
// here and named in the trial's expected set.
constexpr int kMatchingRules = 6;
// Must equal the number of lines in ten_line_cart, because the trial expects this many views and
// one more.
constexpr std::size_t kCartLines = 10;

// A profile in a currency of 3 decimals whose default tax template has two
// rows on the net total, a sales tax inside the printed price and a service
// charge on top; one item template lowers the sales tax.
constexpr const char* kProfile =
    R"({"device":{"device_id":"DEV-0007"},)"
    R"("profile":{"name":"Main Street POS","company":"Tovira Foods","warehouse":"Stores - TF",)"
    R"("selling_price_list":"Standard Selling","currency":"JOD","currency_precision":3,)"
    R"("taxes_and_charges":"Sales Tax - TF","tax_templates":[{"name":"Sales Tax - TF","title":"Sales Tax",)"
    R"("is_default":1,"taxes":[)"
    R"({"charge_type":"On Net Total","account_head":"Sales Tax - TF","description":"Sales Tax 16%","rate":16,)"
    R"("included_in_print_rate":1},)"
    R"({"charge_type":"On Net Total","account_head":"Service - TF","description":"Service 10%","rate":10}]}]},)"
    R"("company":{"name":"Tovira Foods"},"payment_methods":[{"mode_of_payment":"Cash","type":"Cash"}],)"
    R"("taxes":[)"
    R"({"idx":1,"charge_type":"On Net Total","account_head":"Sales Tax - TF","description":"Sales Tax 16%",)"
    R"("rate":16,"included_in_print_rate":1},)"
    R"({"idx":2,"charge_type":"On Net Total","account_head":"Service - TF","description":"Service 10%","rate":10}],)"
    R"("item_tax_templates":[{"name":"Reduced - TF","taxes":[{"tax_type":"Sales Tax - TF","tax_rate":"4"}]}]})";

// One row of the seeded catalogue. An item with batches is also marked as having expiry dates, and
// a null tax_template is stored as NULL, which leaves the item without a template of its own.
struct Item {
  const char* code;
  const char* name;
  const char* group;
  const char* brand;
  // Counted in thousandths, as the currency has 3 decimals: 1250 is 1.250 JOD.
  std::int64_t rate_minor;  // per stock unit
  bool stock;
  bool batches;
  const char* tax_template;
};

// Ten items: drinks, mains and desserts, two batch-tracked dairy items.
constexpr Item kItems[] = {
    {"I01", "Espresso", "Drinks", "House", 1250, true, false, nullptr},
    {"I02", "Latte", "Drinks", "House", 2500, true, false, nullptr},
    {"I03", "Mint tea", "Drinks", "Farm", 750, false, false, nullptr},
    {"I04", "Burger", "Mains", "House", 4750, true, false, "Reduced - TF"},
    {"I05", "Salad", "Mains", "Farm", 3900, true, false, "Reduced - TF"},
    {"I06", "Lentil soup", "Mains", "House", 2200, true, false, nullptr},
    {"I07", "Date cake", "Desserts", "House", 1800, true, false, nullptr},
    {"I08", "Cookie", "Desserts", "House", 600, true, false, nullptr},
    {"B01", "Yoghurt", "Dairy", "Farm", 900, true, true, nullptr},
    {"B02", "Labneh", "Dairy", "Farm", 1600, true, true, nullptr},
};

void seed_catalogue(pos::Connection& db) {
  pos::Transaction transaction(db, pos::TransactionKind::immediate);
  db.execute("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 1, 'x'), ('Box', 1, 'x')");
  db.execute(
      "INSERT INTO item_group (name, parent_item_group, updated_at) VALUES ('All Item Groups', NULL, 'x'), "
      "('Food', 'All Item Groups', 'x'), ('Drinks', 'All Item Groups', 'x'), ('Mains', 'Food', 'x'), "
      "('Desserts', 'Food', 'x'), ('Dairy', 'Food', 'x'), ('Bakery', 'Food', 'x')");
  for (const Item& item : kItems) {
    db.execute(
        "INSERT INTO item (item_code, item_name, item_group, stock_uom, is_stock_item, item_tax_template, brand, "
        "has_batch, has_expiry, updated_at) VALUES (?1, ?2, ?3, 'Nos', ?4, ?5, ?6, ?7, ?7, 'x')",
        item.code, item.name, item.group, item.stock ? 1 : 0,
        item.tax_template ? std::optional<std::string>(item.tax_template) : std::nullopt, item.brand,
        item.batches ? 1 : 0);
    db.execute(
        "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, disabled, updated_at) "
        "VALUES (?1, ?2, NULL, ?3, 'JOD', 0, 'x')",
        fmt::format("P-{}", item.code), item.code, item.rate_minor);
    // Plain stock items get 240 pieces, far more than the cart asks for, since the stock policy is
    // set to block. Batch items get their quantities from the batch rows below, and the mint tea,
    // which is not a stock item, gets none.
    if (item.stock && !item.batches) {
      db.execute(
          "INSERT INTO stock_snapshot (name, item_code, warehouse, actual_qty, as_of) "
          "VALUES (?1, ?2, 'Stores - TF', '240', '2026-12-27T06:00:00Z')",
          fmt::format("S-{}", item.code), item.code);
    }
  }
  // The cake also comes in boxes of 6, priced through the piece.
  db.execute("INSERT INTO item_uom (item_code, uom, conversion_factor) VALUES ('I07', 'Box', '6')");
  // Each dairy item in four batches: the earliest expiring ones are short, one is past its date.
  db.execute(
      "INSERT INTO batch (batch_no, item_code, expiry_date, qty, updated_at) VALUES "
      "('B01-JAN', 'B01', '2027-01-10', '3', 'x'), ('B01-FEB', 'B01', '2027-02-01', '4', 'x'), "
      "('B01-MAR', 'B01', '2027-03-01', '10', 'x'), ('B01-NONE', 'B01', NULL, '20', 'x'), "
      "('B02-OLD', 'B02', '2026-12-01', '5', 'x'), ('B02-JAN', 'B02', '2027-01-20', '1', 'x'), "
      "('B02-FEB', 'B02', '2027-02-15', '5', 'x'), ('B02-APR', 'B02', '2027-04-01', '8', 'x')");
  transaction.commit();
}

// Inserts one pricing rule. The first five values are bound, while more_columns and more_values
// are pasted into the SQL text. Each must therefore start with a comma, and both must list the
// same number of entries in the same order, with texts already in quotes.
void rule(pos::Connection& db, const std::string& name, const char* apply_on, const std::string& match_json,
          const char* kind, const std::optional<std::string>& rate_or_discount, const std::string& more_columns = "",
          const std::string& more_values = "") {
  // As a string_view, the comparisons below look at the text; two char pointers would be compared
  // by address.
  const std::string_view on = apply_on;
  // The match list goes into the column that belongs to apply_on. Transaction rules have no list
  // of their own, so their empty array lands in items_json.
  const char* list_column = on == "Item Group" ? "item_groups_json" : on == "Brand" ? "brands_json" : "items_json";
  db.execute(fmt::format("INSERT INTO pricing_rule (name, apply_on, {}, price_or_product_discount, rate_or_discount{}, "
                         "updated_at) VALUES (?1, ?2, ?3, ?4, ?5{}, 'x')",
                         list_column, more_columns, more_values),
             name, apply_on, match_json, kind, rate_or_discount);
}

std::string items_json(const std::string& code) { return fmt::format(R"([{{"item_code":"{}","uom":null}}])", code); }

// 50 enabled rules. Six match the cart: 10% off the espresso, 5% off drinks,
// a special salad price, 0.100 off each Farm dairy item, a cookie free with
// every 3 and 2% off a bill over 20. The others miss it by item, group, brand,
// customer, date, quantity, price list or bill amount.
void seed_rules(pos::Connection& db) {
  pos::Transaction transaction(db, pos::TransactionKind::immediate);
  const std::string pct = "Discount Percentage";
  rule(db, "Espresso 10%", "Item Code", items_json("I01"), "Price", pct, ", discount_percentage", ", '10'");
  rule(db, "Drinks 5%", "Item Group", R"(["Drinks"])", "Price", pct, ", discount_percentage", ", '5'");
  rule(db, "Salad special", "Item Code", items_json("I05"), "Price", "Rate", ", rate_minor", ", 3500");
  rule(db, "Farm dairy 0.100", "Brand", R"(["Farm"])", "Price", "Discount Amount", ", discount_amount_minor", ", 100");
  // This rule gives goods instead of a price, so rate_or_discount stays NULL. The cart's 3 cookies
  // just reach min_qty, and the free one becomes an eleventh line.
  rule(db, "Cookie 3+1", "Item Code", items_json("I08"), "Product", std::nullopt,
       ", same_item, free_item, min_qty, free_qty", ", 1, 'I08', '3', '1'");
  // The limit of 20000 is 20.000 JOD. At list prices the cart comes to 43.150, so the discounts
  // leave it well above.
  rule(db, "Bill 2% over 20", "Transaction", "[]", "Price", pct, ", discount_percentage, min_amt_minor",
       ", '2', 20000");
  // Adds 44 rules that must not apply, going round eight kinds of miss. Cases 3 to 6 name the
  // burger or the soup, which are in the cart, so only the customer, the dates, the quantity or
  // the price list keeps them out.
  for (int k = 0; k < kRules - kMatchingRules; ++k) {
    const std::string name = fmt::format("Miss {:02}", k);
    switch (k % 8) {
      case 0:
        rule(db, name, "Item Code", items_json(fmt::format("X{:03}", k)), "Price", pct, ", discount_percentage",
             ", '15'");
        break;
      // The Bakery group exists but no seeded item belongs to it.
      case 1: rule(db, name, "Item Group", R"(["Bakery"])", "Price", pct, ", discount_percentage", ", '20'"); break;
      case 2:
        rule(db, name, "Brand", fmt::format(R"(["Brand {}"])", k), "Price", "Discount Amount",
             ", discount_amount_minor", ", 250");
        break;
      case 3:
        rule(db, name, "Item Code", items_json("I04"), "Price", pct, ", discount_percentage, applicable_for, customer",
             fmt::format(", '25', 'Customer', 'VIP {}'", k));
        break;
      case 4:
        rule(db, name, "Item Code", items_json("I06"), "Price", "Rate", ", rate_minor, valid_from, valid_upto",
             ", 1000, '2026-11-01', '2026-11-30'");
        break;
      case 5:
        // The cart has 2 burgers, far below the 50 this rule asks for.
        rule(db, name, "Item Code", items_json("I04"), "Price", pct, ", discount_percentage, min_qty", ", '30', '50'");
        break;
      case 6:
        rule(db, name, "Item Code", items_json("I06"), "Price", pct, ", discount_percentage, for_price_list",
             ", '12', 'Wholesale'");
        break;
      default:
        // The lowest of these limits, at k = 7, is 507000, or 507.000 JOD, which the cart does not
        // come near.
        rule(db, name, "Transaction", "[]", "Price", "Discount Amount", ", discount_amount_minor, min_amt_minor",
             fmt::format(", {}, {}", 5000 + k, 500000 + k * 1000));
        break;
    }
  }
  transaction.commit();
}

pos::CartLineInput line(const char* item, const char* qty, const char* uom = "") {
  pos::CartLineInput out;
  out.item_code = item;
  out.qty = qty;
  out.uom = uom;
  return out;
}

// Takes each seeded item once, in quantities that bring out the special cases. The 5 yoghurts
// exceed the first batch of 3, the 2 labneh exceed the first batch in date, which holds 1, and the
// cake is bought by the box.
pos::CartInput ten_line_cart() {
  return pos::CartInput{
      .lines = {line("I01", "2"), line("I02", "1"), line("I03", "3"), line("I04", "2"), line("I05", "1"),
                line("I06", "1"), line("I07", "1", "Box"), line("I08", "3"), line("B01", "5"), line("B02", "2")},
      .discount = {},
      .tax_template = {}};
}

// The whole pricing as a sale or a bill preview runs it: one read transaction
// on the till's database file per cart. A bare one-row write on the same file
// in the same run gives the scale.
void PriceTenLineCart(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);  // the migrations' log lines
  const pos::testing::TempDir dir;
  const auto now = system_clock::now();
  pos::Connection db = pos::testing::open_core_database(dir / "till.db", now);
  seed_catalogue(db);
  seed_rules(db);
  if (!pos::put_setting(db, "app_settings",
                        R"({"receiptWidth":80,"receiptLanguage":"en","autoPrint":false,"syncIntervalSeconds":30,)"
                        R"("stockPolicy":"block","nearExpiryDays":7})",
                        now)) {
    state.SkipWithError("settings not stored");
    return;
  }
  // Kept in the till's own file, so the comparison write has the same journal settings and disk as
  // the pricing.
  db.execute_batch("CREATE TABLE bench_bare (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
  const auto bootstrap = pos::read_bootstrap_text(kProfile);
  if (!bootstrap) {
    state.SkipWithError("profile not read");
    return;
  }
  const pos::CartInput cart = ten_line_cart();
  const std::string body(200, 'x');

  // The cart must meet exactly the six matching rules, else the run would time less work than it claims.
  {
    pos::ApprovalContext approvals;
    // Runs before the timing, with the same arguments as the timed calls, so what is checked here
    // holds for them too.
    const auto priced = pos::price_cart(db, *bootstrap, cart, kToday, {}, approvals);
    if (!priced) {
      state.SkipWithError(priced.error().message.c_str());
      return;
    }
    std::set<std::string> applied;
    std::size_t shares = 0;
    for (const pos::QuotedLine& view : priced->views) {
      for (const auto& promotion : view.promotions) applied.insert(promotion.rule);
      shares += view.batches.size();
    }
    // The bill's own promotion belongs to no line, so it is gathered separately.
    if (priced->bill_promotion) applied.insert(priced->bill_promotion->rule);
    const std::set<std::string> seeded = {"Espresso 10%",     "Drinks 5%",  "Salad special",
                                          "Farm dairy 0.100", "Cookie 3+1", "Bill 2% over 20"};
    // Expects the ten lines and the free cookie. The 4 batch shares are 3 + 2 yoghurts from the
    // January and February batches and 1 + 1 labneh from its January and February ones, with the
    // expired batch passed over. Comparing whole sets catches both a seeded rule that did not
    // apply and a missing one that did.
    if (priced->first_error || priced->views.size() != kCartLines + 1 || applied != seeded || shares != 4) {
      state.SkipWithError(priced->first_error.value_or("the cart did not price as seeded").c_str());
      return;
    }
  }

  std::vector<Clock::duration> prices;
  std::vector<Clock::duration> bares;
  std::int64_t round = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    // New for each round, so no approval state passes from one pricing to the next. Its creation
    // and the start and end of the transaction count in the time.
    pos::ApprovalContext approvals;
    pos::Transaction reading(db, pos::TransactionKind::deferred);
    auto priced = pos::price_cart(db, *bootstrap, cart, kToday, {}, approvals);
    // Ends the read before the write below. On the same connection, that write would otherwise
    // join the open transaction and not commit by itself, and its time would leave out the commit.
    reading.commit();
    prices.push_back(Clock::now() - start);
    if (!priced) {
      state.SkipWithError(priced.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(priced);

    start = Clock::now();
    // The ids go round from 0 to 99 and replace the older row, so the table stops growing at 100
    // rows however many rounds are run.
    db.execute("INSERT OR REPLACE INTO bench_bare (id, body) VALUES (?1, ?2)", round++ % 100, body);
    bares.push_back(Clock::now() - start);
  }
  pos::bench::report_latency(state, "price_cart", std::move(prices));
  pos::bench::report_latency(state, "bare_write", std::move(bares));
}
// With no fixed number of iterations, the library may call the function several times to find one,
// and each call seeds a new database outside the timed loop.
BENCHMARK(PriceTenLineCart)->Unit(benchmark::kMicrosecond);

}  // namespace
