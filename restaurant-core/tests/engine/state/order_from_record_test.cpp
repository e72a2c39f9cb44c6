/*
 * Checks both directions between an order record, whose amounts are text, and an order state,
 * whose amounts are decimals. The field tests start from the valid record of two_lines(), change a
 * few fields, run it through convert() or converted() and compare the resulting state or error.
 * The round trip tests start from full_state(), turn it into a record with order_record_from_state
 * and expect from_record to give the same state back. Since decimals compare by value, the tests
 * that care about digits compare JSON text instead.
 */
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"

namespace restaurant {
namespace {

using ::testing::HasSubstr;

// A text that does not parse is recorded as a failure, and the caller still gets a default
// decimal, because a helper that returns a value cannot use the ASSERT macros.
pos::Decimal dec(std::string_view text) {
  auto value = pos::Decimal::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(pos::Decimal());
}

OrderLineRecord line_record(std::string id) {
  OrderLineRecord line;
  line.line_id = std::move(id);
  line.item_code = "ITEM";
  line.qty = "1";
  line.rate = "5.00";
  line.status = "new";
  return line;
}

KotRecord kot_record(std::string id) {
  KotRecord kot;
  kot.local_id = std::move(id);
  kot.status = "sent";
  return kot;
}

// A record that converts without error, so that a test's own change is the sole cause of a
// refusal. The modifier sits on the second line, which lets a fault in the first line be shown to
// come before it, and its price_delta and qty keep defaults that parse.
OrderRecord two_lines() {
  OrderRecord record;
  record.name = "ORD-1";
  record.local_id = "ord-1";
  record.status = "open";
  record.source = "pos";
  record.order_type = "dine_in";
  record.lines = {line_record("l1"), line_record("l2")};
  LineModifierRecord modifier;
  modifier.group = "g";
  modifier.option = "o";
  record.lines[1].modifiers.push_back(modifier);
  return record;
}

// No outlet is passed, so the resulting state has none; a test that needs one calls from_record
// itself.
Result<OrderState> convert(const OrderRecord& record) { return OrderState::from_record(record, std::nullopt); }

// For records that must convert. A refusal is recorded with its message, and an empty state is
// returned so that callers can work with a plain value.
OrderState converted(const OrderRecord& record) {
  auto state = convert(record);
  EXPECT_TRUE(state.has_value()) << (state ? "" : state.error().message);
  return state.value_or(OrderState());
}

// Several fields are spoiled at once and the one error that comes back shows which was read first.
// Together the cases fix this order: line by line, with qty, shares and modifiers ahead of the
// rate in a line, price_delta ahead of qty in a modifier, and invoiced_total after the lines.
// Reordering the conversion changes which message a user of a doubly broken record sees.
TEST(OrderFromRecord, FirstBadDecimalInConversionOrderIsReported) {
  struct Case {
    std::string_view name;
    std::function<void(OrderRecord&)> spoil;
    std::string message;
  };
  const auto bad_modifier_qty = [](OrderRecord& r) { r.lines[1].modifiers[0].qty = "x"; };
  const auto bad_rate = [](OrderRecord& r) { r.lines[1].rate = "y"; };
  const auto bad_total = [](OrderRecord& r) { r.invoiced_total = "z"; };
  // The case lambdas capture the three spoilers by reference, which holds because the table and
  // the spoilers live in the same test body.
  const std::vector<Case> cases = {
      {"modifier qty before rate and invoiced_total",
       [&](OrderRecord& r) {
         // Three faults at once, yet only "x" may be reported: modifiers are read before their
         // line's rate, and lines before the total.
         bad_modifier_qty(r);
         bad_rate(r);
         bad_total(r);
       },
       R"(restaurant_order: invalid modifier qty "x")"},
      {"rate before invoiced_total",
       [&](OrderRecord& r) {
         bad_rate(r);
         bad_total(r);
       },
       R"(restaurant_order: invalid rate "y")"},
      {"invoiced_total alone", bad_total, R"(restaurant_order: invalid invoiced_total "z")"},
      {"price_delta before modifier qty",
       [&](OrderRecord& r) {
         r.lines[1].modifiers[0].price_delta = "p";
         bad_modifier_qty(r);
       },
       R"(restaurant_order: invalid price_delta "p")"},
      {"qty before rate",
       [&](OrderRecord& r) {
         r.lines[1].qty = "two";
         bad_rate(r);
       },
       R"(restaurant_order: invalid qty "two")"},
      {"an earlier line first",
       [&](OrderRecord& r) {
         // Within a line the rate comes after the modifiers, but the first line's bad rate still
         // wins over the second line's bad modifier. A conversion that went field by field across
         // the lines would fail here.
         r.lines[0].rate = "first";
         bad_modifier_qty(r);
       },
       R"(restaurant_order: invalid rate "first")"},
      {"share qty before modifiers",
       [&](OrderRecord& r) {
         // The count goes with the share because a count of 0 makes the conversion leave the
         // shares out.
         r.lines[1].share_count = 1;
         r.lines[1].shares = {LineShareRecord{1, "s", std::nullopt}};
         bad_modifier_qty(r);
       },
       R"(restaurant_order: invalid share qty "s")"},
      {"text untrimmed and escaped", [](OrderRecord& r) { r.lines[0].qty = " a\"b\\\n "; },
       R"(restaurant_order: invalid qty " a\"b\\\n ")"},
      {"empty text", [](OrderRecord& r) { r.lines[0].qty = ""; }, R"(restaurant_order: invalid qty "")"},
  };
  for (const Case& c : cases) {
    // A fresh record for each case keeps the faults of one case out of the next.
    OrderRecord record = two_lines();
    c.spoil(record);
    const auto state = convert(record);
    ASSERT_FALSE(state.has_value()) << c.name;
    // A record with an unreadable amount is an internal error, unlike the validation error given
    // when a state's amount is out of range.
    EXPECT_EQ(state.error().code, ErrorCode::internal) << c.name;
    // The message quotes the record's text as it stands: outer spaces are kept, and quotes,
    // backslashes and newlines are escaped, so an empty text shows as "".
    EXPECT_EQ(state.error().message, c.message) << c.name;
  }
}

// White space around a number is dropped, tabs and newlines included, and signs and exponents are
// accepted: "25e-1" is 25 times 0.1, so 2.5.
TEST(OrderFromRecord, DecimalTextsAroundWhiteSpaceAndForms) {
  struct Case {
    std::string text;
    std::string value;
  };
  const std::vector<Case> cases = {
      {" 2 ", "2"}, {"\t2.50\n", "2.50"}, {"-1.5", "-1.5"}, {"25e-1", "2.5"}, {"0.00", "0.00"},
  };
  for (const Case& c : cases) {
    OrderRecord record = two_lines();
    record.lines[0].qty = c.text;
    const OrderState state = converted(record);
    ASSERT_EQ(state.lines.size(), 2U) << c.text;
    // This compares values, so it does not tell 2.50 from 2.5.
    EXPECT_EQ(state.lines[0].qty, dec(c.value)) << c.text;
  }
}

TEST(OrderFromRecord, PositiveOnlySeatTableSeqAndTicketNumber) {
  // One input goes into four fields. The second member is what seat, table_seq and the ticket's
  // own number must become: zero and negative numbers turn into absent, 3 stays 3.
  struct Case {
    std::optional<std::int64_t> in;
    std::optional<std::int64_t> positive;
  };
  const std::vector<Case> cases = {{0, std::nullopt}, {-1, std::nullopt}, {3, 3}, {std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    OrderRecord record = two_lines();
    record.lines[0].seat = c.in;
    record.table_seq = c.in;
    record.lines[0].kot_no = c.in;
    record.kots.push_back(kot_record("k1"));
    // A ticket record's number is a plain integer with no absent form, so absent is written as 0,
    // which the state again holds as absent.
    record.kots[0].kot_no = c.in.value_or(0);
    const OrderState state = converted(record);
    const std::string name = c.in ? std::to_string(*c.in) : "absent";
    EXPECT_EQ(state.lines[0].seat, c.positive) << name;
    EXPECT_EQ(state.table_seq, c.positive) << name;
    EXPECT_EQ(state.kots.at(0).kot_no, c.positive) << name;
    // A line's ticket number is kept as sent, 0 included.
    EXPECT_EQ(state.lines[0].kot_no, c.in) << name;
  }
}

// A negative print count is raised to 0, and a ticket's line_ids are gathered from the lines that
// name it, since the ticket record holds no list of its own.
TEST(OrderFromRecord, TicketPrintCountAndLines) {
  struct Case {
    std::int64_t in;
    std::int64_t out;
  };
  for (const Case& c : std::vector<Case>{{-2, 0}, {0, 0}, {3, 3}}) {
    OrderRecord record = two_lines();
    record.lines.push_back(line_record("l3"));
    record.lines[0].kot = "k1";
    record.lines[2].kot = "k1";
    // A line may name a ticket that is not in the record. The conversion still succeeds and the
    // line appears under neither ticket.
    record.lines[1].kot = "nowhere";
    record.kots = {kot_record("k1"), kot_record("k2")};
    // The record holds flags as integers and the state as booleans; refire is left at its default
    // to show the two are not mixed up.
    record.kots[0].rush = 1;
    record.kots[0].print_count = c.in;
    const OrderState state = converted(record);
    ASSERT_EQ(state.kots.size(), 2U);
    EXPECT_EQ(state.kots[0].print_count, c.out) << c.in;
    // l1 and l3 are on k1 with l2 between them, so the ids follow the order of the record's lines.
    EXPECT_EQ(state.kots[0].line_ids, (std::vector<std::string>{"l1", "l3"}));
    EXPECT_TRUE(state.kots[0].rush);
    EXPECT_FALSE(state.kots[0].refire);
    // A ticket that no line names is kept, with an empty list.
    EXPECT_TRUE(state.kots[1].line_ids.empty());
  }
}

// The state splits a line's shares in two: a list of quantities sorted by share number, and a map
// from share number to the invoice that paid it.
TEST(OrderFromRecord, Shares) {
  struct Case {
    std::string_view name;
    std::uint32_t share_count;
    std::vector<LineShareRecord> shares;
    std::vector<std::string> qtys;
    std::map<std::uint32_t, std::string> paid;
  };
  // The case with equal numbers needs a stable sort: shares 2, 1, 2 with quantities 0.25, 1, 0.75
  // become 1, 0.25, 0.75. The map has one place for share 2, so X is written first and Y replaces
  // it.
  const std::vector<Case> cases = {
      {"count 0 ignores shares", 0, {{1, "1", "A"}, {2, "1", "B"}}, {}, {}},
      {"sorted by number", 2, {{2, "0.5", "B"}, {1, "1.5", std::nullopt}}, {"1.5", "0.5"}, {{2, "B"}}},
      {"equal numbers keep record order, later paid wins",
       3,
       {{2, "0.25", "X"}, {1, "1", std::nullopt}, {2, "0.75", "Y"}},
       {"1", "0.25", "0.75"},
       {{2, "Y"}}},
      {"count without shares", 2, {}, {}, {}},
  };
  for (const Case& c : cases) {
    OrderRecord record = two_lines();
    record.lines[0].share_count = c.share_count;
    record.lines[0].shares = c.shares;
    const OrderState state = converted(record);
    std::vector<std::string> qtys;
    for (const pos::Decimal& qty : state.lines[0].share_qtys) qtys.push_back(qty.to_string());
    EXPECT_EQ(qtys, c.qtys) << c.name;
    EXPECT_EQ(state.lines[0].paid_shares, c.paid) << c.name;
    // The count is copied as it is, not taken from the list: a count of 2 with no shares stays 2.
    EXPECT_EQ(state.lines[0].share_count, c.share_count) << c.name;
  }
}

// The state's invoiced flag is derived, not stored in the record. A total above zero sets it, as
// 0.01 does, and so does a sales invoice with a total of 0; a total of -3 alone does not.
TEST(OrderFromRecord, Invoiced) {
  struct Case {
    std::string total;
    std::optional<std::string> sales_invoice;
    bool invoiced;
  };
  const std::vector<Case> cases = {
      {"0.00", std::nullopt, false},
      {"0.01", std::nullopt, true},
      {"-3", std::nullopt, false},
      {"0", "SINV-1", true},
  };
  for (const Case& c : cases) {
    OrderRecord record = two_lines();
    record.invoiced_total = c.total;
    record.sales_invoice = c.sales_invoice;
    const OrderState state = converted(record);
    EXPECT_EQ(state.invoiced, c.invoiced) << c.total;
    EXPECT_EQ(state.invoiced_total, dec(c.total)) << c.total;
    // Even a record with a sales invoice leaves this list empty.
    EXPECT_TRUE(state.settled_invoices.empty());
  }
}

TEST(OrderFromRecord, DeliveryAndOutlet) {
  OrderRecord record = two_lines();
  // A negative cover count passes through unchanged, unlike the seat and the table sequence, which
  // become absent.
  record.covers = -2;
  const OrderState bare = converted(record);
  const std::vector<std::optional<std::string>> delivery_fields = {
      bare.delivery_address,     bare.delivery_address_text, bare.delivery_driver,
      bare.delivery_driver_name, bare.delivery_status,       bare.delivery_assigned_at,
      bare.out_for_delivery_at,  bare.delivered_at,          bare.returned_at};
  for (const auto& field : delivery_fields) EXPECT_EQ(field, std::nullopt);
  EXPECT_EQ(bare.outlet, std::nullopt);
  EXPECT_EQ(bare.covers, -2);

  // The optional must be filled before its members are set. Fields left unset in the new delivery,
  // such as its status, must stay absent in the state.
  record.delivery.emplace();
  record.delivery->address = "ADDR-1";
  record.delivery->driver = "drv";
  record.delivery->returned_at = "2026-01-01T10:00:00.000Z";
  const auto state = OrderState::from_record(record, std::string("Main"));
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->outlet, "Main");
  EXPECT_EQ(state->delivery_address, "ADDR-1");
  EXPECT_EQ(state->delivery_driver, "drv");
  EXPECT_EQ(state->returned_at, "2026-01-01T10:00:00.000Z");
  EXPECT_EQ(state->delivery_status, std::nullopt);
}

// A state whose amounts are at the record's precision and whose line ticket
// numbers agree with their tickets.
OrderState full_state() {
  OrderState state;
  state.local_id = "ord-9";
  state.outlet = "Main";
  state.device = "till-1";
  state.status = "billed";
  state.source = "pos";
  // The type has to be "delivery": for other types order_record_from_state drops the delivery
  // fields set below, and the round trip would lose them.
  state.order_type = "delivery";
  state.order_number = "T-9";
  state.table = "T4";
  state.table_seq = 2;
  state.table_order_label = "T4-B";
  state.covers = 3;
  state.customer = "CUST-1";
  state.customer_name = "A. Person";
  state.customer_phone = "+100";
  state.waiter = "w1";
  state.notes = "no onions";
  state.opened_at = "2026-01-01T09:00:00.000Z";
  state.billed_at = "2026-01-01T09:30:00.000Z";
  state.void_reason = "none";
  state.merged_into = "ord-8";
  state.prepaid = true;
  state.delivery_address = "ADDR-1";
  state.delivery_address_text = "1 Road";
  state.delivery_driver = "drv";
  state.delivery_driver_name = "Driver";
  state.delivery_status = "assigned";
  state.delivery_assigned_at = "2026-01-01T09:10:00.000Z";
  state.source_platform = "web";
  state.external_order_id = "EXT-1";
  state.qr_request = "qr-1";
  // The flag must agree with the total and the invoice below, because from_record works it out
  // from them.
  state.invoiced = true;
  state.invoiced_total = dec("12.50");
  state.sales_invoice = "SINV-9";
  state.removed = {"gone-1", "gone-2"};

  Line first;
  first.line_id = "l1";
  first.item_code = "PIZZA";
  first.item_name = "Pizza";
  first.qty = dec("2.5");
  first.uom = "Nos";
  first.rate = dec("4.00");
  first.modifiers = {Modifier{"size", "large", "Large", dec("1.5"), "SZ-L", dec("2")},
                     Modifier{"extra", "cheese", std::nullopt, dec("-0.25"), std::nullopt, dec("1")}};
  first.notes = "hot";
  first.seat = 1;
  first.course = "main";
  first.station = "oven";
  first.source = "pos";
  first.status = "sent";
  first.kot = "k1";
  // This equals the number of ticket k1. When the record is built, a ticket's number replaces that
  // of its lines, so a different number here would not come back.
  first.kot_no = 7;
  first.refired = true;
  first.sent_at = "2026-01-01T09:05:00.000Z";
  first.share_count = 2;
  first.share_qtys = {dec("1.5"), dec("1")};
  // Keys are share numbers counted from 1, so 2 is the second quantity above.
  first.paid_shares = {{2, "SINV-8"}};

  Line second;
  second.line_id = "l2";
  second.item_code = "TEA";
  second.qty = dec("1");
  second.rate = dec("0.00");
  second.status = "void";
  second.void_reason = "spilt";
  second.voided_by = "mgr";
  second.approved_by = "mgr";
  second.voided_at = "2026-01-01T09:20:00.000Z";
  state.lines = {first, second};

  Kot kot;
  kot.local_id = "k1";
  kot.station = "oven";
  // Rebuilt from the lines that name k1, so it must list exactly those, in line order.
  kot.line_ids = {"l1"};
  kot.status = "sent";
  kot.refire = true;
  kot.printed_no = "K-7";
  kot.printed_at = "2026-01-01T09:06:00.000Z";
  kot.print_count = 2;
  kot.fired_at = "2026-01-01T09:05:00.000Z";
  kot.kot_no = 7;
  // A ticket with no number and no lines: its number is written as 0 and read back as absent.
  Kot empty;
  empty.local_id = "k2";
  empty.status = "new";
  state.kots = {kot, empty};
  return state;
}

TEST(OrderFromRecord, RecordOfAStateTurnsBackIntoIt) {
  const OrderState state = full_state();
  // With two places, the total 12.50 and the rates 4.00 and 0.00 are written without rounding,
  // which the equality below depends on.
  const OrderRecord record = order_record_from_state(state, std::string("ORD-9"), "2026-01-01", 2).value();
  const auto back = OrderState::from_record(record, state.outlet);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, state);
  // The text is the stricter check: it would show 4 in place of 4.00, which equality by value lets
  // pass.
  EXPECT_EQ(back->to_json(), state.to_json());

