/*
 * Feeds JSON texts to the validators for order ops, item lines and modifier lists, and compares
 * either the refusal message or the typed value that comes back. Refusals pass through message_of,
 * which makes a result comparable as text. Accepted ops and lines are compared whole, so a wrongly
 * read field fails the case even if nothing names it. Several inputs hold two bad fields at once,
 * which pins the order of the checks as well as the wording. The small builders supply the values
 * that the expected lines and modifiers start from, and no database or stored order takes part.
 */
#include "restaurant-core/src/engine/rules/op_validation.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/decimal_print.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::dec;
using pos::testing::json;
using Text = std::optional<std::string>;

// This list is part of the refusal text, so its names, order and separators must match the
// validator's letter for letter. A new or renamed op has to be changed here too.
constexpr const char* kOpNames =
    "add, remove, qty, notes, modifiers, seat, course, status, header, confirm, bill, reopen, kot_printed, "
    "kot_bump, kot_recall, kot_rush, split, delivery_address, delivery_driver, delivery_status, price";

// An accepted input becomes "(valid)", so a case that should have been refused fails with readable
// text and error() is not read from a success. The kind is checked with EXPECT, which lets the
// message still be returned and compared after a wrong kind.
template <class T>
std::string message_of(const EngineResult<T>& result) {
  if (result) return "(valid)";
  EXPECT_EQ(result.error().kind, EngineErrorKind::validation);
  return result.error().message;
}

// The defaults of 1 and 0 equal what the validator fills in when the JSON leaves out qty and
// price_delta, so modifier("Size", "Large") matches an input with just a group and an option.
ModifierInput modifier(std::string group, std::string option, const char* qty = "1", const char* delta = "0") {
  // Values are placed by position, so reordering the fields of ModifierInput would change their
  // meaning here. The two empty ones are optional, and a test that needs them sets them
  // afterwards.
  return {std::move(group), std::move(option), std::nullopt, std::nullopt, dec(qty), dec(delta)};
}

// The fewest fields a new line needs.
ItemLineInput bare_line(std::string line_id, const char* qty = "1", const char* rate = "4.50") {
  ItemLineInput line;
  line.line_id = std::move(line_id);
  // The item code is fixed, so the JSON of a case compared with this line has to say BURGER, with
  // spaces around it at most.
  line.item_code = "BURGER";
  line.qty = dec(qty);
  line.rate = dec(rate);
  return line;
}

// The last slot holds a number and stays empty for text kinds; the covers case below fills it and
// leaves the text empty instead.
HeaderField text_field(HeaderKind kind, Text text) { return {kind, std::move(text), std::nullopt}; }

