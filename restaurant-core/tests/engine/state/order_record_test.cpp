/*
 * Pins how an order record is read from JSON, written as JSON and built from an order state. The
 * reading tests feed small texts from order_with() through parsed() and compare either the record
 * or the exact error message. The writing tests take full_record() and check its two forms:
 * serialize() keeps the declaration order of the keys, while to_value() and
 * append_order_record_in_key_order() use byte order. The last group builds small states with
 * state_of() and state_line() and checks the amounts, shares, delivery and ticket numbers that
 * order_record_from_state derives.
 */
#include "restaurant-core/src/engine/state/order_record.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"

namespace restaurant {
namespace {

using pos::JsonValue;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A literal that is not valid JSON is reported here with its text, and a default value is returned
// so that the calling expression can go on.
JsonValue parsed(std::string_view text) {
  auto value = pos::parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : JsonValue();
}

pos::Decimal dec(std::string_view text) {
  auto value = pos::Decimal::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(pos::Decimal());
}

// The message of a read that must fail, or "read" when it does not.
std::string refusal(std::string_view text) {
  // The text is parsed first and the reader gets a finished value, so the message holds no line or
  // column.
  auto read = OrderRecord::deserialize(parsed(text));
  return read ? std::string("read") : read.error().message;
}

// The five keys without which an order is refused, left without braces so that order_with() can
// add more after them.
constexpr std::string_view kRequired =
    R"("name":"ORD-1","local_id":"ord-1","status":"open","source":"pos","order_type":"dine_in")";

// Adding "covers":2, for example, gives {"name":"ORD-1",...,"order_type":"dine_in","covers":2}.
// The comma is written only when there is something to add, or the text would not be valid JSON. A
// key that is already among the required ones ends up in the object twice, which the duplicate
// field case makes use of.
std::string order_with(std::string_view extra) {
  std::string text = "{";
  text += kRequired;
  if (!extra.empty()) {
    text += ',';
    text += extra;
  }
  return text + "}";
}

// Every key set, with a delivery, modifiers, shares and two tickets.
OrderRecord full_record() {
  OrderRecord r;
  r.name = "ORD-0042";
  r.local_id = "ord-1";
  r.status = "billed";
  r.source = "pos";
  r.order_type = "delivery";
  r.order_number = "A-0042";
  r.table = "T4";
  r.covers = 3;
  r.table_seq = 2;
  r.table_order_label = "B";
  r.customer = "CUST-7";
  r.customer_name = "Zoë Brûlé";
  r.customer_phone = "+15550100";
  r.waiter = "ana";
  r.notes = "say \"hi\"\\no nuts\n";
  // Holds a quote, a backslash and a newline, the characters the writer has to escape.
  r.opened_at = "2026-03-07T09:00:00.000Z";
  r.billed_at = "2026-03-07T09:40:12.500Z";
  r.paid_at = "2026-03-07T09:41:00.123Z";
  r.closed_at = "2026-03-07T09:42:00.123Z";
  r.subtotal = "13.75";
  r.invoiced_total = "12.50";
  r.sales_invoice = "SINV-1";
  r.merged_into = "ord-0";
  r.device = "till-1";
  r.prepaid = 1;
  r.source_platform = "web";
  r.external_order_id = "X-99";
  r.qr_request = "QR-3";
  r.void_reason = "none";
  r.voided_by = "mgr";
  r.removed_line_ids = {"l0", "l9"};
  // The values are matched to the fields by position, and most are strings, so a field added in
  // the middle of the type would shift the later ones without a compile error.
  r.delivery = DeliveryRecord{"ADDR-1",
                              "1 Long Road",
                              "DRV-1",
                              "Bo",
                              "delivered",
                              "2026-03-07T09:10:00.000Z",
                              "2026-03-07T09:15:00.000Z",
                              "2026-03-07T09:30:00.000Z",
                              "2026-03-07T09:31:00.000Z"};
  OrderLineRecord line;
  line.line_id = "l1";
  line.item_code = "TEA";
  line.item_name = "Mint tea";
  line.qty = "2.5";
  line.uom = "Cup";
  line.rate = "4.00";
  // Amounts are plain text in a record. Reading and writing pass this one and the subtotal through
  // as given and do not work them out from qty and rate.
  line.amount = "11.25";
  line.modifiers = {{"Milk", "oat", "Oat milk", "0.5", "OAT", "1"},
                    {"Sugar", "less", std::nullopt, "-0.25", {}, "0.5"}};
  line.notes = "hot";
  line.seat = 1;
  line.course = "starter";
  line.station = "bar";
  line.status = "sent";
  line.kot = "kot-1";
  line.kot_no = 7;
  line.refired = 1;
  line.sent_at = "2026-03-07T09:05:00.000Z";
  line.ready_at = "2026-03-07T09:08:00.000Z";
  line.served_at = "2026-03-07T09:09:00.000Z";
  line.voided_at = "2026-03-07T09:20:00.000Z";
  line.void_reason = "spilt";
  line.voided_by = "ana";
  line.approved_by = "mgr";
  line.source = "waiter";
  line.share_count = 2;
  line.shares = {{1, "1.5", std::nullopt}, {2, "1", "SINV-2"}};
  r.lines.push_back(line);
  // A second line with its optional keys unset, so that the round trips also cover nulls inside a
  // line.
  OrderLineRecord bread;
  bread.line_id = "l2";
  bread.item_code = "BREAD";
  bread.qty = "1";
  bread.rate = "2.50";
  bread.amount = "2.50";
  bread.status = "new";
  r.lines.push_back(bread);
  // The first ticket has its fields filled and the second has only what it needs. Its number 0
  // stands for a ticket without a number.
  r.kots = {KotRecord{"kot-1", "bar", 7, "K-7", "bumped", 1, 0, "2026-03-07T09:05:00.000Z", "2026-03-07T09:08:00.000Z",
                      "2026-03-07T09:05:01.000Z", 2},
            KotRecord{"kot-2", std::nullopt, 0, std::nullopt, "new", 0, 1, {}, {}, {}, 0}};
  r.modified = "2026-03-07 09:42:00.123456";
  return r;
}

// ---- Reading ----

TEST(OrderRecordReader, OnlyTheRequiredKeysTakeTheDefaults) {
  auto read = OrderRecord::deserialize(parsed(order_with("")));
  ASSERT_TRUE(read.has_value()) << read.error().text();
  // Comparing with a record built in code shows that the reader's defaults and the type's own
  // initial values agree. The checks after it pin the values themselves, which would otherwise be
  // free to change together.
  OrderRecord expected;
  expected.name = "ORD-1";
  expected.local_id = "ord-1";
  expected.status = "open";
  expected.source = "pos";
  expected.order_type = "dine_in";
  EXPECT_EQ(*read, expected);
  EXPECT_EQ(read->covers, 0);
  EXPECT_EQ(read->prepaid, 0);
  EXPECT_EQ(read->subtotal, "0");
  EXPECT_EQ(read->invoiced_total, "0");
  EXPECT_EQ(read->modified, "");
  EXPECT_FALSE(read->delivery.has_value());
  EXPECT_TRUE(read->removed_line_ids.empty());
}

// The messages are compared whole, so their wording is part of what is fixed. With several keys
// missing, the first in declaration order is named: an object with only name and local_id reports
// `status`, although `order_type` sorts earlier. Numbers are not taken from strings, booleans or
// fractions, and amounts are not taken from JSON numbers. A null is refused for an integer that
// has a default but is not optional, such as covers or refired.
TEST(OrderRecordReader, Refusals) {
  // Where a record is given as an array, the length in the message is the index, from 0, of the
  // first missing value that cannot be left out. ["l1","A",null,"1"] has four values; uom at index
  // 4 may be left out, but rate at index 5 may not, so the message says 5 and not 4.
  const struct {
    // The share cases try both ends of the unsigned 32-bit range: -1 lies just below it, and
    // 4294967296 is 2 to the power 32, one above the largest value it can hold.
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"name":"n","local_id":"l","status":"s","source":"p"})", "missing field `order_type`"},
      {R"({"local_id":"l","status":"s","source":"p","order_type":"t"})", "missing field `name`"},
      {R"({"name":"n","local_id":"l"})", "missing field `status`"},
      {order_with(R"("status":"paid")"), "duplicate field `status`"},
      {order_with(R"("subtotal":5)"), "invalid type: integer `5`, expected a string"},
      {order_with(R"("invoiced_total":1.5)"), "invalid type: floating point `1.5`, expected a string"},
      {order_with(R"("covers":"2")"), R"(invalid type: string "2", expected i64)"},
      {order_with(R"("covers":null)"), "invalid type: null, expected i64"},
      {order_with(R"("prepaid":true)"), "invalid type: boolean `true`, expected i64"},
      {order_with(R"("table_seq":1.5)"), "invalid type: floating point `1.5`, expected i64"},
      {order_with(R"("removed_line_ids":"l1")"), R"(invalid type: string "l1", expected a sequence)"},
      {order_with(R"("removed_line_ids":[1])"), "invalid type: integer `1`, expected a string"},
      {order_with(R"("delivery":"x")"), R"(invalid type: string "x", expected struct DeliveryRecord)"},
      {order_with(R"("delivery":["a","b","c","d","e","f","g","h"])"),
       "invalid length 8, expected struct DeliveryRecord with 9 elements"},
      {order_with(R"("lines":{})"), "invalid type: map, expected a sequence"},
      {order_with(R"("lines":[5])"), "invalid type: integer `5`, expected struct OrderLineRecord"},
      {order_with(R"("lines":[{"line_id":"l1","item_code":"A","qty":"1","rate":"1"}])"), "missing field `status`"},
      {order_with(R"("lines":[{"line_id":"l1","item_code":"A","qty":1,"rate":"1","status":"new"}])"),
       "invalid type: integer `1`, expected a string"},
      {order_with(R"("lines":[["l1","A",null,"1"]])"),
       "invalid length 5, expected struct OrderLineRecord with 26 elements"},
      {order_with(R"("lines":[{"line_id":"l1","item_code":"A","qty":"1","rate":"1","status":"new","refired":null}])"),
       "invalid type: null, expected i64"},
      {order_with(R"("lines":[{"line_id":"l1","item_code":"A","qty":"1","rate":"1","status":"new","seat":1.5}])"),
       "invalid type: floating point `1.5`, expected i64"},
      {order_with(R"("lines":[{"line_id":"l1","item_code":"A","qty":"1","rate":"1","status":"new","share_count":-1}])"),
       "invalid value: integer `-1`, expected u32"},
      {order_with(
           R"("lines":[{"line_id":"l1","item_code":"A","qty":"1","rate":"1","status":"new","shares":[{"share_no":-1,"qty":"1"}]}])"),
       "invalid value: integer `-1`, expected u32"},
      {order_with(
           R"("lines":[{"line_id":"l1","item_code":"A","qty":"1","rate":"1","status":"new","shares":[{"share_no":4294967296,"qty":"1"}]}])"),
       "invalid value: integer `4294967296`, expected u32"},
      {order_with(R"("lines":[{"line_id":"l1","item_code":"A","qty":"1","rate":"1","status":"new","shares":[[1]]}])"),
       "invalid length 1, expected struct LineShareRecord with 3 elements"},
      {order_with(
           R"("lines":[{"line_id":"l1","item_code":"A","qty":"1","rate":"1","status":"new","modifiers":[{"group":"g"}]}])"),
       "missing field `option`"},
      {order_with(
           R"("lines":[{"line_id":"l1","item_code":"A","qty":"1","rate":"1","status":"new","modifiers":[["g"]]}])"),
       "invalid length 1, expected struct LineModifierRecord with 6 elements"},
      {order_with(R"("kots":[{"local_id":"k1"}])"), "missing field `status`"},
      {order_with(R"("kots":[{"status":"new"}])"), "missing field `local_id`"},
      {order_with(R"("kots":[{"local_id":"k1","status":"new","rush":false}])"),
       "invalid type: boolean `false`, expected i64"},
      {"5", "invalid type: integer `5`, expected struct OrderRecord"},
      {R"("order")", R"(invalid type: string "order", expected struct OrderRecord)"},
      {R"(["ORD-1","ord-1","open"])", "invalid length 3, expected struct OrderRecord with 35 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;
}

TEST(OrderRecordReader, KeysAreVisitedInByteOrderWhateverTheirOrderInTheObject) {
  // "covers" sorts before "waiter", so its fault is the one reported.
  EXPECT_EQ(refusal(order_with(R"("waiter":5,"covers":"x")")), R"(invalid type: string "x", expected i64)");
  // The same two faults in the other order within the text must give the same answer.
  EXPECT_EQ(refusal(order_with(R"("covers":"x","waiter":5)")), R"(invalid type: string "x", expected i64)");
  // A fault is found before a later missing key is noticed; "local_id" sorts
  // after "covers" but is only missing.
  EXPECT_EQ(refusal(R"({"name":"n","status":"s","source":"p","order_type":"t","covers":true})"),
            "invalid type: boolean `true`, expected i64");
  // Nested records too: "qty" sorts before "rate".
  EXPECT_EQ(refusal(order_with(R"("lines":[{"status":"new","rate":1,"qty":2,"item_code":"A","line_id":"l1"}])")),
            "invalid type: integer `2`, expected a string");
}

TEST(OrderRecordReader, ErrorsFromTextCarryTheirPosition) {
  // Reading straight from text adds the position to the error. The column number is left out of
  // the check, so the required keys can change length without breaking it.
  auto read = pos::read_json_text(order_with(R"("covers":"2")"), read_order_record);
  ASSERT_FALSE(read.has_value());
  EXPECT_THAT(read.error().text(), StartsWith(R"(invalid type: string "2", expected i64 at line 1 column )"));
}

// Unknown keys are passed over both in the order and in a line, and a nested object, a list and a
// null inside them do no harm.
TEST(OrderRecordReader, UnknownKeysAreSkippedWhateverTheirValue) {
  auto read = OrderRecord::deserialize(parsed(order_with(
      R"("discount":{"x":[1,{"y":null}]},"lines":[{"line_id":"l1","item_code":"A","qty":"1","rate":"1","status":"new","extra":true}])")));
  ASSERT_TRUE(read.has_value()) << read.error().text();
  ASSERT_EQ(read->lines.size(), 1U);
  EXPECT_EQ(read->lines[0].line_id, "l1");
}

// Defaults inside lines, modifiers and tickets. The line has a share count of 2 and no shares,
// which reads without error: the reader does not hold the count against the list.
TEST(OrderRecordReader, NestedDefaults) {
  auto read = OrderRecord::deserialize(parsed(order_with(
      R"("lines":[{"line_id":"l1","item_code":"A","qty":"2","rate":"3","status":"new","share_count":2,
      "modifiers":[{"group":"g","option":"o"}]}],"kots":[{"local_id":"k1","status":"new"}])")));
  ASSERT_TRUE(read.has_value()) << read.error().text();
  const OrderLineRecord& line = read->lines.at(0);
  EXPECT_EQ(line.amount, "0");
  EXPECT_EQ(line.refired, 0);
  EXPECT_EQ(line.share_count, 2U);
  EXPECT_TRUE(line.shares.empty());
  // A modifier that gives only its group and option adds nothing to the price and counts once.
  EXPECT_EQ(line.modifiers.at(0), (LineModifierRecord{"g", "o", std::nullopt, "0", std::nullopt, "1"}));
  EXPECT_EQ(read->kots.at(0), (KotRecord{"k1", std::nullopt, 0, std::nullopt, "new", 0, 0, {}, {}, {}, 0}));
}

// For optional keys a null means the same as leaving the key out, at the top level, in a line and
// in a share. Integers that are not optional refuse it.
TEST(OrderRecordReader, NullsOfOptionalKeysReadAsAbsent) {
  auto read = OrderRecord::deserialize(parsed(order_with(
      R"("table_seq":null,"delivery":null,"lines":[{"line_id":"l1","item_code":"A","qty":"1","rate":"1",
      "status":"new","seat":null,"kot_no":null,"shares":[{"share_no":1,"qty":"1","sales_invoice":null}]}])")));
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_FALSE(read->table_seq.has_value());
  EXPECT_FALSE(read->delivery.has_value());
  EXPECT_FALSE(read->lines.at(0).seat.has_value());
  EXPECT_FALSE(read->lines.at(0).kot_no.has_value());
  EXPECT_EQ(read->lines.at(0).shares.at(0), (LineShareRecord{1, "1", std::nullopt}));
}

TEST(OrderRecordReader, AnEmptyDeliveryObjectIsADeliveryWithNothingSet) {
  auto read = OrderRecord::deserialize(parsed(order_with(R"("delivery":{})")));
  ASSERT_TRUE(read.has_value()) << read.error().text();
  // An optional equals a plain value only if it holds one, so this also proves that {} is not read
  // as an absent delivery, which is what null gives.
  EXPECT_EQ(read->delivery, DeliveryRecord{});
}

// The 35 values of an order with only its required keys, in declaration order.
JsonValue positional_order() {
  JsonValue items = parsed(R"(["ORD-1","ord-1","open","pos","dine_in",null,null,0,null,null,null,null,null,null,
    null,null,null,null,null,"0","0",null,null,null,0,null,null,null,null,null,[],null,[],[],""])");
  // The surplus test below counts on exactly 35 values, so a slip in the literal is caught here.
  EXPECT_EQ(items.items().size(), 35U);
  return items;
}

// An order may also be given as an array of values in declaration order, and must then read the
// same as the object form.
TEST(OrderRecordReader, PositionalForm) {
  auto whole = OrderRecord::deserialize(positional_order());
  auto from_object = OrderRecord::deserialize(parsed(order_with("")));
  ASSERT_TRUE(whole.has_value()) << whole.error().text();
  EXPECT_EQ(*whole, *from_object);

  // Trailing values that have defaults may be left out.
  auto short_form = OrderRecord::deserialize(parsed(R"(["ORD-1","ord-1","open","pos","dine_in"])"));
  ASSERT_TRUE(short_form.has_value()) << short_form.error().text();
  EXPECT_EQ(*short_form, *from_object);

  JsonValue surplus = positional_order();
  // One value past the last field makes 36, which is refused rather than ignored, unlike an
  // unknown key in an object.
  surplus.push_back(JsonValue("more"));
  auto too_long = OrderRecord::deserialize(surplus);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().message, "invalid length 36, expected fewer elements in array");

