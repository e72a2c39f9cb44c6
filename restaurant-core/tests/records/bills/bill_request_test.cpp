/*
 * Checks the readers and the writer for bill requests with their four split modes, and the reader
 * for settle inputs, which hold a bill request together with payments, credit and approvals.
 * Refused texts sit in tables beside their exact messages, and small helpers build the wrapping
 * object or very long maps and lists. Messages from an already parsed value carry no position, so
 * one test goes through read_json_text to check line and column. Written text is compared whole,
 * which fixes both field order and map order.
 */
#include "restaurant-core/src/records/bills/bill_request.hpp"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::failure_message;
using pos::testing::json;

// A request for order A1 around the given split object.
std::string with_split(const std::string& split) { return R"({"orderLocalId":"A1","split":)" + split + "}"; }

// Entries "k0".."k{n-1}", each given the value text.
std::string entries(int n, const std::string& value) {
  // A call with 2 and "0" gives {"k0":0,"k1":0}. The keys all differ, so a repeated key cannot be
  // the reason a map is refused. The value is passed as an argument, so braces in it need no
  // doubling.
  std::string out = "{";
  for (int i = 0; i < n; ++i) out += fmt::format(R"({}"k{}":{})", i == 0 ? "" : ",", i, value);
  return out + "}";
}

// A call with 3 and "0" gives [0,0,0], and a count of zero gives [].
std::string list_of(int n, const std::string& element) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i == 0 ? "" : ",") + element;
  return out + "]";
}

TEST(BillRequest, ReadsEachSplitMode) {
  // The unknown key pendingSync is ignored, and the absent serviceCharge and tips become false and
  // an empty map.
  const auto none = read_bill_request(json(R"({"orderLocalId":"A1","split":{"mode":"none"},"pendingSync":true})"));
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(*none, (BillRequest{"A1", SplitNone{}, false, {}}));

  const auto item = read_bill_request(json(with_split(R"({"mode":"item","bills":2})")));
  ASSERT_TRUE(item) << item.error().message;
  EXPECT_EQ(item->split, SplitRequest(SplitItem{2, {}, {}}));

  // Here mode comes after assign, so the reader cannot count on seeing it first. It takes assigned
  // numbers as they are: 7 and -1 lie outside three bills and still read.
  const auto full = read_bill_request(
      json(R"({"split":{"assign":{"b":-1,"a":7},"mode":"item","bills":3,"shares":{"L1":[0,1]}},"orderLocalId":"A1",)"
           R"("serviceCharge":true,"tips":{"bill-2":"1.50","all":"2"}})"));
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(
      *full,
      (BillRequest{
          "A1", SplitItem{3, {{"a", 7}, {"b", -1}}, {{"L1", {0, 1}}}}, true, {{"all", "2"}, {"bill-2", "1.50"}}}));

  // Zero parts are accepted by the reader, and 100 is the largest count it takes.
  EXPECT_EQ(read_split_request(json(R"({"mode":"equal","parts":0})")), SplitRequest(SplitEqual{0}));
  EXPECT_EQ(read_split_request(json(R"({"mode":"equal","parts":100})")), SplitRequest(SplitEqual{100}));
  EXPECT_EQ(read_split_request(json(R"({"mode":"seat"})")), SplitRequest(SplitSeat{}));
  // With mode none, parts is skipped without a look at its type.
  EXPECT_EQ(read_split_request(json(R"({"mode":"none","parts":"x"})")), SplitRequest(SplitNone{}));
}

TEST(BillRequest, ReadsThePositionalForms) {
  // The mode comes first, then that mode's fields in order: bills, assign and shares for item.
  // Trailing maps may be left off and are then empty. Array and object forms can be mixed, as in
  // the last case.
  EXPECT_EQ(read_split_request(json(R"(["none"])")), SplitRequest(SplitNone{}));
  EXPECT_EQ(read_split_request(json(R"(["equal",3])")), SplitRequest(SplitEqual{3}));
  EXPECT_EQ(read_split_request(json(R"(["item",2,{"L1":1}])")), SplitRequest(SplitItem{2, {{"L1", 1}}, {}}));
  EXPECT_EQ(read_split_request(json(R"(["seat",{"L1":[1]}])")), SplitRequest(SplitSeat{{{"L1", {1}}}}));
  EXPECT_EQ(read_bill_request(json(R"(["A1",["none"]])")), (BillRequest{"A1", SplitNone{}, false, {}}));
  EXPECT_EQ(read_bill_request(json(R"(["A1",{"mode":"equal","parts":2},true,{"all":"1"}])")),
            (BillRequest{"A1", SplitEqual{2}, true, {{"all", "1"}}}));
}

