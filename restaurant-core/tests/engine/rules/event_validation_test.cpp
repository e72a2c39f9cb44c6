/*
 * Feeds order-event payloads to validate_order_event and checks both of its outcomes: the message
 * of the first rule broken, or the typed input built from an accepted payload. Refusals sit in one
 * table whose rows often break several rules at once, which fixes the order of the checks as well
 * as their wording. Accepted payloads are compared as whole values, so a field that is wrongly
 * filled fails a test just like one that is lost. Small builders make the long lists that probe
 * size limits and the expected inputs that share an order id.
 */
#include "restaurant-core/src/engine/rules/event_validation.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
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

// An accepted payload becomes "(valid)", which matches no expected message, so a rule that stops
// refusing shows up as a plain mismatch. The kind check is non-fatal and the message is still
// returned for comparison.
std::string message_of(const EngineResult<OrderEventInput>& result) {
  if (result) return "(valid)";
  EXPECT_EQ(result.error().kind, EngineErrorKind::validation);
  return result.error().message;
}

// A list of `count` JSON texts made by `element`, joined.
std::string list_of(std::size_t count, const std::function<std::string(std::size_t)>& element) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += element(i);
  }
  return text + "]";
}

// The doubled braces are how fmt writes literal ones. The defaults form a line that passes on its
// own, so a row that sets qty to "0" has that as its one fault. Neither argument is escaped, so
// they must not contain quotes or backslashes.
std::string line_json(const std::string& line_id, const char* qty = "1") {
  return fmt::format(R"({{"line_id":"{}","item_code":"BURGER","qty":"{}","rate":"4.50"}})", line_id, qty);
}