  // A bad value among the first 35 is reported before the surplus.
  surplus.items()[7] = JsonValue("x");
  // Index 7 is covers, an integer. The array still has 36 values, so the fields are read first and
  // the surplus is noticed only afterwards.
  EXPECT_EQ(OrderRecord::deserialize(surplus).error().message, R"(invalid type: string "x", expected i64)");

  // The same rule for a nested record: a line has 26 fields, and "extra" is the 27th value.
  auto line = read_order_line_record(parsed(R"(["l1","A",null,"1",null,"2","2",[],null,null,null,null,"new",null,
    null,0,null,null,null,null,null,null,null,null,0,[],"extra"])"));
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error().message, "invalid length 27, expected fewer elements in array");
}

// ---- Writing ----

TEST(OrderRecordWriter, AnEmptyRecordWritesEveryKeyWithNullsAndEmptyLists) {
  auto read = OrderRecord::deserialize(parsed(order_with("")));
  ASSERT_TRUE(read.has_value());
  // The whole text is compared, so adding, dropping or moving a key fails here. Unset keys are
  // written as null and empty lists as [], and none are left out.
  EXPECT_EQ(read->serialize(),
            R"({"name":"ORD-1","local_id":"ord-1","status":"open","source":"pos","order_type":"dine_in",)"
            R"("order_number":null,"table":null,"covers":0,"table_seq":null,"table_order_label":null,"customer":null,)"
            R"("customer_name":null,"customer_phone":null,"waiter":null,"notes":null,"opened_at":null,)"
            R"("billed_at":null,"paid_at":null,"closed_at":null,"subtotal":"0","invoiced_total":"0",)"
            R"("sales_invoice":null,"merged_into":null,"device":null,"prepaid":0,"source_platform":null,)"
            R"("external_order_id":null,"qr_request":null,"void_reason":null,"voided_by":null,"removed_line_ids":[],)"
            R"("delivery":null,"lines":[],"kots":[],"modified":""})");
}