  // Through the record's text as well.
  const auto value = pos::parse_json(record.serialize());
  ASSERT_TRUE(value.has_value());
  const auto read = OrderRecord::deserialize(*value);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  const auto again = OrderState::from_record(*read, state.outlet);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->to_json(), state.to_json());
}

// Every decimal of the state written as `value`: the total and the rate in
// their money form, the quantities and the modifier's price in their plain one.
TEST(OrderFromRecord, AStateHeldInRecordFormsIsTheTextItsRecordGivesBack) {
  // The money form has exactly `precision` places and the plain form has no trailing zeros. So
  // "5.0000" at 3 gives "5.000" and "5", and at precision 0 the money form of 7 has no point. The
  // values fit their precision, so nothing has to be rounded.
  const struct {
    std::string_view value;
    std::uint32_t precision;
    std::string money;
    std::string plain;
  } cases[] = {
      {"0", 3, "0.000", "0"},           {"5", 3, "5.000", "5"},     {"5.00", 2, "5.00", "5"},
      {"12.5", 2, "12.50", "12.5"},     {"2.50", 2, "2.50", "2.5"}, {"5.0000", 3, "5.000", "5"},
      {"-0.250", 3, "-0.250", "-0.25"}, {"7", 0, "7", "7"},         {"0.125", 3, "0.125", "0.125"},
  };
  for (const auto& c : cases) {
    OrderState state = full_state();
    state.invoiced_total = dec(c.value);
    Line& line = state.lines.at(0);
    line.qty = dec(c.value);
    line.rate = dec(c.value);
    line.modifiers.at(0).price_delta = dec(c.value);
    line.modifiers.at(0).qty = dec(c.value);
    line.share_qtys = {dec(c.value), dec(c.value)};
    // Copied first, because hold_in_record_forms changes the state in place.
    const OrderState given = state;
    hold_in_record_forms(state, c.precision);
    EXPECT_EQ(state, given) << c.value;  // by value: nothing rounded
    const std::string text = state.to_json();
    EXPECT_THAT(text, HasSubstr(fmt::format(R"("invoiced_total":"{}")", c.money))) << c.value;
    // The pattern spans three neighbouring keys, so it also fixes their order in the JSON.
    EXPECT_THAT(text, HasSubstr(fmt::format(R"("qty":"{0}","uom":"Nos","rate":"{1}")", c.plain, c.money))) << c.value;
    EXPECT_THAT(text, HasSubstr(fmt::format(R"("price_delta":"{0}","item_code":"SZ-L","qty":"{0}")", c.plain)))
        << c.value;
    EXPECT_THAT(text, HasSubstr(fmt::format(R"("share_qtys":["{0}","{0}"])", c.plain))) << c.value;

    // The copy a terminal keeps of this order, read from its record, is the
    // same text.
    const OrderRecord record = order_record_from_state(state, std::nullopt, "", c.precision).value();
    const auto copy = OrderState::from_record(record, state.outlet);
    ASSERT_TRUE(copy.has_value()) << copy.error().message;
    EXPECT_EQ(copy->to_json(), text) << c.value;
  }
}

// A rate finer than the currency keeps its places: the state never rounds.
TEST(OrderFromRecord, ARateFinerThanTheCurrencyIsHeldExactly) {
  OrderState state = full_state();
  state.lines.at(0).rate = dec("1.23450");
  hold_in_record_forms(state, 2);
  // Compared as text, since equality by value would not show that the last zero of 1.23450 was
  // dropped while the four other places stayed.
  EXPECT_EQ(state.lines.at(0).rate.to_string(), "1.2345");
}

}  // namespace
}  // namespace restaurant