TEST(BillRequest, RefusesMalformedRequests) {
  // A count passes two checks in turn: 4294967296 is one more than a u32 can hold and fails the
  // first, while 4294967295 fits and then fails the limit of 100. For a split in array form, the
  // length in the message leaves out the mode, so an array with just "equal" gives 0. A field with
  // a default may be absent, but null is refused.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"split":{"mode":"none"}})", "missing field `orderLocalId`"},
      {R"({"orderLocalId":"A1"})", "missing field `split`"},
      {R"({"orderLocalId":"A1","orderLocalId":"A2","split":{"mode":"none"}})", "duplicate field `orderLocalId`"},
      {with_split(R"({"mode":"equal"})"), "missing field `parts`"},
      {with_split(R"({"parts":2})"), "missing field `mode`"},
      {with_split(R"({"mode":"none","mode":"none"})"), "duplicate field `mode`"},
      {with_split(R"({"mode":"Equal"})"), "unknown variant `Equal`, expected one of `none`, `equal`, `item`, `seat`"},
      {with_split(R"({"mode":"Seat"})"), "unknown variant `Seat`, expected one of `none`, `equal`, `item`, `seat`"},
      {with_split(R"({"mode":1})"), "invalid type: integer `1`, expected variant identifier"},
      {with_split(R"({"mode":"item","assign":{}})"), "missing field `bills`"},
      {with_split(R"({"mode":"item","bills":1,"bills":2})"), "duplicate field `bills`"},
      {with_split(R"({"mode":"equal","parts":4294967296})"), "invalid value: integer `4294967296`, expected u32"},
      {with_split(R"({"mode":"equal","parts":-1})"), "invalid value: integer `-1`, expected u32"},
      {with_split(R"({"mode":"equal","parts":2.5})"), "invalid type: floating point `2.5`, expected u32"},
      {with_split(R"({"mode":"equal","parts":101})"), "invalid value: integer `101`, expected at most 100 parts"},
      {with_split(R"({"mode":"equal","parts":4294967295})"),
       "invalid value: integer `4294967295`, expected at most 100 parts"},
      {with_split(R"({"mode":"item","bills":101})"), "invalid value: integer `101`, expected at most 100 bills"},
      {with_split(R"({"mode":"item","bills":null})"), "invalid type: null, expected u32"},
      {with_split(R"({"mode":"item","bills":1,"assign":null})"), "invalid type: null, expected a map"},
      {with_split(R"({"mode":"item","bills":1,"assign":{"L1":"0"}})"), R"(invalid type: string "0", expected i64)"},
      {with_split(R"({"mode":"seat","shares":{"L1":[0.5]}})"), "invalid type: floating point `0.5`, expected i64"},
      {with_split(R"({"mode":"seat","shares":{"L1":1}})"), "invalid type: integer `1`, expected a sequence"},
      {with_split(R"("none")"), R"(invalid type: string "none", expected internally tagged enum SplitRequest)"},
      {with_split("[]"), "missing field `mode`"},
      {with_split(R"(["equal"])"), "invalid length 0, expected struct variant SplitRequest::Equal with 1 element"},
      {with_split(R"(["item"])"), "invalid length 0, expected struct variant SplitRequest::Item with 3 elements"},
      {R"({"orderLocalId":"A1","split":{"mode":"none"},"serviceCharge":null})",
       "invalid type: null, expected a boolean"},
      {R"({"orderLocalId":"A1","split":{"mode":"none"},"tips":null})", "invalid type: null, expected a map"},
      {R"({"orderLocalId":"A1","split":{"mode":"none"},"tips":{"all":1}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"orderLocalId":7,"split":{"mode":"none"}})", "invalid type: integer `7`, expected a string"},
      {R"(["A1"])", "invalid length 1, expected struct BillRequest with 4 elements"},
      {R"([])", "invalid length 0, expected struct BillRequest with 4 elements"},
      {R"(["A1",["none"],false,{},1])", "invalid length 5, expected fewer elements in array"},
      {"true", "invalid type: boolean `true`, expected struct BillRequest"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_message(read_bill_request(json(c.text))), c.message) << c.text;
}

