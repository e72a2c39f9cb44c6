#include "pos-core/src/records/bootstrap/terminal_tokens.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/records/bootstrap/read_both.hpp"
#include "pos-core/tests/support/terminal_profiles.hpp"

namespace pos {
namespace {

using testing::flags;
using testing::json;
using testing::read;
using testing::records;
using testing::terminal;
using testing::with_terminals;

TEST(TakeTerminalTokens, EmptiesEveryConfigAndPairsOnlyNamedPineLabsCloudTerminals) {
  const struct {
    std::string_view element;
    std::vector<TerminalToken> pairs;
    std::string_view after;  // empty: unchanged
  } cases[] = {
      {R"({"name":" Counter ","provider":"Pine Labs Cloud",)"
       R"("config":{"security_token":" a4c9 ","x":1,"security_token_stored":false}})",
       {{"Counter", " a4c9 "}},
       R"({"name":" Counter ","provider":"Pine Labs Cloud","config":{"x":1}})"},
      {R"({"name":"A","provider":"pine-labs-cloud","config":{"security_token":"t"}})",
       {{"A", "t"}},
       R"({"name":"A","provider":"pine-labs-cloud","config":{}})"},
      {R"({"name":7,"provider":"PINE LABS CLOUD","config":{"security_token":"t"}})",
       {{"7", "t"}},
       R"({"name":7,"provider":"PINE LABS CLOUD","config":{}})"},
      {R"({"name":"A","provider":"Pine Labs Cloud","config":{"security_token":"   "}})",
       {{"A", std::nullopt}},
       R"({"name":"A","provider":"Pine Labs Cloud","config":{}})"},
      {R"({"name":"A","provider":"Pine Labs Cloud","config":{"security_token":12345}})",
       {{"A", std::nullopt}},
       R"({"name":"A","provider":"Pine Labs Cloud","config":{}})"},
      {R"({"name":"A","provider":"Pine Labs Cloud","config":{"security_token_stored":true}})",
       {{"A", std::nullopt}},
       R"({"name":"A","provider":"Pine Labs Cloud","config":{}})"},
      {R"({"name":"A","provider":"Pine Labs Cloud","config":"security_token"})", {{"A", std::nullopt}}, ""},
      // A repeated key: the last holds, as the record reads it, and no copy stays.
      {R"({"name":"A","provider":"Pine Labs Cloud","config":{"security_token":"one","m":"1","security_token":"two"}})",
       {{"A", "two"}},
       R"({"name":"A","provider":"Pine Labs Cloud","config":{"m":"1"}})"},
      {R"({"name":"B","provider":"Pine Labs Cloud","config":{"security_token":"three"},"config":{"store_id":2}})",
       {{"B", std::nullopt}},
       R"({"name":"B","provider":"Pine Labs Cloud","config":{},"config":{"store_id":2}})"},
      {R"({"name":"A","provider":"Geidea","config":{"security_token":"t","security_token_stored":true}})",
       {},
       R"({"name":"A","provider":"Geidea","config":{}})"},
      {R"({"name":"A","provider":"Bank ECR","config":{"security_token":"t"}})",
       {},
       R"({"name":"A","provider":"Bank ECR","config":{}})"},
      {R"({"name":"A","provider":"UPI QR","config":{"security_token":"t","upi_vpa":"v"}})",
       {},
       R"({"name":"A","provider":"UPI QR","config":{"upi_vpa":"v"}})"},
      {R"({"name":"  ","provider":"Pine Labs Cloud","config":{"security_token":"t"}})",
       {},
       R"({"name":"  ","provider":"Pine Labs Cloud","config":{}})"},
      {R"({"name":true,"provider":"Pine Labs Cloud","config":{"security_token":"t"}})",
       {},
       R"({"name":true,"provider":"Pine Labs Cloud","config":{}})"},
      {R"({"name":"A","provider":["Pine Labs Cloud"],"config":{"security_token":"t"}})",
       {},
       R"({"name":"A","provider":["Pine Labs Cloud"],"config":{}})"},
      {R"(["C","Pine Labs Cloud","Visa","",false,{"security_token":"four"}])", {}, ""},
      {"7", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    JsonValue profile = json(fmt::format(R"({{"payment_terminals":[{}]}})", c.element));
    std::vector<BootstrapPaymentTerminal> terminals = records(profile);
    EXPECT_EQ(take_terminal_tokens(terminals, profile), c.pairs);
    EXPECT_EQ(profile.find("payment_terminals")->items()[0], json(c.after.empty() ? c.element : c.after));
    for (const auto& t : terminals) {
      EXPECT_EQ(t.config.find("security_token"), nullptr);
      EXPECT_EQ(t.config.find("security_token_stored"), nullptr);
    }
  }

  for (const std::string_view text :
       {R"({"payment_terminals":{"name":"A","config":{"security_token":"t"}}})", R"({"device":{}})", "[1]"}) {
    JsonValue profile = json(text);
    EXPECT_TRUE(take_terminal_tokens({}, profile).empty()) << text;
    EXPECT_EQ(profile, json(text));
  }
}

TEST(TakeTerminalTokens, LeavesNoTokenInTheProfileAndItsDocument) {
  Bootstrap b = read(testing::fixture("full.json"));
  JsonValue document = b.document.value();
  EXPECT_EQ(take_terminal_tokens(b.payment_terminals, document),
            (std::vector<TerminalToken>{{"Counter Card", "a4c9-77e2"}}));
  b.document = BootstrapDocument(std::move(document));
  EXPECT_EQ(b.payment_terminals[0].setting("merchant_id"), "29610");

  const std::string stored = write_json(b.document.value());
  EXPECT_EQ(stored.find("a4c9-77e2"), std::string::npos);
  EXPECT_EQ(stored.find("security_token"), std::string::npos);
  // What is stored reads back as the changed records, the rest untouched.
  EXPECT_TRUE(read(stored) == b);
  EXPECT_EQ(*b.extension("restaurant"), *read(testing::fixture("full.json")).extension("restaurant"));
}

TEST(MarkTerminalTokensStored, SetsTheFlagOnObjectConfigsOfTheNamedTerminals) {
  JsonValue profile = json(R"({"payment_terminals":[
      {"name":" A ","config":{"security_token_stored":false,"x":1}},
      {"name":"B","config":{}},
      {"name":"C","config":"text"},
      {"name":"a","config":{}},
      ["A","Pine Labs Cloud","Visa","",false,{}],
      {"name":7,"config":{"security_token_stored":"no"}}]})");
  std::vector<BootstrapPaymentTerminal> terminals = records(profile);
  mark_terminal_tokens_stored(terminals, profile, {"A", "C", "7"});
  EXPECT_EQ(profile, json(R"({"payment_terminals":[
      {"name":" A ","config":{"security_token_stored":true,"x":1}},
      {"name":"B","config":{}},
      {"name":"C","config":"text"},
      {"name":"a","config":{}},
      ["A","Pine Labs Cloud","Visa","",false,{}],
      {"name":7,"config":{"security_token_stored":true}}]})"));
  std::vector<std::string> marked;
  for (const auto& t : terminals) {
    if (t.config.is_object() && t.config.find("security_token_stored") == nullptr) continue;
    marked.push_back(fmt::format("{}={}", t.name, write_json(t.config)));
  }
  EXPECT_EQ(marked,
            (std::vector<std::string>{R"( A ={"security_token_stored":true,"x":1})", R"(C="text")",
                                      R"(A={"security_token_stored":true})", R"(7={"security_token_stored":true})"}));
}

