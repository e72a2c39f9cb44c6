/*
 * Pins down the stored JSON form of an order: which texts OrderState::from_json takes, the exact
 * message when it refuses one, and the bytes to_json writes. Most cases start from one full
 * fixture, kFullOrder, which the helpers parse, edit in one record and write back as text before
 * from_json reads it. The round trip is compared as text, because equal states may still differ in
 * how a decimal is written. The last tests cover StoredOrder::from_row, which reads the same JSON
 * together with the sync columns and wraps a read failure in its own error.
 */
#include "restaurant-core/src/engine/state/order_state.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"

namespace restaurant {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The fixture below is laid out on several lines; the stored form has none.
std::string compact(std::string_view text) {
  std::string out;
  bool skipping = false;
  for (const char c : text) {
    if (c == '\n') {
      // Only spaces that follow a line break are dropped, so the one in "Main Hall" stays. A
      // string value in a fixture must therefore not be broken across lines. The \n inside the
      // notes value is a backslash and an n in the raw literal, not a line break, and passes
      // through.
      skipping = true;
    } else if (!(skipping && c == ' ')) {
      skipping = false;
      out += c;
    }
  }
  return out;
}

// Every key of every record given, with modifiers, shares and tickets.
const std::string kFullOrder = compact(R"({"local_id":"ord-1","outlet":"Main Hall","device":"till-1",
  "status":"billed","source":"pos","order_type":"dine_in","order_number":"A-0042","table":"T4","table_seq":2,
  "table_order_label":"B","covers":3,"customer":"CUST-7","customer_name":"Zoë Brûlé","customer_phone":"+15550100",
  "waiter":"ana","notes":"say \"hi\"\\no nuts\n","opened_at":"2026-03-07T09:00:00Z",
  "billed_at":"2026-03-07T09:40:12.5Z","paid_at":"2026-03-07T09:41:00.123Z","closed_at":"2026-03-07T09:42:00.123456Z",
  "void_reason":"none","voided_by":"mgr","merged_into":"ord-0","prepaid":true,"delivery_address":"ADDR-1",
  "delivery_address_text":"1 Long Road","delivery_driver":"DRV-1","delivery_driver_name":"Bo",
  "delivery_status":"delivered","delivery_assigned_at":"2026-03-07T09:10:00Z",
  "out_for_delivery_at":"2026-03-07T09:15:00Z","delivered_at":"2026-03-07T09:30:00Z",
  "returned_at":"2026-03-07T09:31:00Z","source_platform":"web","external_order_id":"X-99","qr_request":"QR-3",
  "invoiced":true,"invoiced_total":"12.50","sales_invoice":"SINV-1","settled_invoices":["SINV-1","SINV-2"],
  "lines":[{"line_id":"l1","item_code":"TEA","item_name":"Mint tea","qty":"2.50","uom":"Cup","rate":"4.000",
  "modifiers":[{"group":"Milk","option":"oat","name":"Oat milk","price_delta":"0.50","item_code":"OAT","qty":"1"},
  {"group":"Sugar","option":"less","name":null,"price_delta":"-0.250","item_code":null,"qty":"0.5"}],
  "notes":"hot","seat":1,"course":"starter","station":"bar","source":"waiter","status":"sent","kot":"kot-1",
  "kot_no":7,"refired":true,"sent_at":"2026-03-07T09:05:00Z","ready_at":"2026-03-07T09:08:00Z",
  "served_at":"2026-03-07T09:09:00Z","void_reason":"spilt","voided_by":"ana","approved_by":"mgr",
  "voided_at":"2026-03-07T09:20:00Z","share_count":3,"share_qtys":["1","0.75","0.75"],
  "paid_shares":{"2":"SINV-2","10":"SINV-10"}},
  {"line_id":"l2","item_code":"BREAD","item_name":null,"qty":"1","uom":null,"rate":"0","modifiers":[],"notes":null,
  "seat":null,"course":null,"station":null,"source":null,"status":"new","kot":null,"kot_no":null,"refired":false,
  "sent_at":null,"ready_at":null,"served_at":null,"void_reason":null,"voided_by":null,"approved_by":null,
  "voided_at":null,"share_count":0,"share_qtys":[],"paid_shares":{}}],
  "removed":["l0"],
  "kots":[{"local_id":"kot-1","station":"bar","line_ids":["l1"],"status":"bumped","rush":true,"refire":false,
  "printed_no":"K-7","printed_at":"2026-03-07T09:05:01Z","print_count":2,"fired_at":"2026-03-07T09:05:00Z",
  "bumped_at":"2026-03-07T09:08:00Z","kot_no":7},
  {"local_id":"kot-2","station":null,"line_ids":[],"status":"new","rush":false,"refire":true,"printed_no":null,
  "printed_at":null,"print_count":0,"fired_at":null,"bumped_at":null,"kot_no":null}]})");

// EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot be used
// in a function that returns one. After a failed parse the caller goes on with a default
// JsonValue.
pos::JsonValue parsed(std::string_view text) {
  auto value = pos::parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : pos::JsonValue();
}

// Where an edit of the fixture applies.
enum class At { order, line, modifier, kot };

// Finds the record by position, so the indexes hold only while the fixture keeps its key order: in
// the order, lines is member 40 and kots member 42 counting from 0, and in a line, modifiers is
// member 6. A key added to the fixture ahead of these must move them. The edit lands in the first
// element of the list: line l1, its Milk modifier, or kot-1.
pos::JsonValue& target(pos::JsonValue& order, At at) {
  switch (at) {
    case At::order: return order;
    case At::line: return order.members()[40].second.items()[0];
    case At::modifier: return order.members()[40].second.items()[0].members()[6].second.items()[0];
    case At::kot: return order.members()[42].second.items()[0];
  }
  return order;
}

// The fixture with one member given the JSON literal (the member is added
// when the record lacks it).
std::string with_member(At at, std::string_view key, std::string_view literal) {
  // The literal is parsed as JSON by itself, so a string value must bring its own quotes: "2" in
  // quotes is a string, a bare 2 is a number.
  pos::JsonValue order = parsed(kFullOrder);
  target(order, at).set(key, parsed(literal));
  return pos::write_json(order);
}

std::string without_member(At at, std::string_view key) {
  pos::JsonValue order = parsed(kFullOrder);
  // Fails the test when the key was not in the record, so a misspelt key in a case table cannot
  // pass as a removed one.
  EXPECT_TRUE(target(order, at).remove(key).has_value()) << key;
  return pos::write_json(order);
}

std::string with_repeat(At at, std::string_view key, std::string_view literal) {
  pos::JsonValue order = parsed(kFullOrder);
  // Appends to the member list directly, because set() would replace the value already there. The
  // text then holds the key twice, the second time at the end of its record.
  target(order, at).members().emplace_back(std::string(key), parsed(literal));
  return pos::write_json(order);
}

TEST(OrderState, FullOrderReadsAndWritesBackByteForByte) {
  const auto state = OrderState::from_json(kFullOrder);
  ASSERT_TRUE(state.has_value()) << state.error().text();
  // Holds only because the fixture lists its keys in the order to_json writes them and gives its
  // decimals as strings. A key added to the written form has to be added to the fixture at the
  // same place.
  EXPECT_EQ(state->to_json(), kFullOrder);

  const auto again = OrderState::from_json(state->to_json());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *state);
  EXPECT_EQ(again->to_json(), kFullOrder);

  // The byte comparison would also hold if values were carried through undecoded, so a few are
  // checked as read: the share key "10" becomes the number 10, and -0.250 keeps its last zero.
  EXPECT_EQ(state->lines[0].paid_shares.at(10), "SINV-10");
  EXPECT_EQ(state->lines[0].modifiers[1].price_delta.to_string(), "-0.250");
  EXPECT_EQ(state->customer_name, "Zoë Brûlé");
  // In the JSON, \\no is an escaped backslash followed by "no", not a line break; only the final
  // \n decodes to one.
  EXPECT_EQ(state->notes, "say \"hi\"\\no nuts\n");
}