// The message has to match in full, so rewording one or moving a check fails here. Rows with
// several faults carry the ordering: {"covers":"many"} also lacks local_id and a table, yet the
// covers message is the one expected.
TEST(ValidateOrderEvent, RefusesTheFirstBadFieldInFieldOrder) {
  struct Case {
    const char* operation;
    std::string payload;
    std::string message;
  };
  // Each of these three lists is one entry over its limit: 200 ops, 500 items and 50 settled_by
  // ids. Their entries are valid, so the size is the only thing wrong with the list.
  const std::string ops_201 = list_of(201, [](std::size_t) { return std::string(R"({"op":"confirm"})"); });
  // The index keeps each line_id different; with a repeated id the row could be refused for
  // uniqueness instead of for length.
  const std::string lines_501 = list_of(501, [](std::size_t i) { return line_json(fmt::format("l{}", i)); });
  const std::string ids_51 = list_of(51, [](std::size_t i) { return fmt::format(R"("s{}")", i); });
  // Some neighbouring rows differ only in what is checked first. A line repeated inside one ticket
  // is reported as kots[0].line_ids, while a line shared by two tickets is reported by its own id.
  // A transfer of o1 with a table and merge_into o1 gets the self-merge message, and the same
  // transfer with o2 gets the one about doing both. A table_seq alone does not count as a transfer
  // target, but next to a waiter it is refused for lacking a table.
  const std::vector<Case> cases = {
      {"Create", R"({"local_id":"o1"})", "operation 'Create' is not supported for Tovira Order"},
      {"merge", R"([])", "operation 'merge' is not supported for Tovira Order"},
      {"create", R"([])", "payload must be an object"},
      {"close", R"("o1")", "payload must be an object"},

      // Create: header fields first, then the rest in order, then the rules across fields.
      {"create", R"({"local_id":"o1"})", "table is required for a dine_in order"},
      {"create", R"({"covers":"many"})", "payload.covers must be an integer"},
      {"create", R"({"local_id":"o1","table":"T1","covers":10000})", "payload.covers must be <= 9999"},
      {"create", R"({"local_id":"o1","order_type":"Takeaway"})",
       "payload.order_type must be one of dine_in, takeaway, delivery, quick_sale"},
      {"create",
       R"({"local_id":"o1","order_type":"takeaway","customer_phone":"01234567890123456789012345678901234567890"})",
       "payload.customer_phone is longer than 40 characters"},
      {"create", R"({"order_type":"takeaway","outlet":5})", "local_id is required"},
      {"create", R"({"local_id":"o1","order_type":"takeaway","source":"POS"})",
       "source must be one of pos, waiter, qr, online"},
      {"create", R"({"local_id":"o1","order_type":"takeaway","opened_at":"2024-05-01T10:30:00"})",
       "opened_at must carry a time zone (Z or +hh:mm)"},
      {"create", R"({"local_id":"o1","order_type":"takeaway","prepaid":"true"})", "prepaid must be true or false"},
      {"create", fmt::format(R"({{"local_id":"o1","order_type":"takeaway","items":{}}})", lines_501),
       "items may have at most 500 entries"},
      {"create",
       fmt::format(R"({{"local_id":"o1","order_type":"takeaway","items":[{},{}]}})", line_json("l1"),
                   line_json("l2", "0")),
       "items[1].qty must be positive"},
      {"create",
       fmt::format(R"({{"local_id":"o1","order_type":"takeaway","items":[{},{},{}]}})", line_json("l1"),
                   line_json("l2"), line_json("l1")),
       "items[].line_id must be unique"},
      {"create", R"({"local_id":"o1","order_type":"takeaway","table_seq":703})", "table_seq must be <= 702"},
      {"create", R"({"local_id":"o1","order_type":"takeaway","qr_request":"req 1"})",
       "qr_request must be an id of letters, digits, '.', '_', ':' or '-' (at most 140)"},
      {"create", R"({"local_id":"o1","table_seq":1})", "table_seq needs a table"},
      {"create", R"({"local_id":"o1","order_type":"delivery","customer_name":"Ann"})",
       "a delivery order needs the customer's name and phone"},
      {"create", R"({"local_id":"o1","order_type":"delivery","customer_phone":"555 0101"})",
       "a delivery order needs the customer's name and phone"},
      {"create", R"({"local_id":"o1","order_type":"takeaway","delivery_address_text":"Flat 2"})",
       "delivery_address is only for a delivery order"},
      {"create", R"({"local_id":"o1","order_type":"takeaway","external_order_id":"E-77"})",
       "external_order_id needs the source_platform it belongs to"},

      // Update: the list and its bound come before the order's id.
      {"update", R"({"local_id":"o1"})", "ops is required"},
      {"update", R"({"local_id":"o1","ops":{}})", "ops must be a list"},
      {"update", R"({"local_id":"o1","ops":[]})", "ops must not be empty"},
      {"update", fmt::format(R"({{"ops":{}}})", ops_201), "ops may have at most 200 entries"},
      {"update", R"({"ops":[{"op":"confirm"}]})", "local_id is required"},
      {"update", R"({"local_id":"o1","ops":[{"op":"add","line":{"line_id":"l1","item_code":"A","qty":0,"rate":1}}]})",
       "ops[0].line.qty must be positive"},
      {"update", R"({"local_id":"o1","ops":[{"op":"confirm"},{"op":"Add"},{"op":"x"}]})",
       "ops[1].op must be one of add, remove, qty, notes, modifiers, seat, course, status, header, confirm, bill, "
       "reopen, kot_printed, kot_bump, kot_recall, kot_rush, split, delivery_address, delivery_driver, "
       "delivery_status, price"},

      // Fire: tickets are checked whole before the order's id.
      {"fire", R"({"local_id":"o1","kots":[],"line_ids":["l1"]})", "send either kots or line_ids, not both"},
      {"fire", R"({"local_id":"o1","kots":{}})", "kots must be a list"},
      {"fire", R"({"local_id":"o1","line_ids":["l1","l1"]})", "line_ids lists a line twice"},
      {"fire", R"({"kots":[{"line_ids":["l1","l2"]},{"line_ids":["l3","l1"]}]})", "line l1 is on two tickets"},
      {"fire", R"({"kots":[{"line_ids":["l1","l2","l1"]},{"line_ids":["l3"]}]})",
       "kots[0].line_ids lists a line twice"},
      {"fire", R"({"kots":[{"local_id":"k1","line_ids":["l1"]},{"local_id":"k1","line_ids":["l2"]}]})",
       "kots[].local_id must be unique"},
      {"fire", R"({"kots":[{"line_ids":["l1"]},"k2"]})", "kots[1] must be an object"},
      {"fire", R"({"kots":[{"station":"grill"}]})", "kots[0].line_ids is required"},
      {"fire", R"({"kots":[{"local_id":"-k","line_ids":["l1"]}]})",
       "kots[0].local_id must be an id of letters, digits, '.', '_', ':' or '-' (at most 140)"},
      {"fire", R"({"kots":[{"line_ids":["l1"],"refire":2}]})", "kots[0].refire must be true or false"},
      {"fire", R"({"kots":[{"line_ids":["l1"]}]})", "local_id is required"},
      {"fire", R"({"local_id":"o1","fired_at":5})", "fired_at must be an ISO-8601 time"},

      // Void.
      {"void", R"({"line_ids":["l1"],"reason":"spilt"})", "local_id is required"},
      {"void", R"({"local_id":"o1","line_ids":["l1"]})", "reason is required"},
      {"void", R"({"local_id":"o1","reason":"  "})", "reason is required"},

      // Transfer.
      {"transfer", R"({"local_id":"o1"})", "transfer needs a table, a waiter or merge_into"},
      {"transfer", R"({"local_id":"o1","table_seq":2})", "transfer needs a table, a waiter or merge_into"},
      {"transfer", R"({"local_id":"o1","waiter":"Ann","table_seq":2})", "table_seq is only used with table"},
      {"transfer", R"({"local_id":"o1","table":"T2","line_ids":["l1"]})", "line_ids are only used with merge_into"},
      {"transfer", R"({"local_id":"o1","table":"T2","merge_into":"o1"})", "an order cannot be merged into itself"},
      {"transfer", R"({"local_id":"o1","table":"T2","merge_into":"o2"})",
       "move the table or merge the order, not both in one event"},

      // Close.
      {"close", R"({"local_id":"o1","settled_by":[" "]})", "settled_by[0] is required"},
      {"close", fmt::format(R"({{"local_id":"o1","settled_by":{}}})", ids_51),
       "settled_by may have at most 50 entries"},
      {"close", R"({"settled_by":["b1"]})", "local_id is required"},
  };
  for (const Case& c : cases) {
    // The payload is cut to 200 characters in the failure text because the size-limit rows run to
    // hundreds of entries.
    EXPECT_EQ(message_of(validate_order_event(c.operation, json(c.payload))), c.message)
        << c.operation << " " << c.payload.substr(0, 200);
  }
}

