/*
 * Checks how settle_bill and cancel_credit_bill read their input, and how a finished settlement is
 * written as JSON. The first test needs no outlet: reaching the not_configured refusal proves that
 * the input was read, while a bad input stops earlier with its own message. The second calls
 * settle_answer directly on a result built by hand.
 */
#include "restaurant-pos/src/commands/orders/settle_commands.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using testing::Outcome;
using testing::ShellOnDisk;

constexpr std::string_view kRequest = R"({"orderLocalId":"ord-1","split":{"mode":"none"}})";

// Puts the shared request between two pieces of JSON, so a case shows just the part it varies.
std::string with_request(std::string_view before, std::string_view after) {
  return std::string(before) + std::string(kRequest) + std::string(after);
}

TEST(SettleCommands, SettleAndCancelInputsAreReadBeforeAnythingRuns) {
  ShellOnDisk shell;
  struct Case {
    std::string name;
    std::string body;
    Outcome expected;
  };
  // An input that reads reaches the settlement or the cancel, which a till
  // without an outlet refuses.
  const Outcome settle_runs{true, R"({"code":"not_configured","message":"Set up this till with an outlet first"})"};
  // Input may be an object or a list by position. A list of three is accepted although the message
  // speaks of 8 elements, whereas two stops before the payments. In an object, an unknown key such
  // as "extra" is ignored and a missing "payments" is refused.
  const Case cases[] = {
      {"settle_bill", with_request(R"({"input":[)", R"(,"all",[{"modeOfPayment":"Cash","amount":"5"}]]})"),
       settle_runs},
      {"settle_bill", with_request(R"({"input":{"request":)", R"(,"partId":"all","payments":[],"extra":1}})"),
       settle_runs},
      {"settle_bill",
       with_request(R"({"input":{"request":)", R"(,"partId":"all"}})"),
       {true, R"("invalid args `input` for command `settle_bill`: missing field `payments`")"}},
      {"settle_bill",
       with_request(R"({"input":[)", R"(,"all"]})"),
       {true,
        R"("invalid args `input` for command `settle_bill`: invalid length 2, expected struct SettleInput with 8 elements")"}},
      {"cancel_credit_bill", R"({"input":["bill-1","Wrong table",null,false,[],"tap-1"]})", settle_runs},
      {"cancel_credit_bill",
       R"({"input":{"billKey":"bill-1","reason":"Wrong table"}})",
       {true, R"("invalid args `input` for command `cancel_credit_bill`: missing field `clientRef`")"}},
  };
  // The body is printed on failure because several cases share a command name.
  for (const Case& c : cases) EXPECT_EQ(shell.call_json(c.name, c.body), c.expected) << c.body;
}

TEST(SettleCommands, ReceiptIsNullWithoutAPrintAndConfirmedWithoutUnconfirmed) {
  restaurant::SettleResult result;
  result.invoice_local_id = "inv-1";
  result.receipt_no = "T1-0001";
  result.change = "0.500";
  result.settled = true;
  result.order.local_id = "ord-1";
  const auto order = result.order.to_value();
  ASSERT_TRUE(order);
  // The order is written by its own code, so this test pins where the order stands in the answer
  // and not which fields it has.
  const std::string order_json = pos::write_json(*order);
  const std::string head =
      R"({"invoiceLocalId":"inv-1","receiptNo":"T1-0001","change":"0.500","settled":true,"order":)";

  EXPECT_EQ(commands::settle_answer(result), head + order_json + R"(,"receipt":null})");
  // The first three values become ok, printer and problem; the last one, false here, has no key in
  // the answer.
  result.receipt = restaurant::PrintOutcome{true, "Front", std::nullopt, false};
  EXPECT_EQ(commands::settle_answer(result),
            head + order_json + R"(,"receipt":{"ok":true,"printer":"Front","problem":null}})");
}

}  // namespace
}  // namespace tovira
