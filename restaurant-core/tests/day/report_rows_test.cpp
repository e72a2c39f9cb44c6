/*
 * Exercises the parts a report is built from: exact sums of money, the lookup from invoice id to
 * place in the report, and the readers of linked orders and child rows. The read tests write
 * invoices into a test database, list the shift's ids in report order and build InvoicePlaces from
 * them. The readers then run with the same selection, and their results are looked up by place.
 * List and selection therefore have to name the same invoices in the same order.
 */
#include "restaurant-core/src/day/report_rows.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "restaurant-core/tests/support/report_invoices.hpp"

namespace restaurant {
namespace {

// Each pair holds an amount in minor units and its number of decimal places: 1.005, 2.50, -7 and
// 0.000001 make -3.494999. Twice the largest 64-bit integer plus 3, at two places, makes
// 184467440737095516.17, so a 64-bit running total would overflow. A sum may also leave that range
// and come back. Trailing zeros are dropped, so 10.00 less 10.00 reads "0".
TEST(MinorSum, AddsEveryPrecisionExactlyWhateverTheCountOrSizeOfTheAmounts) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    const char* name;
    std::vector<std::pair<std::int64_t, std::uint32_t>> amounts;
    std::optional<std::string> total;  // none: refused as past what a sum can hold
  } cases[] = {
      {"nothing", {}, "0"},
      {"mixed precisions", {{1005, 3}, {250, 2}, {-7, 0}, {1, 6}}, "-3.494999"},
      {"a sale and its return", {{1000, 2}, {-1000, 2}}, "0"},
      {"past the integer range", {{kMax, 2}, {kMax, 2}, {3, 2}}, "184467440737095516.17"},
      {"below it", {{-kMax, 0}, {-kMax, 0}, {-2, 0}}, "-18446744073709551616"},
      {"past it and back", {{kMax, 3}, {kMax, 3}, {-kMax, 3}, {-kMax, 3}, {5, 3}}, "0.005"},
      {"the least integer", {{kMin, 0}, {kMin, 0}}, "-18446744073709551616"},
      {"past the integer range at two precisions",
       {{kMax, 0}, {kMax, 0}, {kMax, 6}, {kMax, 6}},
       "18446762520453625323.551614"},
      {"a precision past six", {{125, 8}, {1, 2}}, "0.01000125"},
      {"a precision past 28 places", {{1, 29}}, std::nullopt},
  };
  for (const auto& c : cases) {
    MinorSum sum;
    for (const auto& [minor, precision] : c.amounts) sum.add(minor, precision);
    const auto value = sum.value();
    // The refusal is read from value(), after the adding is done; a refused sum has no number to
    // compare, hence the continue.
    if (!c.total) {
      EXPECT_FALSE(value) << c.name;
      continue;
    }
    ASSERT_TRUE(value) << c.name << ": " << value.error().message;
    EXPECT_EQ(value->to_normalized_string(), *c.total) << c.name;
  }
}

TEST(InvoicePlaces, FindsEachInvoicesPlaceWhateverOrderItsRowsComeIn) {
  // A place is an index into this list, so "c" is 0 and "a" is 1, while first_id and last_id go by
  // the order of the ids as text.
  const std::vector<std::string_view> ids = {"c", "a", "b", "d"};  // report order
  const InvoicePlaces places(ids);
  EXPECT_EQ(places.first_id(), "a");
  EXPECT_EQ(places.last_id(), "d");
  InvoicePlaces::Cursor cursor(places);
  // The ids first climb, then fall back from "d" to "a", so a cursor has to find ids behind it
  // too. "bb" lies between two known ids, "z" after the last and "" before the first; a miss must
  // not spoil the lookup that follows it.
  const std::pair<std::string_view, std::optional<std::size_t>> lookups[] = {
      {"a", 1}, {"b", 2}, {"bb", std::nullopt}, {"c", 0},           {"d", 3},
      {"a", 1}, {"d", 3}, {"z", std::nullopt},  {"", std::nullopt},
  };
  for (const auto& [id, place] : lookups) {
    EXPECT_EQ(cursor.find(id), place) << id;
    EXPECT_EQ(places.find(id), place) << id;
  }
  EXPECT_EQ(places.size(), 4U);
}