// Builds an expected input from its defaults plus the id "o1", then lets the callback change what
// the payload sets. Whatever the callback leaves alone is therefore asserted to hold its default.
// Callers must name Input explicitly, since it cannot be deduced from a lambda through
// std::function.
template <class Input>
Input with_id(const std::function<void(Input&)>& set) {
  Input input;
  input.local_id = "o1";
  set(input);
  return input;
}

// Each row pairs a payload with the fields it should change from the defaults. The id is sent as "
// o1 " in the first row and still has to equal "o1", so trimming is covered too.
TEST(ValidateOrderEvent, CreateAppliesDefaultsAndPassesWhatTheRulesAllow) {
  using Set = std::function<void(CreateInput&)>;
  const std::vector<std::pair<std::string, Set>> cases = {
      // Source pos, no items, both flags off.
      {R"({"local_id":" o1 ","order_type":"takeaway"})", [](CreateInput& c) { c.order_type = "takeaway"; }},
      // A table_seq of 0 is no table_seq, so it needs no table.
      {R"({"local_id":"o1","order_type":"quick_sale","table_seq":0,"source":"","qr_request":" ","items":[]})",
       [](CreateInput& c) { c.order_type = "quick_sale"; }},
      {R"({"local_id":"o1","table":"T4","table_seq":"2","covers":"0"})",
       [](CreateInput& c) {
         // No order_type is sent or expected here, so the row relies on the default, which the
         // refusal table shows to be dine_in; that is why it has to name a table.
         c.table = "T4";
         // Both numbers arrive as strings, "2" and "0", and are expected as integers. Zero is a
         // legal covers value, whereas a table_seq of 0 counts as not sent.
         c.table_seq = 2;
         c.covers = 0;
       }},
      {R"({"local_id":"o1","order_type":"delivery","customer":"CUST-1","customer_phone":"555 0101"})",
       [](CreateInput& c) {
         c.order_type = "delivery";
         // A customer id can stand in for the name: this id with a phone passes, while the phone
         // alone is refused in the table above.
         c.customer = "CUST-1";
         c.customer_phone = "555 0101";
       }},
      {R"({"local_id":"o1","order_type":"delivery","source_platform":"Eats","external_order_id":"E-77"})",
       [](CreateInput& c) {
         c.order_type = "delivery";
         // With a source_platform the delivery passes without any name or phone, and the
         // external_order_id has the platform it must belong to.
         c.source_platform = "Eats";
         c.external_order_id = "E-77";
       }},
  };
  for (const auto& [payload, set] : cases) {
    const auto event = validate_order_event("create", json(payload));
    // Dereferencing a failed result is undefined, so this must stop the test before the std::get
    // below. Being fatal, it also skips the remaining rows; the message names the payload that
    // ended the run.
    ASSERT_TRUE(event) << payload << ": " << event.error().message;
    EXPECT_EQ(std::get<CreateInput>(*event), with_id<CreateInput>(set)) << payload;
  }
}