// Inputs with two faults show which check comes first. A qty op with qty 0 and no line_id is
// refused for the line_id, but a price op with rate -1 and no line_id is refused for the rate.
// With rate 0, which is allowed, the same price op gets as far as the missing line_id.
TEST(ValidateOrderOp, RefusesTheFirstBadFieldInFieldOrder) {
  struct Case {
    std::string op;
    std::string message;
    // The index ends up in the message prefix. One case passes 3 and expects "ops[3]", which shows
    // that the number comes from the caller.
    std::size_t index = 0;
  };
  // One character over the limit of 500, so the case fails if the comparison is off by one.
  const std::string long_notes(501, 'n');
  // Op names and statuses are matched exactly: "Add", " add" and "Ready" are refused, with neither
  // case folding nor trimming. Limits are tried one step outside the range, such as seat 1000
  // against 999, shares 0 and 21 against 1 to 20, and a phone of 41 digits against 40. Texts built
  // with fmt::format double their JSON braces, because a single brace would be read as a
  // placeholder.
  const std::vector<Case> cases = {
      // The op itself.
      {R"(5)", "ops[0] must be an object"},
      {R"({"op":"merge_into"})", fmt::format("ops[0].op must be one of {}", kOpNames)},
      {R"({"op":"Add"})", fmt::format("ops[0].op must be one of {}", kOpNames)},
      {R"({"line_id":"l1"})", fmt::format("ops[0].op must be one of {}", kOpNames)},
      {R"({"op":["add"]})", fmt::format("ops[0].op must be one of {}", kOpNames)},
      {R"({"op":" add"})", fmt::format("ops[3].op must be one of {}", kOpNames), 3},
      // Lines.
      {R"({"op":"add"})", "ops[0].line must be an object"},
      {R"({"op":"add","line":{"line_id":"l1","item_code":"A","qty":0,"rate":"1"}})",
       "ops[0].line.qty must be positive"},
      {R"({"op":"remove","line_id":" "})", "ops[0].line_id is required"},
      {R"({"op":"qty","line_id":"l1","qty":"0"})", "ops[0].qty must be positive; remove the item instead"},
      {R"({"op":"qty","line_id":"l1","qty":"-2"})", "ops[0].qty must be positive; remove the item instead"},
      {R"({"op":"qty","qty":"0"})", "ops[0].line_id is required"},
      {R"({"op":"qty","line_id":"l1"})", "ops[0].qty is required"},
      {fmt::format(R"({{"op":"notes","line_id":"l1","notes":"{}"}})", long_notes),
       "ops[0].notes is longer than 500 characters"},
      {R"({"op":"modifiers","line_id":"l1","modifiers":[{"option":"Large"}]})",
       "ops[0].modifiers[0].group is required"},
      {R"({"op":"seat","line_id":"l1","seat":1000})", "ops[0].seat must be <= 999"},
      {R"({"op":"course","line_id":"l1","course":7})", "ops[0].course must be a string"},
      {R"({"op":"price","rate":"-1"})", "ops[0].rate must not be negative"},
      {R"({"op":"price","rate":"0"})", "ops[0].line_id is required"},
      {R"({"op":"price","line_id":"l1"})", "ops[0].rate is required"},
      {R"({"op":"split","line_id":"l1"})", "ops[0].shares must be an integer"},
      {R"({"op":"split","line_id":"l1","shares":21})", "ops[0].shares must be <= 20"},
      {R"({"op":"split","line_id":"l1","shares":0})", "ops[0].shares must be >= 1"},
      // Line statuses.
      {R"({"op":"status","line_ids":["l1"],"status":"Ready"})",
       "ops[0].status must be one of accepted, preparing, ready, served"},
      {R"({"op":"status","line_ids":["l1"]})", "ops[0].status must be one of accepted, preparing, ready, served"},
      {R"({"op":"status","line_ids":[],"status":"ready"})", "ops[0].line_ids must not be empty"},
      {R"({"op":"status","line_ids":["l1","l1"],"status":"ready"})", "ops[0].line_ids lists a line twice"},
      {R"({"op":"status","line_ids":["l1"],"status":"ready","at":"2024-05-01T10:30"})",
       "ops[0].at must carry a time zone (Z or +hh:mm)"},
      // Header.
      {R"({"op":"header","table_no":"T1"})", "ops[0] changes nothing"},
      {R"({"op":"header","order_type":null})",
       "ops[0].order_type must be one of dine_in, takeaway, delivery, quick_sale"},
      {R"({"op":"header","order_type":""})",
       "ops[0].order_type must be one of dine_in, takeaway, delivery, quick_sale"},
      // The type is the first header field, so clearing it is met before a bad table.
      {R"({"op":"header","table":5,"order_type":null})",
       "ops[0].order_type must be one of dine_in, takeaway, delivery, quick_sale"},
      {R"({"op":"header","covers":10000})", "ops[0].covers must be <= 9999"},
      {R"({"op":"header","customer_phone":"01234567890123456789012345678901234567890"})",
       "ops[0].customer_phone is longer than 40 characters"},
      {R"({"op":"header","source_platform":true})", "ops[0].source_platform must be a string"},
      // Order and tickets.
      {R"({"op":"bill","at":"yesterday"})", "ops[0].at is not a valid ISO-8601 time: 'yesterday'"},
      {R"({"op":"kot_printed"})", "ops[0].kot is required"},
      {R"({"op":"kot_recall","kot":"k 1"})",
       "ops[0].kot must be an id of letters, digits, '.', '_', ':' or '-' (at most 140)"},
      {R"({"op":"kot_rush","kot":"k1","rush":"yes"})", "ops[0].rush must be true or false"},
      // Delivery.
      {R"({"op":"delivery_address"})", "ops[0] needs address and / or address_text"},
      {fmt::format(R"({{"op":"delivery_address","address_text":null,"address":"{}"}})", std::string(141, 'a')),
       "ops[0].address is longer than 140 characters"},
      {R"({"op":"delivery_driver","at":"2024-05-01T10:30:00Z"})",
       "ops[0].driver is required (null takes the driver off)"},
      {R"({"op":"delivery_status","status":"Delivered"})",
       "ops[0].status must be one of assigned, out_for_delivery, delivered, returned"},
  };
  for (const Case& c : cases) {
    // The full message is compared, so a change of wording in the validator needs a change in the
    // table. The JSON is printed on failure because the cases have no names.
    EXPECT_EQ(message_of(validate_order_op(json(c.op), c.index)), c.message) << c.op;
  }
}

