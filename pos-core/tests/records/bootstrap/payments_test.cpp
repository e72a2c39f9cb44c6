/*
 * Covers payment methods and payment terminals: reading them from JSON, picking the cash mode from
 * a list of methods, mapping a provider's name to a terminal kind and looking up settings in a
 * terminal's config. The cash tests build their methods directly, while the terminal tests read
 * JSON first and then query the result. Methods and terminals both need their name key but let a
 * repeated key overwrite the earlier one.
 */
#include "pos-core/src/records/bootstrap/payments.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/lenient.hpp"
#include "pos-core/tests/records/bootstrap/read_both.hpp"

namespace pos {
namespace {

using testing::failure;
using testing::read_both;
using testing::read_ok;

// Takes the parsed value without a check, so the text must be valid JSON.
JsonValue json(std::string_view text) { return parse_json(text).value(); }

TEST(PaymentMethods, Reading) {
  EXPECT_EQ(read_ok(R"({"mode_of_payment":"Cash"})", read_bootstrap_payment), (BootstrapPayment{"Cash", "", false}));
  EXPECT_EQ(read_ok(R"({"mode_of_payment":"Visa","type":"Bank","default":"1","extra":[]})", read_bootstrap_payment),
            (BootstrapPayment{"Visa", "Bank", true}));
  // A repeated key is no fault here: the last one holds.
  EXPECT_EQ(
      read_ok(R"({"mode_of_payment":"Cash","type":"Cash","mode_of_payment":"Petty Cash"})", read_bootstrap_payment),
      (BootstrapPayment{"Petty Cash", "Cash", false}));
  EXPECT_EQ(failure(read_both(R"({"type":"Cash"})", read_bootstrap_payment)).message,
            "missing field `mode_of_payment`");
  EXPECT_EQ(failure(read_both("7", read_bootstrap_payment)).message,
            "invalid type: integer `7`, expected struct BootstrapPayment");
}

// Only the exact type "Cash" counts, so "cash" and "Cash " are passed over. Cash B wins over the
// earlier Cash A because it is the default; the first two methods alone hold no default cash
// method and give Cash A, and with no cash method at all the result is the plain name "Cash".
TEST(PaymentMethods, CashModeTakesTheFirstMatch) {
  const std::vector<BootstrapPayment> methods = {
      {"Card", "Bank", false}, {"Cash A", "Cash", false}, {"Cash B", "Cash", true},
      {"cash", "cash", true},  {"Cash C", "Cash ", true}, {"Cash A", "Bank", false},
  };
  EXPECT_EQ(cash_mode_name(methods), "Cash B");
  EXPECT_EQ(cash_mode_name(std::span(methods).first(2)), "Cash A");
  EXPECT_EQ(cash_mode_name(std::span(methods).first(1)), "Cash");
  EXPECT_EQ(cash_mode_name({}), "Cash");

  // The result points into the caller's list, so it is valid only as long as that list is. Names
  // must match exactly, in case and in spaces.
  EXPECT_EQ(find_payment_method(methods, "Cash A"), &methods[1]);
  EXPECT_EQ(find_payment_method(methods, "cash a"), nullptr);
  EXPECT_EQ(find_payment_method(methods, "Cash A "), nullptr);
  EXPECT_TRUE(is_cash_mode(methods, "Cash A"));  // the first of that name decides
  EXPECT_FALSE(is_cash_mode(methods, "cash"));
  EXPECT_FALSE(is_cash_mode(methods, "Cash C"));
  EXPECT_FALSE(is_cash_mode(methods, "Card"));

  EXPECT_TRUE(counts_as_cash(methods, "Cash A"));
  EXPECT_FALSE(counts_as_cash(methods, "Card"));
  // With no cash method the plain name "Cash" is the till's cash mode.
  const std::vector<BootstrapPayment> no_cash = {{"Card", "Bank", true}, {"Cash", "Bank", false}};
  EXPECT_TRUE(counts_as_cash(no_cash, "Cash"));
  // This check goes by the method's type, and the method named "Cash" is of type Bank here.
  // counts_as_cash accepts it because the name equals the fallback cash mode.
  EXPECT_FALSE(is_cash_mode(no_cash, "Cash"));
}

TEST(PaymentTerminals, Reading) {
  const auto terminal =
      read_ok(R"({"name":"Counter","provider":"Geidea","needs_internet":"yes"})", read_bootstrap_payment_terminal);
  EXPECT_EQ(terminal.name, "Counter");
  EXPECT_TRUE(terminal.needs_internet);
  // A config that was not sent is held as JSON null.
  EXPECT_TRUE(terminal.config.is_null());

  const auto text_config =
      read_ok(R"({"name":"QR","provider":"UPI QR","config":"upi_vpa=tovira@bank"})", read_bootstrap_payment_terminal);
  // A config that is plain text is kept as it came, but settings are not parsed out of it, so the
  // lookup finds nothing.
  EXPECT_EQ(text_config.config, JsonValue("upi_vpa=tovira@bank"));
  EXPECT_EQ(text_config.setting("upi_vpa"), std::nullopt);

  EXPECT_EQ(read_ok(R"({"name":"A","label":"Front","name":"B"})", read_bootstrap_payment_terminal).name, "B");
  EXPECT_EQ(failure(read_both(R"({"provider":"Geidea"})", read_bootstrap_payment_terminal)).message,
            "missing field `name`");

  // Anything but an array gives an empty list. In the mixed array the item without a name and the
  // number 7 are dropped, leaving one terminal of three.
  const auto list = [](const JsonValue& v) { return lenient_list(v, read_bootstrap_payment_terminal); };
  for (const std::string_view junk : {"null", R"({"name":"A"})", R"("A")"}) {
    EXPECT_TRUE(list(json(junk)).empty()) << junk;
  }
  const auto kept = list(json(R"([{"provider":"Geidea"}, 7, {"name":"Counter"}])"));
  // Stops the test on a wrong size, since the next line indexes the first element.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, "Counter");
}

// Case, outer spaces and the choice of space, underscore or hyphen make no difference, and
// "network ecr" is accepted as a short form. An accented letter is not folded to its plain one,
// and an unknown provider gives nullopt.
TEST(PaymentTerminals, Kind) {
  const struct {
    std::string_view provider;
    std::optional<TerminalKind> kind;
  } cases[] = {
      {"Pine Labs Cloud", TerminalKind::pine_labs_cloud},
      {"pine_labs_cloud", TerminalKind::pine_labs_cloud},
      {"PINE-LABS-CLOUD", TerminalKind::pine_labs_cloud},
      {"UPI QR", TerminalKind::upi_qr},
      {" Geidea. ", TerminalKind::geidea},
      {"Network International ECR", TerminalKind::network_international_ecr},
      {"network ecr", TerminalKind::network_international_ecr},
      {"Bank ECR", TerminalKind::bank_ecr},
      {"pinelabs", std::nullopt},
      {"Geidéa", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_terminal_kind(c.provider), c.kind) << c.provider;
}

TEST(PaymentTerminals, ConfigSettingsAndStoredFlag) {
  const auto terminal = [](std::string_view text) { return read_bootstrap_payment_terminal(json(text)).value(); };
  const auto pine = terminal(R"({"name":" Counter ","provider":"Pine Labs Cloud","config":{
      "merchant_id":" 29610 ","store_id":1221258,"client_id":"  ","user_id":true,
      "security_token_stored":1}})");
  // Settings come back as trimmed text, with numbers written out. A blank text, a boolean and an
  // absent key all give nullopt, so callers cannot tell them apart.
  EXPECT_EQ(pine.setting("merchant_id"), "29610");
  EXPECT_EQ(pine.setting("store_id"), "1221258");
  EXPECT_EQ(pine.setting("client_id"), std::nullopt);
  EXPECT_EQ(pine.setting("user_id"), std::nullopt);
  EXPECT_EQ(pine.setting("environment"), std::nullopt);
  EXPECT_TRUE(pine.security_token_stored());

  // Stricter than the other flags: true or a nonzero integer counts, even one too large for a
  // signed 64-bit value. The fraction 1.0 and the text "true" do not.
  const struct {
    std::string_view stored;
    bool expected;
  } stored[] = {{"true", true}, {"-2", true},     {"18446744073709551615", true}, {"0", false},
                {"1.0", false}, {"false", false}, {R"("true")", false},           {"null", false}};
  for (const auto& s : stored) {
    const std::string text =
        std::string(R"({"name":"A","config":{"security_token_stored":)") + std::string(s.stored) + "}}";
    EXPECT_EQ(terminal(text).security_token_stored(), s.expected) << text;
  }
}

}  // namespace
}  // namespace pos