TEST(ValidateOrderEvent, CreateReadsEveryField) {
  // The payload mixes the accepted spellings on purpose: padded text, an empty table, a number and
  // a string for the two flags, and a space instead of T in the time. The key "unknown" holds an
  // object and must be ignored, not refused.
  const auto event = validate_order_event("create", json(R"({
    "local_id":"0190b7e2-4a1c-7c3e-9f00-6d2a1b3c4d5e","order_number":" D-0042 ","order_type":"delivery",
    "table":"","covers":3,"customer":"CUST-9","customer_name":"Ann Lee","customer_phone":"555 0101",
    "waiter":"Sam","notes":"ring twice","outlet":"Main Hall","source":"online",
    "opened_at":"2024-05-01 10:30:00.500+03:00","needs_confirmation":1,"prepaid":"1",
    "delivery_address":"12 High St","delivery_address_text":"Flat 2, blue door","source_platform":"Eats",
    "external_order_id":"E-77","qr_request":"qr-5","unknown":{"ignored":true},
    "items":[{"line_id":"l1","item_code":"BURGER","qty":"2","rate":"4.50",
              "modifiers":[{"group":"Size","option":"Large","price_delta":"1.25"}],"notes":"no onions","seat":2},
             {"line_id":"l2","item_code":"COLA","qty":1,"rate":"2"}]})"));
  ASSERT_TRUE(event) << event.error().message;
  const auto& create = std::get<CreateInput>(*event);

  // The table is deliberately not assigned below: the payload sends it as an empty string, which
  // has to read the same as leaving it out.
  CreateInput expected;
  expected.local_id = "0190b7e2-4a1c-7c3e-9f00-6d2a1b3c4d5e";
  // Sent with a space on each side, so this also checks that the text is trimmed.
  expected.order_number = "D-0042";
  expected.order_type = "delivery";
  expected.covers = 3;
  expected.customer = "CUST-9";
  expected.customer_name = "Ann Lee";
  expected.customer_phone = "555 0101";
  expected.waiter = "Sam";
  expected.notes = "ring twice";
  expected.outlet = "Main Hall";
  expected.source = "online";
  // The space between date and time becomes T, while the fraction and the +03:00 offset stay as
  // sent; the time is not converted to UTC.
  expected.opened_at = "2024-05-01T10:30:00.500+03:00";
  // Sent as the number 1, and prepaid below as the string "1"; both must come out true, although
  // the string "true" is refused for prepaid.
  expected.needs_confirmation = true;
  expected.prepaid = true;
  expected.delivery_address = "12 High St";
  expected.delivery_address_text = "Flat 2, blue door";
  expected.source_platform = "Eats";
  expected.external_order_id = "E-77";
  expected.qr_request = "qr-5";
  ItemLineInput burger;
  burger.line_id = "l1";
  burger.item_code = "BURGER";
  burger.qty = dec("2");
  burger.rate = dec("4.50");
  // The payload gives only group, option and price_delta. The two empty values and the 1 before
  // the price are what the reader has to fill in by itself.
  burger.modifiers = {{"Size", "Large", std::nullopt, std::nullopt, dec("1"), dec("1.25")}};
  burger.notes = "no onions";
  burger.seat = 2;
  ItemLineInput cola;
  cola.line_id = "l2";
  cola.item_code = "COLA";
  cola.qty = dec("1");
  cola.rate = dec("2");
  expected.items = {burger, cola};
  EXPECT_EQ(create, expected);
}