TEST(OrderRecordWriter, NestedRecordsKeepTheirKeyOrder) {
  const std::string text = full_record().serialize();
  EXPECT_THAT(text,
              HasSubstr(R"("delivery":{"address":"ADDR-1","address_text":"1 Long Road","driver":"DRV-1",)"
                        R"("driver_name":"Bo","status":"delivered","assigned_at":"2026-03-07T09:10:00.000Z",)"
                        R"("out_for_delivery_at":"2026-03-07T09:15:00.000Z",)"
                        R"("delivered_at":"2026-03-07T09:30:00.000Z","returned_at":"2026-03-07T09:31:00.000Z"})"));
  // The second modifier is part of the pattern to show that an unset name and item_code are
  // written as null between the other keys.
  EXPECT_THAT(text, HasSubstr(R"("lines":[{"line_id":"l1","item_code":"TEA","item_name":"Mint tea","qty":"2.5",)"
                              R"("uom":"Cup","rate":"4.00","amount":"11.25","modifiers":[{"group":"Milk",)"
                              R"("option":"oat","name":"Oat milk","price_delta":"0.5","item_code":"OAT","qty":"1"},)"
                              R"({"group":"Sugar","option":"less","name":null,"price_delta":"-0.25",)"
                              R"("item_code":null,"qty":"0.5"}],"notes":"hot","seat":1,"course":"starter",)"
                              R"("station":"bar","status":"sent","kot":"kot-1","kot_no":7,"refired":1,)"));
  EXPECT_THAT(text, HasSubstr(R"("source":"waiter","share_count":2,"shares":[{"share_no":1,"qty":"1.5",)"
                              R"("sales_invoice":null},{"share_no":2,"qty":"1","sales_invoice":"SINV-2"}]})"));
  EXPECT_THAT(text, HasSubstr(R"("kots":[{"local_id":"kot-1","station":"bar","kot_no":7,"printed_no":"K-7",)"
                              R"("status":"bumped","rush":1,"refire":0,"fired_at":"2026-03-07T09:05:00.000Z",)"
                              R"("bumped_at":"2026-03-07T09:08:00.000Z","printed_at":"2026-03-07T09:05:01.000Z",)"
                              R"("print_count":2},)"));
  // Letters outside ASCII are written as they are; only characters such as the quote, the
  // backslash and the newline below are escaped.
  EXPECT_THAT(text, HasSubstr(R"("customer_name":"Zoë Brûlé")"));
  EXPECT_THAT(text, HasSubstr(R"("notes":"say \"hi\"\\no nuts\n")"));
}

TEST(OrderRecordWriter, FullRecordReadsBackAndWritesTheSameText) {
  const OrderRecord record = full_record();
  const std::string text = record.serialize();
  auto read = OrderRecord::deserialize(parsed(text));
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(*read, record);
  // Writing the record that was read must give the first text again, which would also show a
  // difference that the equality above does not cover.
  EXPECT_EQ(read->serialize(), text);
}

// The entry functions add one key and its value to an object whose text the caller has opened and
// will close. They write the comma themselves when an entry already stands before them, as after
// "ok":true, and none straight after the opening brace.
TEST(OrderRecordWriter, EntriesJoinAnObjectBeingWritten) {
  const OrderRecord record = full_record();
  std::string answer = R"({"ok":true)";
  serialize_order_entry(answer, record);
  answer += '}';
  EXPECT_EQ(answer, R"({"ok":true,"order":)" + record.serialize() + "}");

  std::string fired = "{";
  // The tickets go first here, so this call writes no comma and the order entry after it does.
  // Parsing the result proves that the commas are right.
  serialize_kots_entry(fired, record.kots);
  serialize_order_entry(fired, record);
  fired += '}';
  auto value = parsed(fired);
  ASSERT_TRUE(value.is_object());
  ASSERT_EQ(value.members().size(), 2U);
  EXPECT_EQ(value.members()[0].first, "kots");
  auto kots = pos::read_list(value.members()[0].second, read_kot_record);
  ASSERT_TRUE(kots.has_value());
  EXPECT_EQ(*kots, record.kots);

  std::string empty = "{";
  serialize_kots_entry(empty, {});
  // The closing brace is missing on purpose, since it is the caller's to write.
  EXPECT_EQ(empty, R"({"kots":[])");
}

// to_value() holds the same data as serialize(), but with the keys of the nested objects sorted as
// well. Parsing the text and sorting its keys must therefore give the same JSON.
TEST(OrderRecordValue, HoldsTheTextFormsKeysInByteOrder) {
  const OrderRecord record = full_record();
  auto value = record.to_value();
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(pos::write_json(*value), pos::write_json(pos::with_sorted_keys(parsed(record.serialize()))));
  EXPECT_EQ(value->members().front().first, "billed_at");
  EXPECT_EQ(value->members().back().first, "waiter");
  // A second call gives an equal value, so building the value does not use up the record.
  auto again = record.to_value();
  EXPECT_EQ(*again, *value);

  OrderRecord bare = record;
  // An unset delivery must stay in the value as a null member and not disappear, and a line with
  // nothing set still has its empty lists.
  bare.delivery.reset();
  bare.lines = {OrderLineRecord{}};
  auto bare_value = bare.to_value();
  ASSERT_TRUE(bare_value.has_value());
  ASSERT_NE(bare_value->find("delivery"), nullptr);
  EXPECT_TRUE(bare_value->find("delivery")->is_null());
  const JsonValue& line = bare_value->find("lines")->items().at(0);
  EXPECT_EQ(pos::write_json(*line.find("modifiers")), "[]");
  EXPECT_EQ(pos::write_json(*line.find("shares")), "[]");
  EXPECT_EQ(line.members().front().first, "amount");
}

// append_order_record_in_key_order writes the sorted form straight to text. It has to match, byte
// for byte, what write_json makes of to_value(), so a key added to one and not to the other shows
// up here.
TEST(OrderRecordValue, TheTextInKeyOrderIsTheValueWritten) {
  OrderRecord without_delivery = full_record();
  without_delivery.delivery.reset();
  without_delivery.kots.clear();
  OrderRecord bare_parts = full_record();
  bare_parts.delivery = DeliveryRecord{};
  bare_parts.lines = {OrderLineRecord{}};
  bare_parts.removed_line_ids.clear();
  OrderRecord escaped = full_record();
  // Control characters, a quote, a backslash and a letter outside ASCII in one name. The spaces
  // after \x01 and \x1f also end those escapes, which would otherwise take in hex digits that
  // follow.
  escaped.name = "tab\there \x01 \x1f \"q\" \\ é";
  escaped.lines.at(0).modifiers.at(0).name = "line\nbreak";
  // U+2028 is a line separator that JSON allows unescaped in a string; the two writers must treat
  // it alike.
  escaped.kots.at(0).station = "\u2028 bar";
  // The list goes from an empty record through a full one to records with a null delivery, no
  // tickets, a default delivery and line, and text that needs escaping.
  const std::vector<OrderRecord> records = {OrderRecord{}, full_record(), without_delivery, bare_parts, escaped};
  for (const OrderRecord& record : records) {
    // The text already has content, which shows that the function appends and leaves what stands
    // before it alone.
    std::string text = R"({"before":1,"order":)";
    append_order_record_in_key_order(record, text);
    EXPECT_EQ(text, R"({"before":1,"order":)" + pos::write_json(*record.to_value())) << record.name;
  }
}

TEST(OrderRecordValue, TicketDocumentWritesKotBeforeOrderAndReadsBackEqual) {
  const OrderRecord order = full_record();
  const KotRecord& kot = order.kots.at(0);
  // The members are set as order, void_lines, kot. Only with_sorted_keys puts kot first, so the
  // checks below would fail if the sorting were left out.
  JsonValue document = JsonValue::object();
  document.set("order", *order.to_value());
  document.set("void_lines", JsonValue::array());
  document.set("kot", *kot.to_value());
  const std::string text = pos::write_json(pos::with_sorted_keys(std::move(document)));

  EXPECT_THAT(text, StartsWith(R"({"kot":{"bumped_at":)"));
  EXPECT_LT(text.find(R"("kot":)"), text.find(R"("order":)"));
  EXPECT_THAT(text, HasSubstr(R"("order":{"billed_at":)"));
  EXPECT_THAT(text, HasSubstr(R"("waiter":"ana"},"void_lines":[]})"));

  const JsonValue read = parsed(text);
  // Reading looks keys up by name, so the sorted document gives back records equal to the ones it
  // was made from.
  auto read_order = OrderRecord::deserialize(*read.find("order"));
  auto read_kot = KotRecord::deserialize(*read.find("kot"));
  ASSERT_TRUE(read_order.has_value()) << read_order.error().text();
  ASSERT_TRUE(read_kot.has_value()) << read_kot.error().text();
  EXPECT_EQ(*read_order, order);
  EXPECT_EQ(*read_kot, kot);
}

// ---- From the state ----

Line state_line(std::string id, std::string_view qty, std::string_view rate, std::string status) {
  Line line;
  line.line_id = std::move(id);
  line.item_code = "ITEM";
  line.qty = dec(qty);
  line.rate = dec(rate);
  line.status = std::move(status);
  return line;
}

// Only the id, status, source and type are set, so a test's record shows nothing but what the test
// adds to the state.
OrderState state_of(std::string order_type) {
  OrderState state;
  state.local_id = "ord-1";
  state.status = "open";
  state.source = "pos";
  state.order_type = std::move(order_type);
  return state;
}

// A line's amount is its quantity times the rate with the modifiers added: 2 x (5 + 0.5) = 11.00.
// The cancelled line is worth 0.00 and adds nothing to the subtotal, though its rate is still
// written as 10.00.
TEST(OrderRecordFromState, LineAmountsAndSubtotal) {
  OrderState state = state_of("dine_in");
  Line open = state_line("l1", "2", "5", "sent");
  open.modifiers.push_back(Modifier{"Extras", "cheese", "Cheese", dec("0.5"), "CHEESE", dec("1")});
  state.lines.push_back(open);
  state.lines.push_back(state_line("l2", "1", "10", "cancelled"));

  const OrderRecord record = order_record_from_state(state, std::nullopt, "", 2).value();
  EXPECT_EQ(record.lines.at(0).amount, "11.00");
  EXPECT_EQ(record.lines.at(1).amount, "0.00");
  EXPECT_EQ(record.subtotal, "11.00");
  EXPECT_EQ(record.lines.at(0).rate, "5.00");
  EXPECT_EQ(record.lines.at(1).rate, "10.00");
  EXPECT_EQ(record.lines.at(0).modifiers.at(0),
            (LineModifierRecord{"Extras", "cheese", "Cheese", "0.5", "CHEESE", "1"}));
  EXPECT_THAT(record.serialize(), HasSubstr(R"("subtotal":"11.00")"));
}

// An amount past the decimal's range is never written as zero.
TEST(OrderRecordFromState, AnAmountOutOfRangeNamesTheOrderAndLine) {
  OrderState state = state_of("dine_in");
  state.local_id = "ord-1";
  state.lines.push_back(state_line("l1", "2", "5", "sent"));
  // Each factor parses on its own and only their product is out of range. The line before it is in
  // order, so the message has to name l2.
  state.lines.push_back(state_line("l2", "9999999999999999999999999", "9999999999999999999999999", "sent"));
  const auto record = order_record_from_state(state, std::nullopt, "", 2);
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error(), RestaurantError(ErrorCode::validation, "amount out of range: order ord-1 line l2"));
}