// The ?1 is filled by the "S1" passed last to each reader. Filter and order match the query in
// shift_invoices; if they drifted apart, rows would be sought for other invoices than the places
// know.
constexpr InvoiceSelection kShift{.where = "WHERE i.shift_local_id = ?1 AND i.sync_state != 'refused'",
                                  .order = "i.rowid"};

// Inside this namespace a plain testing means restaurant::testing, so the GoogleTest base needs
// its leading colons.
class ReportRowReads : public ::testing::Test, protected testing::ReportInvoices {
 protected:
  // The shift's invoices in the order they were written, as a report reads them.
  std::vector<std::string> shift_invoices(const char* shift = "S1") {
    std::vector<std::string> ids;
    for (auto& [id] : db_.query<std::string>(
             "SELECT local_id FROM sales_invoice WHERE shift_local_id = ?1 AND sync_state != 'refused' ORDER BY rowid",
             shift)) {
      ids.push_back(std::move(id));
    }
    return ids;
  }
};

// A return without an order link of its own takes its sale's order, whether
// that sale is among the report's bills or not (another shift, refused).
TEST_F(ReportRowReads, EachBillHasItsOwnOrderOrForALinklessReturnItsSales) {
  order("O-SALE", "dine_in", std::nullopt);
  order("O-OLD", "delivery", "Talabat");
  order("O-REFUSED", "takeaway", std::nullopt);
  order("O-OWN", "delivery", "Careem");
  // This sale is in shift S0, so it has no place in the report and its order must be found through
  // the returns against it.
  invoice({.local_id = "I1-OLD", .shift = "S0"});
  link("I1-OLD", "O-OLD");
  invoice({.local_id = "I2-REFUSED", .sync_state = "refused"});
  link("I2-REFUSED", "O-REFUSED");
  invoice({.local_id = "I3-SALE"});
  link("I3-SALE", "O-SALE");
  invoice({.local_id = "I4-UNLINKED"});
  invoice({.local_id = "I5-GONE"});
  // No order O-MISSING is written, so this link leads nowhere and the bill ends up without an
  // order.
  link("I5-GONE", "O-MISSING");

  const struct {
    const char* id;
    std::optional<std::string> against;
    std::optional<std::string> order;
  } cases[] = {
      {"I6-RETURN-IN", "I3-SALE", "O-SALE"},
      {"I7-RETURN-OLD", "I1-OLD", "O-OLD"},
      {"I8-RETURN-OLD-AGAIN", "I1-OLD", "O-OLD"},
      {"I9-RETURN-REFUSED", "I2-REFUSED", "O-REFUSED"},
      {"IA-RETURN-UNLINKED", "I4-UNLINKED", std::nullopt},
      {"IB-RETURN-UNKNOWN", "NO-SUCH-SALE", std::nullopt},
      {"IC-RETURN-OWN", "I3-SALE", "O-OWN"},
  };
  for (const auto& c : cases) invoice({.local_id = c.id, .is_return = true, .against = c.against});
  // This return has both a link of its own and a sale with an order; its own O-OWN wins over the
  // sale's O-SALE.
  link("IC-RETURN-OWN", "O-OWN");

  const std::vector<std::string> invoices = shift_invoices();
  // These are views into the strings of invoices, which must stay alive and unchanged while the
  // views are used.
  std::vector<std::string_view> ids(invoices.begin(), invoices.end());
  std::vector<std::optional<std::string>> sales;
  // Walking the ids in report order makes sales[n] belong to the invoice at place n, which is how
  // the callback below reads it.
  for (const std::string& id : invoices) {
    auto against = db_.query_row<std::optional<std::string>>(
        "SELECT return_against_local_id FROM sales_invoice WHERE local_id = ?1", id);
    sales.push_back(std::get<0>(*against));
  }
  const InvoicePlaces places(ids);
  const auto read = read_linked_orders(
      db_, kShift, places, [&](std::size_t place) -> const std::optional<std::string>& { return sales[place]; }, "S1");
  ASSERT_TRUE(read) << read.error().message;
  // Looks up the place first, then the order stored at that place; value() throws for an id
  // outside the report.
  const auto order_of = [&](std::string_view id) -> std::optional<std::string> {
    const auto& order = read->orders.at(places.find(id).value());
    return order ? std::optional<std::string>(order->local_id) : std::nullopt;
  };
  for (const auto& c : cases) EXPECT_EQ(order_of(c.id), c.order) << c.id;
  EXPECT_EQ(order_of("I3-SALE"), "O-SALE");
  EXPECT_EQ(order_of("I4-UNLINKED"), std::nullopt);
  EXPECT_EQ(order_of("I5-GONE"), std::nullopt);
  EXPECT_EQ(read->orders.at(places.find("I7-RETURN-OLD").value())->source_platform, "Talabat");
}