// Order matters because the ops are compared as a vector of variants: the same ops in another
// order, or one read as a different alternative, would fail.
TEST(ValidateOrderEvent, UpdateKeepsItsOpsInOrderAsTheirVariants) {
  const auto event = validate_order_event("update", json(R"({"local_id":"o1","ops":[
    {"op":"add","line":{"line_id":"l3","item_code":"FRIES","qty":"1","rate":"3"}},
    {"op":"qty","line_id":"l1","qty":"3"},
    {"op":"header","table":"T9","covers":4},
    {"op":"kot_rush","kot":"k1"},
    {"op":"delivery_address","address":null},
    {"op":"price","line_id":"l2","rate":"1.75","approved_by":"Maya"}]})"));
  ASSERT_TRUE(event) << event.error().message;
  const auto& update = std::get<UpdateInput>(*event);
  EXPECT_EQ(update.local_id, "o1");

  ItemLineInput fries;
  fries.line_id = "l3";
  fries.item_code = "FRIES";
  fries.qty = dec("1");
  fries.rate = dec("3");
  // One header op holding table and covers becomes a single HeaderOp with two entries, each using
  // the member that fits its kind. kot_rush carries no flag in the payload, yet is expected as the
  // rush action with true. The address sent as null is an engaged outer optional around an empty
  // inner one, which keeps "clear the address" apart from "address not mentioned", the plain
  // nullopt beside it.
  const std::vector<OrderOp> expected = {
      AddOp{fries},
      QtyOp{"l1", dec("3")},
      HeaderOp{{{HeaderKind::table, "T9", std::nullopt}, {HeaderKind::covers, std::nullopt, 4}}},
      KotOp{"k1", std::nullopt, KotAction::rush, true},
      DeliveryAddressOp{std::make_optional(std::optional<std::string>()), std::nullopt},
      PriceOp{"l2", dec("1.75"), "Maya"},
  };
  EXPECT_EQ(update.ops, expected);

  // Two hundred is the most an update may carry.
  const std::string ops_200 = list_of(200, [](std::size_t) { return std::string(R"({"op":"confirm"})"); });
  // The accepting side of the limit whose refusing side is the 201-entry row; together they catch
  // a bound that is off by one either way.
  const auto largest = validate_order_event("update", json(fmt::format(R"({{"local_id":"o1","ops":{}}})", ops_200)));
  ASSERT_TRUE(largest) << largest.error().message;
  EXPECT_EQ(std::get<UpdateInput>(*largest).ops.size(), 200u);
}