TEST(OrderState, EmptyOrderWritesEveryKeyWithNullsAndEmptyLists) {
  OrderState state;
  state.local_id = "ord-9";
  state.status = "draft";
  state.source = "pos";
  state.order_type = "takeaway";
  // The scale of the total is part of the written form: it comes out as "0.00", not "0".
  state.invoiced_total = *pos::Decimal::parse("0.00");
  const std::string expected = compact(R"({"local_id":"ord-9","outlet":null,"device":null,"status":"draft",
    "source":"pos","order_type":"takeaway","order_number":null,"table":null,"table_seq":null,"table_order_label":null,
    "covers":0,"customer":null,"customer_name":null,"customer_phone":null,"waiter":null,"notes":null,"opened_at":null,
    "billed_at":null,"paid_at":null,"closed_at":null,"void_reason":null,"voided_by":null,"merged_into":null,
    "prepaid":false,"delivery_address":null,"delivery_address_text":null,"delivery_driver":null,
    "delivery_driver_name":null,"delivery_status":null,"delivery_assigned_at":null,"out_for_delivery_at":null,
    "delivered_at":null,"returned_at":null,"source_platform":null,"external_order_id":null,"qr_request":null,
    "invoiced":false,"invoiced_total":"0.00","sales_invoice":null,"settled_invoices":[],"lines":[],"removed":[],
    "kots":[]})");
  EXPECT_EQ(state.to_json(), expected);
  const auto read = OrderState::from_json(expected);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(*read, state);
}

