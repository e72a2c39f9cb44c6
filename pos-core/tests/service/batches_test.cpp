/*
 * Checks how a till splits stock into batches, from two plain calculations (how much of a line's
 * unit a stock holds, and whether a batch is expired or near it) up to allocation over a real
 * database in a temporary directory. The fixture fills the unit and batch tables, the tests build
 * priced lines, and allocate_batches writes shares into those lines and returns outcomes keyed by
 * line number. describe turns each line and its outcome into one short text to compare. Line
 * numbers and the near-expiry setting must be in place before the call.
 */
#include "pos-core/src/service/batches.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/src/repo/settings.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using testing::dec;
using Text = std::optional<std::string>;

// Lies after the expiry of each dated batch in the fixture, so the expected shares hold because
// expiry is measured against the posting date passed in, not against this instant.
const Instant kNow = sys_days{2026y / 12 / 21} + 12h;
constexpr std::string_view kWarehouse = "Stores - TF";  // the warehouse of profile_text()

TEST(QtyInLineUnitTest, GivesTheMostOfTheUnitTheStockHoldsExactly) {
  struct Case {
    // factor is the number of stock units in one line unit, so the result is stock / factor cut to
    // the given decimals. 7 / 12 is 0.5833, cut to 0.58; 0.59 would already need 7.08 pieces. Zero
    // or negative stock and a zero or negative factor give 0.
    std::string stock, factor;
    std::uint32_t decimals;
    std::string expected;
  };
  const Case cases[] = {
      {"30", "12", 0, "2"},  // a box of 12 from 30 pieces
      {"24", "12", 0, "2"},
      {"30", "12", 1, "2.5"},
      {"7", "12", 2, "0.58"},  // cut down, 6.96 pieces
      {"1.5", "0.5", 0, "3"},
      {"10", "3", 2, "3.33"},
      {"1", "0.333", 0, "3"},
      {"2", "3", 6, "0.666666"},  // the rounded-up quotient is cut, not rounded
      // The factor's 25 places leave 3 for the quantity so that the stock stays exact.
      {"1", "0.3333333333333333333333333", 6, "3"},
      {"5", "1", 0, "5"},
      {"0.5", "1", 0, "0"},
      {"0", "12", 0, "0"},
      {"-6", "1", 0, "0"},
      {"6", "0", 0, "0"},
      {"6", "-2", 0, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stock + " / " + c.factor + " at " + std::to_string(c.decimals));
    EXPECT_EQ(qty_in_line_unit(dec(c.stock), dec(c.factor), c.decimals).to_normalized_string(), c.expected);
  }
}