// An expected value fixes both the alternative of the variant and its fields. The inputs also show
// what is normalized: " l1 " is trimmed to "l1", a seat sent as "3" becomes the number 3, and an
// empty course becomes none. In times, a space between date and hour becomes T and +00:00 becomes
// Z, while +03:00 is kept.
TEST(ValidateOrderOp, ReadsEachOpIntoItsVariant) {
  // The JSON sends qty as the number 2 and the builder parses the text "2"; both must give the
  // same decimal. The modifier is sent without qty and price_delta, so its defaults are checked
  // here as well.
  ItemLineInput added = bare_line("l9", "2");
  added.modifiers = {modifier("Size", "Large")};
  // The ticket ops share one struct, told apart by the action. A rush op without a rush field
  // means true and 0 means false. A bump op ignores the field, so "yes" passes there although
  // kot_rush refuses it. In the same way confirm accepts an "at" that is no time, because it does
  // not read it.
  const std::vector<std::pair<std::string, OrderOp>> cases = {
      {R"({"op":"add","line":{"line_id":"l9","item_code":"BURGER","qty":2,"rate":"4.50",
          "modifiers":[{"group":"Size","option":"Large"}]}})",
       AddOp{added}},
      {R"({"op":"remove","line_id":" l1 "})", RemoveOp{"l1"}},
      {R"({"op":"qty","line_id":"l1","qty":"1.50"})", QtyOp{"l1", dec("1.50")}},
      {R"({"op":"notes","line_id":"l1","notes":"  less salt "})", NotesOp{"l1", "less salt"}},
      {R"({"op":"notes","line_id":"l1","notes":null})", NotesOp{"l1", std::nullopt}},
      {R"({"op":"modifiers","line_id":"l1"})", ModifiersOp{"l1", {}}},
      {R"({"op":"seat","line_id":"l1","seat":"3"})", SeatOp{"l1", 3}},
      {R"({"op":"course","line_id":"l1","course":""})", CourseOp{"l1", std::nullopt}},
      {R"({"op":"status","line_ids":["l1","l2"],"status":"served","at":"2024-05-01 10:30:00+03:00"})",
       StatusOp{{"l1", "l2"}, "served", "2024-05-01T10:30:00+03:00"}},
      {R"({"op":"header","table":null})", HeaderOp{{text_field(HeaderKind::table, std::nullopt)}}},
      {R"({"op":"header","covers":"12"})", HeaderOp{{{HeaderKind::covers, std::nullopt, 12}}}},
      // Fields come in the kinds' order, whatever order they were sent in.
      {R"({"op":"header","source_platform":"Eats","waiter":"Ann","order_type":"takeaway","rush":true})",
       HeaderOp{{text_field(HeaderKind::order_type, "takeaway"), text_field(HeaderKind::waiter, "Ann"),
                 text_field(HeaderKind::source_platform, "Eats")}}},
      {R"({"op":"confirm","at":"not read"})", ConfirmOp{}},
      {R"({"op":"reopen"})", ReopenOp{}},
      {R"({"op":"bill"})", BillOp{std::nullopt}},
      {R"({"op":"kot_printed","kot":"k1","at":"2024-05-01T10:30:00+00:00"})",
       KotOp{"k1", "2024-05-01T10:30:00Z", KotAction::printed, false}},
      {R"({"op":"kot_rush","kot":"k1"})", KotOp{"k1", std::nullopt, KotAction::rush, true}},
      {R"({"op":"kot_rush","kot":"k1","rush":0})", KotOp{"k1", std::nullopt, KotAction::rush, false}},
      {R"({"op":"kot_bump","kot":"k1","rush":"yes"})", KotOp{"k1", std::nullopt, KotAction::bump, false}},
      {R"({"op":"kot_recall","kot":"k1"})", KotOp{"k1", std::nullopt, KotAction::recall, false}},
      {R"({"op":"split","line_id":"l1","shares":"20"})", SplitOp{"l1", 20}},
      // Not sent leaves a delivery field alone; null clears it.
      {R"({"op":"delivery_address","address":null})", DeliveryAddressOp{std::make_optional(Text()), {}}},
      {R"({"op":"delivery_address","address_text":" Flat 2 "})",
       DeliveryAddressOp{{}, std::make_optional<Text>("Flat 2")}},
      {R"({"op":"delivery_driver","driver":null})", DeliveryDriverOp{std::nullopt, std::nullopt}},
      {R"({"op":"delivery_status","status":"out_for_delivery","driver":"Sam"})",
       DeliveryStatusOp{"out_for_delivery", "Sam", std::nullopt}},
      {R"({"op":"price","line_id":"l1","rate":"0","approved_by":"Maya"})", PriceOp{"l1", dec("0"), "Maya"}},
  };
  for (const auto& [text, expected] : cases) {
    const auto op = validate_order_op(json(text), 0);
    // ASSERT ends the test at the first refused input, because the next line dereferences the
    // result.
    ASSERT_TRUE(op) << text << ": " << op.error().message;
    EXPECT_EQ(*op, expected) << text;
  }
}