// A decimal given as a string keeps its trailing zeros, while a bare 2.50 comes out as 2.5.
// Exponents are folded into plain digits, so 25e-1 gives 2.5 and 1.5e2 gives 150. A negative zero
// loses its sign but not its scale: "-0.0" gives 0.0. The 23-digit integer must come through with
// no digit lost, which a double could not do.
TEST(OrderState, QuantityKeepsTheScaleOfItsText) {
  struct Case {
    std::string_view literal;
    std::string_view written;
  };
  const Case cases[] = {
      {R"("2.50")", "2.50"},
      {"2.5", "2.5"},
      {R"("25e-1")", "2.5"},
      {"2.50", "2.5"},
      {"3", "3"},
      {R"("1.5e2")", "150"},
      {"0.1", "0.1"},
      {"-0", "0"},
      {R"("-0.0")", "0.0"},
      {"25E-1", "2.5"},
      {"12345678901234567890123", "12345678901234567890123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    // A bare number has already been through parse_json and write_json when from_json sees it, so
    // the expected text covers that whole path.
    const auto state = OrderState::from_json(with_member(At::line, "qty", c.literal));
    ASSERT_TRUE(state.has_value()) << state.error().text();
    EXPECT_EQ(state->lines[0].qty.to_string(), c.written);
    // The quantity is written as a JSON string even when it was read from a bare number. The
    // neighbouring item_name and uom keys tie the match to the line, since modifiers have a qty
    // too.
    EXPECT_THAT(state->to_json(),
                HasSubstr(R"("item_name":"Mint tea","qty":")" + std::string(c.written) + R"(","uom")"));
  }
  const auto two_and_a_half = *pos::Decimal::parse("2.5");
  // Decimals compare by value, whatever their scale: 2.50 equals 2.5. An equality check alone
  // would therefore not notice a lost trailing zero.
  for (const std::string_view literal : {R"("2.50")", "2.5", R"("25e-1")"}) {
    EXPECT_EQ(OrderState::from_json(with_member(At::line, "qty", literal))->lines[0].qty, two_and_a_half) << literal;
  }
}

TEST(OrderState, RefusesValuesOfTheWrongKind) {
  struct Case {
    At at;
    std::string_view key;
    std::string_view literal;
    std::string_view message;
  };
  // A wrong JSON kind gives "invalid type", while a number of the right kind but out of range
  // gives "invalid value". The limits are tried one step outside: 9223372036854775808 is 2^63, one
  // above the largest i64, and 4294967296 is 2^32, one above the largest u32. An integer field
  // refuses 2.0 although it is whole. A decimal that does not fit, such as one with 29 places, is
  // refused rather than rounded, and the message quotes it as it stood in the text, with quotes
  // only for a string.
  const Case cases[] = {
      {At::order, "covers", "2.0", "invalid type: floating point `2.0`, expected i64"},
      {At::order, "covers", R"("2")", R"(invalid type: string "2", expected i64)"},
      {At::order, "status", "null", "invalid type: null, expected a string"},
      {At::order, "table_seq", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {At::order, "prepaid", "1", "invalid type: integer `1`, expected a boolean"},
      {At::order, "invoiced_total", "null", "invalid type: null, expected a decimal"},
      {At::order, "settled_invoices", "[1]", "invalid type: integer `1`, expected a string"},
      {At::order, "lines", R"({})", "invalid type: map, expected a sequence"},
      {At::order, "lines", R"([["l1"]])", "invalid type: sequence, expected struct Line"},
      {At::order, "kots", "[5]", "invalid type: integer `5`, expected struct Kot"},
      {At::line, "share_count", "-1", "invalid value: integer `-1`, expected u32"},
      {At::line, "share_count", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {At::line, "seat", "1.5", "invalid type: floating point `1.5`, expected i64"},
      {At::line, "qty", R"("abc")", R"(invalid decimal: "abc")"},
      {At::line, "qty", R"("")", R"(invalid decimal: "")"},
      {At::line, "qty", "true", "invalid type: boolean `true`, expected a decimal"},
      {At::line, "rate", "99999999999999999999999999999", "invalid decimal: 99999999999999999999999999999"},
      {At::line, "rate", R"("0.12345678901234567890123456789")",
       R"(invalid decimal: "0.12345678901234567890123456789")"},
      {At::line, "share_qtys", R"(["1",null])", "invalid type: null, expected a decimal"},
      {At::line, "paid_shares", "[]", "invalid type: sequence, expected a map"},
      {At::line, "paid_shares", R"({"x":"S"})", R"(invalid value: string "x", expected a share number (u32))"},
      {At::line, "paid_shares", R"({"-1":"S"})", R"(invalid value: string "-1", expected a share number (u32))"},
      {At::line, "paid_shares", R"({"":"S"})", R"(invalid value: string "", expected a share number (u32))"},
      {At::line, "paid_shares", R"({"4294967296":"S"})",
       R"(invalid value: string "4294967296", expected a share number (u32))"},
      {At::line, "paid_shares", R"({"1":5})", "invalid type: integer `5`, expected a string"},
      {At::line, "modifiers", R"(["oat"])", R"(invalid type: string "oat", expected struct Modifier)"},
      {At::modifier, "price_delta", "[]", "invalid type: sequence, expected a decimal"},
      {At::kot, "print_count", R"("2")", R"(invalid type: string "2", expected i64)"},
      {At::kot, "rush", "null", "invalid type: null, expected a boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + std::string(c.literal));
    const auto state = OrderState::from_json(with_member(c.at, c.key, c.literal));
    ASSERT_FALSE(state.has_value());
    // Compares message, which has no position in it; text() is the form that adds the line and
    // column.
    EXPECT_EQ(state.error().message, c.message);
  }
}

TEST(OrderState, MissingRequiredKeyIsNamed) {
  struct Case {
    At at;
    std::string_view key;
  };
  // Keys that must be present even when their value is empty, zero or false: an order without
  // lines still needs "lines":[]. Leaving such a key out is a different error from giving it null,
  // which is refused as an invalid type.
  const Case cases[] = {
      {At::order, "local_id"},
      {At::order, "status"},
      {At::order, "source"},
      {At::order, "order_type"},
      {At::order, "covers"},
      {At::order, "prepaid"},
      {At::order, "invoiced"},
      {At::order, "invoiced_total"},
      {At::order, "settled_invoices"},
      {At::order, "lines"},
      {At::order, "removed"},
      {At::order, "kots"},
      {At::line, "line_id"},
      {At::line, "item_code"},
      {At::line, "qty"},
      {At::line, "rate"},
      {At::line, "modifiers"},
      {At::line, "status"},
      {At::line, "refired"},
      {At::line, "share_count"},
      {At::line, "share_qtys"},
      {At::line, "paid_shares"},
      {At::modifier, "group"},
      {At::modifier, "option"},
      {At::modifier, "price_delta"},
      {At::modifier, "qty"},
      {At::kot, "local_id"},
      {At::kot, "line_ids"},
      {At::kot, "status"},
      {At::kot, "rush"},
      {At::kot, "refire"},
      {At::kot, "print_count"},
  };
  for (const Case& c : cases) {
    const auto state = OrderState::from_json(without_member(c.at, c.key));
    ASSERT_FALSE(state.has_value()) << c.key;
    // The message names the key but not its record, so a qty missing from a line and one missing
    // from a modifier read the same.
    EXPECT_EQ(state.error().message, "missing field `" + std::string(c.key) + "`");
  }
}

TEST(OrderState, MissingOptionalKeysReadAsAbsentAndWriteAsNull) {
  struct Case {
    At at;
    std::string_view key;
  };
  const Case cases[] = {
      {At::order, "qr_request"}, {At::order, "table_seq"}, {At::order, "outlet"},   {At::line, "seat"},
      {At::line, "kot_no"},      {At::modifier, "name"},   {At::kot, "printed_no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto state = OrderState::from_json(without_member(c.at, c.key));
    ASSERT_TRUE(state.has_value()) << state.error().text();
    // For an optional key, absent and null mean the same, and the writer puts the null back at the
    // key's usual place. The expected text relies on set() replacing the value where it stands
    // instead of moving the member to the end.
    EXPECT_EQ(state->to_json(), with_member(c.at, c.key, "null"));
  }
}

TEST(OrderState, UnknownKeysAreSkippedAndDropped) {
  for (const At at : {At::order, At::line, At::modifier, At::kot}) {
    // The nested value checks that an unknown key is skipped whole, with its inner list and
    // object. Since the key is not written back, reading an order and saving it again loses it.
    const auto state = OrderState::from_json(with_member(at, "extra", R"({"deep":[1,{"x":null}]})"));
    ASSERT_TRUE(state.has_value()) << state.error().text();
    EXPECT_EQ(state->to_json(), kFullOrder);
  }
}

TEST(OrderState, RepeatedKeys) {
  // A repeated key is refused, the record's own and paid_shares itself included.
  struct Refused {
    At at;
    std::string_view key;
    std::string_view literal;
  };
  // The repeat counts by its presence, not its value: a second kot_no is refused even when it is
  // null, and a second paid_shares even when it is an empty object.
  const Refused refused[] = {
      {At::order, "status", R"("open")"}, {At::order, "kots", "[]"},   {At::line, "paid_shares", "{}"},
      {At::modifier, "qty", R"("1")"},    {At::kot, "kot_no", "null"},
  };
  for (const Refused& r : refused) {
    const auto state = OrderState::from_json(with_repeat(r.at, r.key, r.literal));
    ASSERT_FALSE(state.has_value()) << r.key;
    EXPECT_EQ(state.error().message, "duplicate field `" + std::string(r.key) + "`");
  }

  // Within paid_shares a repeated share is the one repeat taken: the later wins.
  const auto state = OrderState::from_json(with_member(At::line, "paid_shares", R"({"3":"SINV-A","3":"SINV-B"})"));
  ASSERT_TRUE(state.has_value()) << state.error().text();
  EXPECT_THAT(state->to_json(), HasSubstr(R"("paid_shares":{"3":"SINV-B"})"));
}

// Shares are ordered as numbers; as text, "10" would come before "2". Leading zeros do not survive
// either, so 007 is read as share 7 and written as "7".
TEST(OrderState, PaidSharesAreWrittenInNumericOrder) {
  const auto state =
      OrderState::from_json(with_member(At::line, "paid_shares", R"({"10":"SINV-10","2":"SINV-2","007":"SINV-7"})"));
  ASSERT_TRUE(state.has_value()) << state.error().text();
  EXPECT_THAT(state->to_json(), HasSubstr(R"("paid_shares":{"2":"SINV-2","7":"SINV-7","10":"SINV-10"})"));
}

// Whitespace between tokens is accepted on reading and never reaches the written form. The loop
// builds such a text from the fixture by adding a line break, a tab and a space after commas,
// colons and opening brackets, but only outside strings, where a raw line break would not be valid
// JSON.
TEST(OrderState, TextFormRules) {
  std::string spaced;
  bool in_string = false;
  bool escaped = false;
  for (const char c : kFullOrder) {
    spaced += c;
    if (in_string) {
      in_string = escaped || c != '"';
      escaped = !escaped && c == '\\';
    } else if (c == '"') {
      in_string = true;
    } else if (c == ',' || c == ':' || c == '{' || c == '[') {
      spaced += "\n\t ";
    }
  }
  spaced = "  " + spaced + " \r\n";
  const auto read = OrderState::from_json(spaced);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(read->to_json(), kFullOrder);

  // Only whitespace may follow the order; a second JSON value after it makes the whole text
  // unreadable.
  const auto trailing = OrderState::from_json(kFullOrder + "{}");
  ASSERT_FALSE(trailing.has_value());

  const auto array = OrderState::from_json(R"(["ord-1"])");
  ASSERT_FALSE(array.has_value());
  // The column counts from 1 and points at the end of the refused array: ["ord-1"] is 9 characters
  // long, and its closing bracket is the ninth.
  EXPECT_EQ(array.error().text(), "invalid type: sequence, expected struct OrderState at line 1 column 9");
}

TEST(StoredOrder, FromRowMovesTheSyncColumns) {
  // The row is filled by position: the state's JSON, sync_state, sync_error, erp_name, modified.
  // Several neighbours are plain text, so a changed order could still compile, and the checks
  // below tell them apart by value.
  const auto stored =
      StoredOrder::from_row({kFullOrder, "synced", std::nullopt, "POS-ORD-1", "2026-03-07T09:42:00.000Z"});
  ASSERT_TRUE(stored.has_value()) << stored.error().message;
  EXPECT_EQ(stored->state.to_json(), kFullOrder);
  EXPECT_EQ(stored->sync_state, "synced");
  EXPECT_EQ(stored->sync_error, std::nullopt);
  EXPECT_EQ(stored->erp_name, "POS-ORD-1");
  EXPECT_EQ(stored->modified, "2026-03-07T09:42:00.000Z");
}

TEST(StoredOrder, UnreadableStateIsASerializationError) {
  struct Case {
    std::string state_json;
    std::string_view message;
  };
  // The messages stop at "column " because the number after it depends on the fixture's length.
  // For text that breaks off too early only the common prefix is fixed, which leaves the parser's
  // own wording free.
  const Case cases[] = {
      {without_member(At::order, "kots"), "serialization error: missing field `kots` at line 1 column "},
      {with_repeat(At::order, "status", R"("open")"),
       "serialization error: duplicate field `status` at line 1 column "},
      {"{", "serialization error: "},
      {"", "serialization error: "},
  };
  for (const Case& c : cases) {
    const auto stored = StoredOrder::from_row({c.state_json, "failed", "boom", std::nullopt, "m"});
    ASSERT_FALSE(stored.has_value()) << c.state_json;
    // A stored state that cannot be read is reported as an internal error, and the reader's
    // message, position included, is kept behind the prefix.
    EXPECT_EQ(stored.error().code, ErrorCode::internal);
    EXPECT_THAT(stored.error().message, StartsWith(std::string(c.message)));
  }
}

}  // namespace
}  // namespace restaurant