TEST(BatchExpiryStatusTest, ExpiredBeforeThePostingDateNearWithinTheDays) {
  struct Case {
    Text expiry;
    std::string posting;
    std::uint32_t days;
    // The first flag means expired, the second near expiry; no case expects both.
    ExpiryStatus expected;
  };
  // The window includes its last day: 7 days from 2025-02-01 reaches 2025-02-08 and leaves out
  // 2025-02-09. Zero days turns the near flag off even for a batch that expires on the posting
  // date. Blanks and a time part around the expiry date are ignored, and a missing, unreadable or
  // impossible date sets neither flag.
  const Case cases[] = {
      {"2025-01-31", "2025-02-01", 7, {true, false}},
      {"2025-02-01", "2025-02-01", 7, {false, true}},  // still sold on its expiry date
      {"2025-02-08", "2025-02-01", 7, {false, true}},
      {"2025-02-09", "2025-02-01", 7, {false, false}},
      {"2025-02-01", "2025-02-01", 0, {false, false}},
      {"2024-03-01", "2024-02-28", 1, {false, false}},  // leap day in between
      {"2024-02-29", "2024-02-28", 1, {false, true}},
      {" 2025-02-03T23:59:59Z ", "2025-02-01", 2, {false, true}},
      {"2025-02-30", "2025-02-01", 7, {false, false}},
      {"soon", "2025-02-01", 7, {false, false}},
      {std::nullopt, "2025-02-01", 7, {false, false}},
      {"2020-01-01", "yesterday", 7, {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expiry.value_or("(none)") + " on " + c.posting);
    EXPECT_EQ(batch_expiry_status(c.expiry, c.posting, c.days), c.expected);
  }
}

// A till whose catalogue has Yoghurt (A) in five batches, Cream (E) with only
// expired stock and Butter (N) without batches; the near-expiry window is 7 days.
class AllocateBatchesTest : public ::testing::Test {
 protected:
  AllocateBatchesTest() : db(testing::open_core_database(dir / "till.db", kNow)) {
    // Box alone is limited to whole numbers, which is why 1.5 Box is refused below while 2.6 Pack
    // is accepted.
    for (const auto& [uom, whole] : {std::pair{"Nos", 0}, {"Box", 1}, {"Pack", 0}})
      db.execute("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES (?1, ?2, 'x')", uom, whole);
    // On 2025-02-01 the usable stock of A is 30 + 20 + 50 = 100, the figure behind the refusals of
    // 101: A-JAN expired the day before and A-OFF is disabled. On 2025-01-31 A-JAN would still add
    // its 40.
    batch("A-JAN", "A", "2025-01-31", "40");
    batch("A-FEB", "A", "2025-02-01", "30");
    batch("A-MAR", "A", "2025-03-01", "20.000");
    batch("A-NONE", "A", std::nullopt, "50");
    batch("A-OFF", "A", "2025-02-15", "100", 1);
    // E-NEW is in date but empty, so E has stock in an expired batch alone. That separates the
    // all-expired message from the "Only 0" message that N gets for having no batches.
    batch("E-OLD", "E", "2025-01-01", "5");
    batch("E-NEW", "E", "2025-06-01", "0");
    near_expiry_days(7);
  }

  void batch(std::string_view no, std::string_view item, Text expiry, std::string_view qty, int disabled = 0) {
    db.execute(
        "INSERT INTO batch (batch_no, item_code, expiry_date, disabled, qty, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 'x')",
        no, item, expiry, disabled, qty);
  }
  // ASSERT_TRUE needs a function returning void, so the constructor goes through this helper. The
  // doubled braces are fmt's escape for literal ones.
  void near_expiry_days(int days) {
    ASSERT_TRUE(put_setting(db, "app_settings",
                            fmt::format(R"({{"receiptWidth":80,"receiptLanguage":"en","autoPrint":false,)"
                                        R"("syncIntervalSeconds":30,"nearExpiryDays":{}}})",
                                        days),
                            kNow));
  }
  static Bootstrap bootstrap(std::optional<int> qty_precision = std::nullopt) {
    const std::string members =
        qty_precision ? fmt::format(R"("settings":{{"qty_precision":{}}})", *qty_precision) : std::string();
    return read_bootstrap_text(testing::profile_text(members)).value();
  }

  // A line of `item` in `uom` ("Box" and "Pack" hold 12), carrying a share
  // from an earlier allocation.
  static PricedLine line(std::string_view item, std::string_view qty, std::string_view uom = "Nos",
                         Text batch_no = std::nullopt, bool tracked = true) {
    static const std::map<std::string, std::string, std::less<>> names = {
        {"A", "Yoghurt"}, {"E", "Cream"}, {"N", "Butter"}};
    PricedLine out;
    out.item.item_code = item;
    out.item.item_name = names.find(item)->second;
    out.uom = uom;
    out.batch_no = std::move(batch_no);
    out.qty = dec(qty);
    out.conversion_factor = dec(uom == "Nos" ? "1" : "12");
    out.batch_tracked = tracked;
    // This leftover share shows what allocation did with the line: a refused line must come back
    // without it, an untracked line must still have it.
    out.batches = {{"OLD", std::nullopt, dec("1"), dec("1"), false}};
    return out;
  }

  // "A-FEB 2/24*, A-MAR 1/12 | note" (qty/stock qty, * near expiry), "! problem",
  // or "untouched ..." for a line without an outcome.
  static std::string describe(const PricedLine& line, const std::map<std::uint32_t, BatchOutcome>& outcomes) {
    std::vector<std::string> shares;
    for (const auto& share : line.batches) {
      shares.push_back(fmt::format("{} {}/{}{}", share.batch_no, share.qty.to_normalized_string(),
                                   share.stock_qty.to_normalized_string(), share.near_expiry ? "*" : ""));
    }
    std::string text = fmt::format("{}", fmt::join(shares, ", "));
    const auto outcome = outcomes.find(line.line_no);
    if (outcome == outcomes.end()) return "untouched " + text;
    if (outcome->second.problem) return text + "! " + *outcome->second.problem;
    return outcome->second.note ? text + " | " + *outcome->second.note : text;
  }

  // Declared before db because members are built in this order and destroyed in reverse: the
  // directory must exist when the database file opens, and the connection closes first at the end.
  testing::TempDir dir;
  Connection db;
};

TEST_F(AllocateBatchesTest, LinesTakeTheirBatchesOrGetAProblem) {
  struct Case {
    std::string name;
    std::vector<PricedLine> lines;
    std::vector<std::string> expected;
    std::string posting = "2025-02-01";
    std::optional<int> qty_precision{};
    int near_days = 7;
  };
  const std::string feb_note = " | Batch A-FEB expires on 2025-02-01";
  // A Pack holds 12, so the 30 pieces of A-FEB make 2.5 packs. With no precision set that is cut
  // to 2 (24 pieces) and the other 0.6 comes from A-MAR as 7.2 pieces; with one decimal the split
  // is 2.5 and 0.1. The lines of one call draw on one pool, so 25 leaves 5 of A-FEB to the next
  // line. A named batch is not topped up from others: the 20 pieces of A-MAR hold 1 Box, so 2 are
  // refused.
  std::vector<Case> cases = {
      {"earliest expiry first, undated last",
       {line("A", "95")},
       {"A-FEB 30/30*, A-MAR 20/20, A-NONE 45/45" + feb_note}},
      {"no note without a near-expiry window",
       {line("A", "95")},
       {"A-FEB 30/30, A-MAR 20/20, A-NONE 45/45"},
       "2025-02-01",
       std::nullopt,
       0},
      {"a batch expiring on the posting date is used",
       {line("A", "45")},
       {"A-JAN 40/40*, A-FEB 5/5* | Batch A-JAN expires on 2025-01-31"},
       "2025-01-31"},
      {"never more than the valid batches hold", {line("A", "101")}, {"! Only 100 in valid batches"}},
      {"a box of 12 from 30 pieces gives 2", {line("A", "3", "Box")}, {"A-FEB 2/24*, A-MAR 1/12" + feb_note}},
      {"without a quantity precision partial shares are whole units",
       {line("A", "2.6", "Pack")},
       {"A-FEB 2/24*, A-MAR 0.6/7.2" + feb_note}},
      {"with one decimal", {line("A", "2.6", "Pack")}, {"A-FEB 2.5/30*, A-MAR 0.1/1.2" + feb_note}, "2025-02-01", 1},
      {"two lines share the pool",
       {line("A", "25"), line("A", "10")},
       {"A-FEB 25/25*" + feb_note, "A-FEB 5/5*, A-MAR 5/5" + feb_note}},
      {"a refused line takes nothing",
       {line("A", "101"), line("A", "100")},
       {"! Only 100 in valid batches", "A-FEB 30/30*, A-MAR 20/20, A-NONE 50/50" + feb_note}},
      {"a named batch serves the whole line", {line("A", "5", "Nos", " A-MAR ")}, {"A-MAR 5/5"}},
      {"a named batch that is short", {line("A", "2", "Box", "A-MAR")}, {"! Only 1 in batch A-MAR"}},
      {"a named batch drawn down by an earlier line",
       {line("A", "15", "Nos", "A-MAR"), line("A", "6", "Nos", "A-MAR"), line("A", "6")},
       {"A-MAR 15/15", "! Only 5 in batch A-MAR", "A-FEB 6/6*" + feb_note}},
      {"a named expired batch", {line("A", "1", "Nos", "A-JAN")}, {"! Batch A-JAN expired on 2025-01-31"}},
      {"a named disabled batch is not available",
       {line("A", "1", "Nos", "A-OFF")},
       {"! Batch A-OFF is not available for Yoghurt"}},
      {"a batch of another item", {line("A", "1", "Nos", "E-OLD")}, {"! Batch E-OLD is not available for Yoghurt"}},
      {"only expired stock left", {line("E", "1")}, {"! All stock of Cream is expired"}},
      {"an item without batches",
       {line("N", "1"), line("N", "1", "Nos", "N-1")},
       {"! Only 0 in valid batches", "! Batch N-1 is not available for Butter"}},
      {"quantity decimals",
       {line("A", "1.005"), line("A", "2.500"), line("A", "1.5", "Box")},
       {"! Quantity must have at most 2 decimals", "A-FEB 2.5/2.5*" + feb_note,
        "! Quantity must have at most 0 decimals"},
       "2025-02-01",
       2},
      {"a blank batch name takes the earliest", {line("A", "1", "Nos", "  ")}, {"A-FEB 1/1*" + feb_note}},
      {"lines not tracked by batch are left alone",
       {line("A", "200", "Nos", std::nullopt, false), line("A", "1")},
       {"untouched OLD 1/1", "A-FEB 1/1*" + feb_note}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases run on one database, so the setting is written anew for each. Batch stock needs no
    // reset: allocation changes the lines and leaves the stored quantities as they were, or later
    // cases would not find the full 30 in A-FEB.
    near_expiry_days(c.near_days);
    for (std::size_t k = 0; k < c.lines.size(); ++k) c.lines[k].line_no = static_cast<std::uint32_t>(k + 1);
    const auto outcomes = allocate_batches(db, bootstrap(c.qty_precision), c.lines, c.posting);
    ASSERT_TRUE(outcomes) << outcomes.error().message;
    std::vector<std::string> got;
    for (const auto& l : c.lines) got.push_back(describe(l, *outcomes));
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(AllocateBatchesTest, StockOfUnsyncedSalesOfTheWarehouseIsNotSoldAgain) {
  const auto sale = [&](std::string_view local_id, std::string_view state, std::string_view batch_no,
                        std::string_view qty, std::string_view factor, Text warehouse) {
    NewSalesInvoice invoice = testing::plain_sale(local_id, local_id);
    invoice.items.resize(1);
    invoice.items[0].item_code = "A";
    invoice.items[0].qty = dec(qty);
    invoice.items[0].conversion_factor = dec(factor);
    invoice.items[0].warehouse = std::move(warehouse);
    invoice.items[0].batch_no = std::string(batch_no);
    Transaction transaction(db, TransactionKind::immediate);
    ASSERT_TRUE(insert_sales_invoice(db, invoice, kNow));
    transaction.commit();
    db.execute("UPDATE sales_invoice SET sync_state = ?2 WHERE local_id = ?1", local_id, state);
  };
  // Sales in state queued, error, blocked or local still hold their stock; refused and synced ones
  // do not, nor do sales from another warehouse. Quantities count in stock units, so A-FEB has 30
  // - 24 - 1 = 5 left, A-MAR 20 - 5 - 5 = 10 and A-NONE its full 50.
  sale("s1", "queued", "A-FEB", "2", "12", std::string(kWarehouse));  // 24 pieces
  sale("s2", "error", "A-FEB", "1", "1", std::nullopt);               // no warehouse: counts everywhere
  sale("s3", "blocked", "A-MAR", "5", "1", std::string(kWarehouse));
  sale("s4", "local", "A-MAR", "5", "1", std::string(kWarehouse));
  sale("s5", "refused", "A-MAR", "10", "1", std::string(kWarehouse));
  sale("s6", "synced", "A-NONE", "50", "1", std::string(kWarehouse));
  sale("s7", "queued", "A-NONE", "50", "1", std::string("Other Stores"));

  // The second line asks for exactly the 65 pieces that remain (5 + 10 + 50). It can be served in
  // full only because the first line, refused for wanting 6 of 5, takes nothing.
  std::vector<PricedLine> lines = {line("A", "6", "Nos", "A-FEB"), line("A", "65")};
  lines[0].line_no = 1;
  lines[1].line_no = 2;
  const auto outcomes = allocate_batches(db, bootstrap(), lines, "2025-02-01");
  ASSERT_TRUE(outcomes) << outcomes.error().message;
  EXPECT_EQ(describe(lines[0], *outcomes), "! Only 5 in batch A-FEB");
  EXPECT_EQ(describe(lines[1], *outcomes), "A-FEB 5/5*, A-MAR 10/10, A-NONE 50/50 | Batch A-FEB expires on 2025-02-01");
  EXPECT_EQ(batch_allocation(lines[1].batches[0]), (BatchAllocation{"A-FEB", "2025-02-01", "5", true}));
}

TEST_F(AllocateBatchesTest, ReadsNothingWithoutBatchTrackedLinesAndPassesDatabaseErrors) {
  // With the table gone any read of it fails, so a successful call proves that untracked lines
  // cause none.
  db.execute("DROP TABLE batch");
  std::vector<PricedLine> lines = {line("A", "1", "Nos", std::nullopt, false)};
  const auto untracked = allocate_batches(db, bootstrap(), lines, "2025-02-01");
  ASSERT_TRUE(untracked) << untracked.error().message;
  EXPECT_TRUE(untracked->empty());
  EXPECT_EQ(describe(lines[0], *untracked), "untouched OLD 1/1");

  lines[0].batch_tracked = true;
  const auto failed = allocate_batches(db, bootstrap(), lines, "2025-02-01");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::database);
  EXPECT_TRUE(failed.error().message.starts_with("database error: ")) << failed.error().message;
}

}  // namespace
}  // namespace pos