// The fixed form rounds to the precision, and a tie goes to the even digit: 1.005 gives 1.00 but
// 1.015 gives 1.02, and with no places 12.5 gives 12 but 13.5 gives 14. A small negative that
// rounds to zero loses its sign, so -0.004 gives 0.00. The plain form does not round and only
// drops trailing zeros, so 2.500 gives 2.5.
TEST(OrderRecordFromState, FixedAndPlainAmounts) {
  const struct {
    std::string_view value;
    std::uint32_t precision;
    std::string fixed;
    std::string plain;
  } cases[] = {
      {"1.005", 2, "1.00", "1.005"}, {"1.015", 2, "1.02", "1.015"},   {"12.5", 2, "12.50", "12.5"},
      {"2.500", 2, "2.50", "2.5"},   {"3.00", 2, "3.00", "3"},        {"12.5", 0, "12", "12.5"},
      {"13.5", 0, "14", "13.5"},     {"-0.004", 2, "0.00", "-0.004"}, {"-0.000", 3, "0.000", "0"},
      {"7", 3, "7.000", "7"},
  };
  for (const auto& c : cases) {
    OrderState state = state_of("dine_in");
    state.invoiced_total = dec(c.value);
    state.lines.push_back(state_line("l1", c.value, c.value, "new"));
    state.lines[0].modifiers.push_back(Modifier{"g", "o", {}, dec(c.value), {}, dec(c.value)});
    const OrderRecord record = order_record_from_state(state, std::nullopt, "", c.precision).value();
    EXPECT_EQ(record.invoiced_total, c.fixed) << c.value;
    EXPECT_EQ(record.lines[0].qty, c.plain) << c.value;
    EXPECT_EQ(record.lines[0].modifiers[0].price_delta, c.plain) << c.value;
    EXPECT_EQ(record.lines[0].modifiers[0].qty, c.plain) << c.value;
  }
}