// The order shown is qty, rate, status, line_id, item_code. An input with status "fired" and no
// line_id is refused for the status, and one with status "new" then fails on the line_id. Inside a
// modifier, qty and price_delta are checked before group and option: {"qty":"0"} is refused for
// the qty although the group is missing too.
TEST(ValidateItemLine, RefusesTheFirstBadFieldInFieldOrder) {
  // Refusals inside a modifier carry the whole path, so the second entry without an option is
  // reported as items[0].modifiers[1].option. A price_delta sent as the JSON number 1.5 is
  // refused, since it must be a decimal string, whereas qty and rate may be whole numbers.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"([])", "items[0] must be an object"},
      {R"({})", "items[0].qty is required"},
      {R"({"qty":"-1","rate":"-1"})", "items[0].qty must be positive"},
      {R"({"qty":1})", "items[0].rate is required"},
      {R"({"qty":1,"rate":"-0.01"})", "items[0].rate must not be negative"},
      {R"({"qty":1,"rate":1,"status":"fired"})",
       "items[0].status: items start as new; send them with the fire operation"},
      {R"({"qty":1,"rate":1,"status":"New","line_id":"l1","item_code":"A"})",
       "items[0].status: items start as new; send them with the fire operation"},
      {R"({"qty":1,"rate":1,"status":"new"})", "items[0].line_id is required"},
      {R"({"qty":1,"rate":1,"line_id":"l1"})", "items[0].item_code is required"},
      {R"({"qty":1,"rate":1,"line_id":"l1","item_code":"A","modifiers":"Large"})", "items[0].modifiers must be a list"},
      {R"({"qty":1,"rate":1,"line_id":"l1","item_code":"A","modifiers":[5]})",
       "items[0].modifiers[0] must be an object"},
      {R"({"qty":1,"rate":1,"line_id":"l1","item_code":"A","modifiers":[{"option":"Large"}]})",
       "items[0].modifiers[0].group is required"},
      {R"({"qty":1,"rate":1,"line_id":"l1","item_code":"A",
          "modifiers":[{"group":"Size","option":"L"},{"group":"Size"}]})",
       "items[0].modifiers[1].option is required"},
      {R"({"qty":1,"rate":1,"line_id":"l1","item_code":"A","modifiers":[{"qty":"0"}]})",
       "items[0].modifiers[0].qty must be positive"},
      {R"({"qty":1,"rate":1,"line_id":"l1","item_code":"A","modifiers":[{"price_delta":1.5}]})",
       "items[0].modifiers[0].price_delta must be a decimal string"},
      {R"({"qty":1,"rate":1,"line_id":"l1","item_code":"A","seat":0})", "items[0].seat must be >= 1"},
      {R"({"qty":1,"rate":1,"line_id":"l1","item_code":"A","source":"POS"})",
       "items[0].source must be one of pos, waiter, qr, online"},
  };
  for (const auto& [text, message] : cases) {
    // The validator takes a pointer, so the parsed value needs a name that lives through the call.
    const pos::JsonValue value = json(text);
    EXPECT_EQ(message_of(validate_item_line(&value, "items[0]")), message) << text;
  }
}