// The rows of the report's invoices are read in one pass over the range of
// their ids; a range crowded with other invoices' rows gives way to the
// shift's own invoices part way. Either way each invoice gets exactly its rows
// in their order.
TEST_F(ReportRowReads, EveryInvoiceGetsItsOwnRowsHoweverManyOtherInvoicesShareTheirRange) {
  for (const std::size_t others : {std::size_t{0}, std::size_t{30}, std::size_t{1500}}) {
    db_.execute("DELETE FROM sales_invoice");
    db_.execute("DELETE FROM sales_invoice_payment");
    pos::Transaction transaction(db_, pos::TransactionKind::immediate);
    // The places follow writing order: A 0, M 1, Z2 2, Z1 3. Z2 gets no payments, so its span must
    // be empty.
    const std::vector<std::string> mine = {"A", "M", "Z2", "Z1"};  // Z2 written first
    for (const std::string& id : mine) invoice({.local_id = id});
    for (std::size_t n = 0; n < others; ++n) {
      // These ids sort between A and M, inside the id range of the shift's own invoices, but
      // belong to shift S2.
      const std::string id = fmt::format("B{:05}", n);
      invoice({.local_id = id, .shift = "S2"});
      payment(id, 0, "Card", 1);
    }
    // N also sorts inside the range, and its refused state keeps it out of the report, so its
    // payment must not appear.
    invoice({.local_id = "N", .sync_state = "refused"});
    payment("N", 0, "Card", 1);
    // Rows are written out of idx order here and for Z1, so the expected order can come only from
    // sorting by idx.
    payment("A", 1, "Card", 200);
    payment("A", 0, "Cash", 100);
    payment("M", 0, "Cash", 300);
    payment("Z1", 0, "Cash", 500);
    payment("Z1", 2, "Card", 700);
    payment("Z1", 1, "Cash", 600);
    transaction.commit();

    const std::vector<std::string> invoices = shift_invoices();
    const std::vector<std::string_view> ids(invoices.begin(), invoices.end());
    const InvoicePlaces places(ids);
    // In the callback the first listed column has index 1 and the second index 2.
    const auto rows = read_invoice_rows<std::pair<std::string, std::int64_t>>(
        db_,
        {.columns = "r.mode_of_payment, r.amount_minor",
         .table = "sales_invoice_payment",
         .joined = "",
         .row_order = "idx"},
        kShift, places,
        [](const pos::Row& row) { return std::pair(row.get<std::string>(1), row.get<std::int64_t>(2)); }, "S1");
    ASSERT_TRUE(rows) << rows.error().message;
    const auto of = [&](std::string_view id) {
      const auto span = rows->of(places.find(id).value());
      return std::vector<std::pair<std::string, std::int64_t>>(span.begin(), span.end());
    };
    using Rows = std::vector<std::pair<std::string, std::int64_t>>;
    EXPECT_EQ(of("A"), (Rows{{"Cash", 100}, {"Card", 200}})) << others;
    EXPECT_EQ(of("M"), (Rows{{"Cash", 300}})) << others;
    EXPECT_EQ(of("Z1"), (Rows{{"Cash", 500}, {"Cash", 600}, {"Card", 700}})) << others;
    EXPECT_EQ(of("Z2"), Rows{}) << others;
    // Two rows of A, one of M and three of Z1 make six; a row of N or of a B invoice would raise
    // the count.
    EXPECT_EQ(rows->rows.size(), 6U) << others;
  }
}

}  // namespace
}  // namespace restaurant