// Each map and list is capped before its entries are read, so a huge input
// costs no more than the cap.
TEST(BillRequest, CapsEveryMapAndList) {
  const std::string over = "invalid length 1001, expected at most 1000 entries";
  // An empty message marks a request that must be read: 1000 entries pass and 1001 do not. The
  // limit also holds for a single list inside shares, not just for the map around it.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {with_split(R"({"mode":"item","bills":1,"assign":)" + entries(1000, "0") + "}"), ""},
      {with_split(R"({"mode":"item","bills":1,"assign":)" + entries(1001, "0") + "}"), over},
      {with_split(R"({"mode":"item","bills":1,"shares":)" + entries(1001, "[]") + "}"), over},
      {with_split(R"({"mode":"seat","shares":)" + entries(1001, "[]") + "}"), over},
      {with_split(R"({"mode":"seat","shares":{"L1":)" + list_of(1000, "0") + "}}"), ""},
      {with_split(R"({"mode":"seat","shares":{"L1":)" + list_of(1001, "0") + "}}"), over},
      {R"({"orderLocalId":"A1","split":{"mode":"none"},"tips":)" + entries(1001, R"("1")") + "}", over},
  };
  for (const auto& c : cases) {
    const auto read = read_bill_request(json(c.text));
    if (c.message.empty()) {
      // The streamed text is evaluated only when the check fails, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(read) << read.error().message;
    } else {
      EXPECT_EQ(failure_message(read), c.message);
    }
  }
}

TEST(BillRequest, TextFormErrorsCarryTheirPosition) {
  // The missing field is noticed at the brace that closes split, which is column 24 of the second
  // line.
  const std::string text = "{\"orderLocalId\":\"A1\",\n\"split\":{\"mode\":\"equal\"}}";
  EXPECT_EQ(pos::testing::failure_text(pos::read_json_text(text, read_bill_request)),
            "missing field `parts` at line 2 column 24");
  // Here the value itself is refused, so the position is its last digit: the leading space is
  // column 1 and 101 takes columns 26 to 28.
  EXPECT_EQ(pos::testing::failure_text(
                pos::read_json_text("[\"A1\",\n {\"mode\":\"equal\",\"parts\":101}]", read_bill_request)),
            "invalid value: integer `101`, expected at most 100 parts at line 2 column 28");
}

TEST(BillRequest, WritesFieldsInOrderAndMapsByKey) {
  // Defaults are written out, so a request read without serviceCharge and tips gains both, and a
  // split given as an array comes back as an object.
  EXPECT_EQ(pos::write_json(bill_request_json(*read_bill_request(json(R"({"orderLocalId":"A1","split":["none"]})")))),
            R"({"orderLocalId":"A1","split":{"mode":"none"},"serviceCharge":false,"tips":{}})");
  // The maps are filled out of order, yet the text must list a before b, l1 before l2 and all
  // before bill-2.
  const BillRequest item{"A1",
                         SplitItem{3, {{"b", -1}, {"a", 7}}, {{"l2", {1}}, {"l1", {0, 1}}}},
                         true,
                         {{"bill-2", "1.50"}, {"all", "2"}}};
  const std::string text = pos::write_json(bill_request_json(item));
  EXPECT_EQ(text, R"({"orderLocalId":"A1","split":{"mode":"item","bills":3,"assign":{"a":7,"b":-1},)"
                  R"("shares":{"l1":[0,1],"l2":[1]}},"serviceCharge":true,"tips":{"all":"2","bill-2":"1.50"}})");
  EXPECT_EQ(read_bill_request(json(text)), item);
  EXPECT_EQ(pos::write_json(bill_request_json({"A1", SplitEqual{4}, false, {}})),
            R"({"orderLocalId":"A1","split":{"mode":"equal","parts":4},"serviceCharge":false,"tips":{}})");
  // The empty list under l2 is written out, not dropped.
  EXPECT_EQ(
      pos::write_json(bill_request_json({"A1", SplitSeat{{{"l2", {}}, {"l1", {2}}}}, false, {}})),
      R"({"orderLocalId":"A1","split":{"mode":"seat","shares":{"l1":[2],"l2":[]}},"serviceCharge":false,"tips":{}})");
}

TEST(BillRequest, TellsAStoredEqualSplit) {
  // This looks at the raw JSON value and needs no complete request: orderLocalId is absent here
  // and the answer is still true. A mode wrapped in an array, a split that is a string and a root
  // that is an array all give false instead of an error.
  EXPECT_TRUE(is_equal_split(json(R"({"split":{"mode":"equal","parts":3}})")));
  EXPECT_FALSE(is_equal_split(json(R"({"split":{"mode":"item"}})")));
  EXPECT_FALSE(is_equal_split(json(R"({"split":{"mode":["equal"]}})")));
  EXPECT_FALSE(is_equal_split(json(R"({"split":"equal"})")));
  EXPECT_FALSE(is_equal_split(json(R"([{"split":{"mode":"equal"}}])")));
}