TEST(OrderRecordFromState, Shares) {
  OrderState state = state_of("dine_in");
  Line shared = state_line("l1", "2", "1", "sent");
  // The quantities have no numbers of their own in a state; the record numbers them from 1 by
  // position. The invoice kept under 2 therefore goes to the second share, 0.5, and the first
  // stays unpaid.
  shared.share_count = 2;
  shared.share_qtys = {dec("1.50"), dec("0.50")};
  shared.paid_shares = {{2, "B"}};
  Line unshared = state_line("l2", "1", "1", "sent");
  // The share count of this line is still 0, so its quantity list is not written.
  unshared.share_qtys = {dec("1")};
  state.lines = {shared, unshared};

  const OrderRecord record = order_record_from_state(state, std::nullopt, "", 2).value();
  EXPECT_EQ(record.lines[0].shares,
            (std::vector<LineShareRecord>{{1, "1.5", std::nullopt}, {2, "0.5", std::string("B")}}));
  EXPECT_TRUE(record.lines[1].shares.empty());
  EXPECT_THAT(record.serialize(), HasSubstr(R"("shares":[{"share_no":1,"qty":"1.5","sales_invoice":null},)"
                                            R"({"share_no":2,"qty":"0.5","sales_invoice":"B"}])"));
}

// The type is compared exactly: "Delivery" with a capital gets no delivery, although the state has
// the same nine fields set.
TEST(OrderRecordFromState, DeliveryOnlyForDeliveryOrders) {
  for (const std::string type : {"delivery", "takeaway", "Delivery"}) {
    OrderState state = state_of(type);
    state.delivery_address = "ADDR-1";
    state.delivery_address_text = "1 Long Road";
    state.delivery_driver = "DRV-1";
    state.delivery_driver_name = "Bo";
    state.delivery_status = "assigned";
    state.delivery_assigned_at = "a";
    state.out_for_delivery_at = "o";
    state.delivered_at = "d";
    state.returned_at = "r";
    const OrderRecord record = order_record_from_state(state, std::nullopt, "", 2).value();
    if (type == "delivery") {
      EXPECT_EQ(record.delivery,
                (DeliveryRecord{"ADDR-1", "1 Long Road", "DRV-1", "Bo", "assigned", "a", "o", "d", "r"}));
    } else {
      EXPECT_FALSE(record.delivery.has_value()) << type;
      EXPECT_THAT(record.serialize(), HasSubstr(R"("delivery":null)"));
    }
  }
}