TEST(WithoutSecurityTokens, TakesTheTokenOutOfEveryFormAndKeepsTheFlag) {
  const JsonValue profile = json(R"({
    "device": {"device_id": "DEV-0007"},
    "payment_terminals": [
      {"name": "A", "config": {"security_token": "one", "merchant_id": "1", "security_token": "two"}},
      {"name": "B", "config": {"security_token": "three"}, "config": {"security_token_stored": true, "store_id": 2}},
      ["C", "Pine Labs Cloud", "Visa", "", false, {"security_token": "four", "environment": "uat"}],
      {"name": "D", "config": "security_token"},
      7
    ],
    "restaurant": {"security_token": "not a terminal's"}})");
  const JsonValue stripped = without_security_tokens(profile);
  EXPECT_EQ(stripped, json(R"({
    "device": {"device_id": "DEV-0007"},
    "payment_terminals": [
      {"name": "A", "config": {"merchant_id": "1"}},
      {"name": "B", "config": {}, "config": {"security_token_stored": true, "store_id": 2}},
      ["C", "Pine Labs Cloud", "Visa", "", false, {"environment": "uat"}],
      {"name": "D", "config": "security_token"},
      7
    ],
    "restaurant": {"security_token": "not a terminal's"}})"));
  EXPECT_EQ(without_security_tokens(json("[1]")), json("[1]"));

  // The positional form holds its config where the records read it.
  const auto c = read_bootstrap_payment_terminal(stripped.find("payment_terminals")->items()[2]).value();
  EXPECT_EQ(c.config, json(R"({"environment":"uat"})"));
}

}  // namespace
}  // namespace pos