// The first ticket fills its fields and the second sends little more than its lines, so values
// leaking from one ticket into the next would show.
TEST(ValidateOrderEvent, FireVoidTransferAndCloseReadTheirFields) {
  FireInput tickets = with_id<FireInput>([](FireInput& f) {
    KotInput grill;
    grill.local_id = "k1";
    grill.station = "grill";
    grill.line_ids = {"l1", "l2"};
    grill.printed_no = "K-0007";
    grill.rush = true;
    // Sent with +00:00 and expected as Z. The fired_at below keeps its +01:00, so only a zero
    // offset is rewritten.
    grill.printed_at = "2024-05-01T10:30:00Z";
    KotInput bar;
    // No local_id or station is set for this ticket because the payload has none; both are
    // optional on a ticket, unlike line_ids.
    bar.line_ids = {"l3"};
    bar.refire = true;
    f.kots = std::vector<KotInput>{grill, bar};
    f.fired_at = "2024-05-01T10:29:00+01:00";
  });
  // The expected value is the OrderEventInput variant itself, so comparing it checks which
  // alternative the operation produced as well as the fields inside.
  const std::vector<std::tuple<const char*, std::string, OrderEventInput>> cases = {
      {"fire", R"({"local_id":"o1"})", with_id<FireInput>([](FireInput&) {})},
      {"fire",
       R"({"local_id":"o1","fired_at":"2024-05-01T10:29:00+01:00","kots":[
           {"local_id":"k1","station":"grill","line_ids":["l1","l2"],"printed_no":"K-0007","rush":true,
            "printed_at":"2024-05-01T10:30:00+00:00"},
           {"line_ids":["l3"],"refire":"1"}]})",
       tickets},
      {"fire", R"({"local_id":"o1","line_ids":[]})",
       with_id<FireInput>([](FireInput& f) { f.line_ids = std::vector<std::string>{}; })},
      {"void", R"({"local_id":"o1","line_ids":[],"reason":" spilt ","voided_by":"Sam","approved_by":"Maya"})",
       with_id<VoidInput>([](VoidInput& v) {
         // An empty list is accepted for a void and expected as a list that was sent. It must not
         // be turned into a refusal, as an empty ops list is for an update.
         v.line_ids = std::vector<std::string>{};
         // Padded as " spilt " in the payload; a reason made of blanks alone is refused, so
         // trimming comes before the required check.
         v.reason = "spilt";
         v.voided_by = "Sam";
         v.approved_by = "Maya";
       })},
      {"transfer", R"({"local_id":"o1","waiter":"Ann"})",
       with_id<TransferInput>([](TransferInput& t) { t.waiter = "Ann"; })},
      {"transfer", R"({"local_id":"o1","table":"T2","table_seq":3,"waiter":"Ann"})",
       with_id<TransferInput>([](TransferInput& t) {
         // A new table, its table_seq and a waiter may travel in one transfer; it is table and
         // merge_into that exclude each other.
         t.table = "T2";
         t.table_seq = 3;
         t.waiter = "Ann";
       })},
      {"transfer", R"({"local_id":"o1","merge_into":"o2","line_ids":["l1","l4"]})",
       with_id<TransferInput>([](TransferInput& t) {
         // line_ids are allowed here because merge_into is present; with a table instead, the same
         // field is refused.
         t.merge_into = "o2";
         t.line_ids = std::vector<std::string>{"l1", "l4"};
       })},
      {"close", R"({"local_id":"o1"})", with_id<CloseInput>([](CloseInput&) {})},
      {"close", R"({"local_id":"o1","settled_by":["b1"," b2 "],"at":"2024-05-01T23:00:00Z"})",
       with_id<CloseInput>([](CloseInput& c) {
         // The second id is sent as " b2 ", so ids inside a list are trimmed one by one.
         c.settled_by = {"b1", "b2"};
         c.at = "2024-05-01T23:00:00Z";
       })},
  };
  for (const auto& [operation, payload, expected] : cases) {
    const auto event = validate_order_event(operation, json(payload));
    ASSERT_TRUE(event) << operation << " " << payload << ": " << event.error().message;
    EXPECT_EQ(*event, expected) << operation << " " << payload;
  }
}

}  // namespace
}  // namespace restaurant