// A status of "new", "" or null gives the same line as no status, and an empty source counts as
// not sent. A rate of 0 is valid for a free item, while a negative one is refused in the test
// above.
TEST(ValidateItemLine, AppliesDefaultsAndKeepsWhatWasSent) {
  const std::vector<std::pair<std::string, ItemLineInput>> cases = {
      {R"({"line_id":"l1","item_code":"BURGER","qty":"1","rate":"4.50","status":"new"})", bare_line("l1")},
      {R"({"line_id":"l1","item_code":"BURGER","qty":"1","rate":"4.50","status":"","source":""})", bare_line("l1")},
      {R"({"line_id":"l1","item_code":" BURGER ","qty":"1","rate":"0","status":null})", bare_line("l1", "1", "0")},
      [] {
        // Filling in the optional fields takes statements, so a lambda called on the spot builds
        // this case. The expected qty "0.5" is sent as ".5", which checks that a missing leading
        // zero is accepted.
        ItemLineInput line = bare_line("l2", "0.5");
        line.item_name = "Burger";
        line.uom = "Nos";
        // A price_delta may be negative, unlike a rate, so a modifier can lower the price.
        line.modifiers = {modifier("Size", "Large"), modifier("Extra", "Cheese", "2", "-2.5")};
        line.modifiers[1].name = "Cheese";
        line.modifiers[1].item_code = "CHEESE";
        line.notes = "no onions";
        // 999 is the highest seat allowed; 1000 is refused in the op cases above.
        line.seat = 999;
        line.course = "main";
        line.station = "grill";
        line.source = "waiter";
        return std::pair<std::string, ItemLineInput>{
            R"({"line_id":"l2","item_code":"BURGER","item_name":"Burger","uom":"Nos","qty":".5","rate":"4.50",
                "modifiers":[{"group":"Size","option":"Large"},
                             {"group":"Extra","option":"Cheese","name":"Cheese","item_code":"CHEESE",
                              "qty":2,"price_delta":"-2.5"}],
                "notes":"no onions","seat":999,"course":"main","station":"grill","source":"waiter"})",
            line};
      }(),
  };
  for (const auto& [text, expected] : cases) {
    const pos::JsonValue value = json(text);
    const auto line = validate_item_line(&value, "items[0]");
    ASSERT_TRUE(line) << text << ": " << line.error().message;
    EXPECT_EQ(*line, expected) << text;
    // Places are kept as written, not only the value.
    EXPECT_EQ(line->rate.to_string(), expected.rate.to_string());
  }
}

// A null pointer stands for a field that was not sent, and JSON null is treated the same way. Both
// give an empty list and no error.
TEST(ValidateModifiers, AbsentAndNullGiveAnEmptyListAndFiftyIsTheCap) {
  EXPECT_EQ(validate_modifiers(nullptr, "items[0].modifiers"), std::vector<ModifierInput>{});
  const pos::JsonValue null_value = json("null");
  EXPECT_EQ(validate_modifiers(&null_value, "items[0].modifiers"), std::vector<ModifierInput>{});

  // Options are numbered from 0, so list_of(2) gives
  // [{"group":"G","option":"o0"},{"group":"G","option":"o1"}]. The comma goes before each entry
  // but the first, which keeps the text valid JSON, and a count of 0 would give an empty list.
  const auto list_of = [](std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += fmt::format(R"({}{{"group":"G","option":"o{}"}})", i ? "," : "", i);
    return json(text + "]");
  };
  const pos::JsonValue fifty = list_of(50);
  const auto read = validate_modifiers(&fifty, "items[0].modifiers");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), 50u);
  // Numbering from 0 makes o49 the fiftieth entry, so the list kept its order and lost nothing at
  // the end.
  EXPECT_EQ(read->back().option, "o49");
  // One entry over the cap refuses the list as a whole; it is not cut down to 50.
  const pos::JsonValue fifty_one = list_of(51);
  EXPECT_EQ(message_of(validate_modifiers(&fifty_one, "items[0].modifiers")),
            "items[0].modifiers may have at most 50 entries");
}

}  // namespace
}  // namespace restaurant