// Covers where a line's ticket number comes from, and how plain keys and flags are copied into the
// record.
TEST(OrderRecordFromState, TicketNumbersAndCopiedKeys) {
  OrderState state = state_of("dine_in");
  state.prepaid = true;
  state.removed = {"l0"};
  state.covers = 4;
  Line on_seven = state_line("l1", "1", "1", "sent");
  on_seven.kot = "kot-7";
  // Differs from the ticket's 7 on purpose: when the ticket has a number, it replaces the one held
  // on the line.
  on_seven.kot_no = 3;
  on_seven.refired = true;
  Line on_unnumbered = state_line("l2", "1", "1", "sent");
  on_unnumbered.kot = "kot-x";
  // This line's ticket has no number, so the 5 on the line is kept.
  on_unnumbered.kot_no = 5;
  Line on_unknown = state_line("l3", "1", "1", "sent");
  // Names a ticket the state does not have, and the line has no number either, so the record's
  // number stays absent and the conversion still succeeds.
  on_unknown.kot = "kot-gone";
  state.lines = {on_seven, on_unnumbered, on_unknown};
  Kot seven;
  seven.local_id = "kot-7";
  seven.status = "fired";
  seven.kot_no = 7;
  seven.rush = true;
  seven.line_ids = {"l1"};
  Kot unnumbered;
  unnumbered.local_id = "kot-x";
  unnumbered.status = "new";
  unnumbered.refire = true;
  unnumbered.print_count = 2;
  state.kots = {seven, unnumbered};

  const OrderRecord record = order_record_from_state(state, std::nullopt, "2026-03-07 10:00:00", 2).value();
  // Without a name the record takes the order's local id; the last check of this test shows that a
  // given name is used instead.
  EXPECT_EQ(record.name, "ord-1");
  EXPECT_EQ(record.modified, "2026-03-07 10:00:00");
  EXPECT_EQ(record.prepaid, 1);
  EXPECT_EQ(record.covers, 4);
  EXPECT_EQ(record.removed_line_ids, std::vector<std::string>{"l0"});
  EXPECT_EQ(record.lines[0].kot_no, 7);
  EXPECT_EQ(record.lines[0].refired, 1);
  EXPECT_EQ(record.lines[1].kot_no, 5);
  EXPECT_EQ(record.lines[2].kot_no, std::nullopt);
  EXPECT_EQ(record.kots[0], (KotRecord{"kot-7", std::nullopt, 7, std::nullopt, "fired", 1, 0, {}, {}, {}, 0}));
  // The ticket without a number is written with 0, since this field has no absent form in the
  // record, and the true refire flag becomes 1.
  EXPECT_EQ(record.kots[1], (KotRecord{"kot-x", std::nullopt, 0, std::nullopt, "new", 0, 1, {}, {}, {}, 2}));

  EXPECT_EQ(order_record_from_state(state, "ORD-0042", "", 2).value().name, "ORD-0042");
}

}  // namespace
}  // namespace restaurant