// Inserted by fmt::format as an argument, so its braces stay single while those in the format
// strings around it are doubled.
constexpr const char* kRequest = R"({"orderLocalId":"A1","split":{"mode":"none"}})";

TEST(SettleInput, ReadsRequiredAndDefaultedFields) {
  const auto plain = read_settle_input(json(fmt::format(R"({{"request":{},"partId":"all","payments":[]}})", kRequest)));
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->request.order_local_id, "A1");
  EXPECT_EQ(plain->part_id, "all");
  EXPECT_TRUE(plain->payments.empty());
  // One check covers four defaults and fails if any of them is set.
  EXPECT_FALSE(plain->tendered || plain->credit || plain->print_receipt || plain->complete_for_provider);
  EXPECT_TRUE(plain->approvals.empty());

  const auto full = read_settle_input(json(fmt::format(
      R"({{"request":{},"partId":"part-1","payments":[{{"modeOfPayment":"Cash","amount":"20"}}],"tendered":"50",)"
      R"("printReceipt":true,"completeForProvider":false,"credit":{{"customerKey":"C1","amount":"5"}},)"
      R"("approvals":[{{"action":"credit_sale","approver":"mgr","at":"2026-01-01T00:00:00.000Z"}}]}})",
      kRequest)));
  ASSERT_TRUE(full) << full.error().message;
  // Stops the test on a wrong count, before payments[0] could read past the end of an empty list.
  ASSERT_EQ(full->payments.size(), 1U);
  EXPECT_EQ(full->payments[0].mode_of_payment, "Cash");
  EXPECT_EQ(full->tendered, "50");
  EXPECT_TRUE(full->print_receipt);
  ASSERT_TRUE(full->credit);
  EXPECT_EQ(full->credit->customer_key, "C1");
  ASSERT_EQ(full->approvals.size(), 1U);
  EXPECT_EQ(full->approvals[0].approver, "mgr");

  // The values are request, partId, payments, tendered and printReceipt, so null leaves tendered
  // unset and true lands on printReceipt. The remaining three of the eight fields take their
  // defaults.
  const auto positional = read_settle_input(json(fmt::format(R"([{},"all",[],null,true])", kRequest)));
  ASSERT_TRUE(positional) << positional.error().message;
  EXPECT_TRUE(positional->print_receipt);

  // The three required values alone default the rest.
  const auto three = read_settle_input(json(fmt::format(R"([{},"all",[]])", kRequest)));
  ASSERT_TRUE(three) << three.error().message;
  EXPECT_EQ(three->part_id, "all");
  EXPECT_FALSE(three->tendered || three->credit || three->print_receipt || three->complete_for_provider);
  EXPECT_TRUE(three->approvals.empty());
}

TEST(SettleInput, RefusesMalformedInputs) {
  // A complete, valid approval, so a list of 1001 of them can be refused for its length alone.
  const std::string approval = R"({"action":"credit_sale","approver":"m","at":"t"})";
  // A credit does not replace payments: the first case gives one and the list is still required,
  // though it may be empty. Refusals inside the nested request come through with their own text,
  // as the case with 101 parts shows. The format call there has no arguments and just turns
  // doubled braces into single ones.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {fmt::format(R"({{"request":{},"partId":"all","credit":{{"customerKey":"C1","amount":"5"}}}})", kRequest),
       "missing field `payments`"},
      {R"({"partId":"all","payments":[]})", "missing field `request`"},
      {fmt::format(R"({{"request":{},"payments":[]}})", kRequest), "missing field `partId`"},
      {fmt::format(R"({{"request":{},"partId":"all","payments":null}})", kRequest),
       "invalid type: null, expected a sequence"},
      {fmt::format(R"({{"request":{},"partId":"all","payments":[],"printReceipt":null}})", kRequest),
       "invalid type: null, expected a boolean"},
      {fmt::format(R"({{"request":{},"partId":"all","payments":{}}})", kRequest,
                   list_of(1001, R"({"modeOfPayment":"Cash","amount":"1"})")),
       "invalid length 1001, expected at most 1000 entries"},
      {fmt::format(R"({{"request":{},"partId":"all","payments":[],"approvals":{}}})", kRequest,
                   list_of(1001, approval)),
       "invalid length 1001, expected at most 1000 entries"},
      {fmt::format(R"({{"request":{{"orderLocalId":"A1","split":{{"mode":"equal","parts":101}}}},"partId":"all",)"
                   R"("payments":[]}})"),
       "invalid value: integer `101`, expected at most 100 parts"},
      {"[]", "invalid length 0, expected struct SettleInput with 8 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_message(read_settle_input(json(c.text))), c.message) << c.text;
}

}  // namespace
}  // namespace restaurant
