/*
 * Covers the readers for devices, settings, approvals, denominations, phone codes and currencies.
 * Each test feeds JSON to one reader, through read_ok when a record is expected and through
 * read_both with failure when an error message is. Together they mark the line between values that
 * fall back to a default, list items that are dropped and faults that fail the record.
 */
#include "pos-core/src/records/bootstrap/outlet_device.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/records/bootstrap/read_both.hpp"

namespace pos {
namespace {

using testing::dec;
using testing::failure;
using testing::read_both;
using testing::read_ok;

// A record may also come as an array, filled by position: two items set device_id and
// device_short, and pos_profile stays empty. A list where a text belongs reads as empty.
TEST(OutletDevice, DeviceTextsAreLenient) {
  const struct {
    std::string_view text;
    BootstrapDevice device;
  } cases[] = {
      {"{}", {"", "", ""}},
      {R"({"device_id":null,"device_short":7,"pos_profile":"  Main  "})", {"", "7", "  Main  "}},
      {R"({"device_id":"DEV-1","device_short":["T1"],"pos_profile":true,"extra":1})", {"DEV-1", "", "true"}},
      {R"(["DEV-1","T1"])", {"DEV-1", "T1", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_ok(c.text, read_bootstrap_device), c.device) << c.text;
  EXPECT_EQ(failure(read_both("true", read_bootstrap_device)).message,
            "invalid type: boolean `true`, expected struct BootstrapDevice");
}

// Fractions are cut, so 2.9 gives 2, and text is trimmed before it is read as a number. A boolean
// gives no precision at all, unlike currency_precision in the profile, where true reads as 1.
TEST(OutletDevice, Settings) {
  EXPECT_EQ(read_ok(R"({"qty_precision":"3","rate_precision":true})", read_bootstrap_settings),
            (BootstrapSettings{3, std::nullopt}));
  EXPECT_EQ(read_ok(R"({"qty_precision":2.9,"rate_precision":" 4 "})", read_bootstrap_settings),
            (BootstrapSettings{2, 4}));
}

// Items that do not read are dropped without failing the record: null and 1 vanish from the text
// lists. Of the four labels two remain, since the first has no action key and "junk" is no record;
// a null action counts as present and reads as empty.
TEST(OutletDevice, Approvals) {
  const BootstrapApprovals approvals = read_ok(R"({
    "approver_roles": ["Outlet Manager", null],
    "required": [1, "line_void"],
    "max_discount_percent": null,
    "labels": [{"label": "no action"}, {"action": null, "label": "Null action"}, "junk",
               ["bill_clear", "Clear bill", "مسح الفاتورة"]]})",
                                               read_bootstrap_approvals);
  EXPECT_EQ(approvals.approver_roles, std::vector<std::string>{"Outlet Manager"});
  EXPECT_EQ(approvals.required, std::vector<std::string>{"line_void"});
  EXPECT_EQ(approvals.max_discount_percent, std::nullopt);
  EXPECT_EQ(approvals.labels,
            (std::vector<ApprovalLabel>{{"", "Null action", ""}, {"bill_clear", "Clear bill", "مسح الفاتورة"}}));

  // Empty text means a limit of zero, whereas null above means no limit given.
  EXPECT_EQ(read_ok(R"({"max_discount_percent":""})", read_bootstrap_approvals).max_discount_percent, dec("0"));
  EXPECT_EQ(read_ok(R"({"max_discount_percent":" 12.5 "})", read_bootstrap_approvals).max_discount_percent,
            dec("12.5"));
  EXPECT_EQ(failure(read_both(R"({"max_discount_percent":"ten"})", read_bootstrap_approvals)).message,
            R"(invalid decimal: "ten")");
  // Read on its own, a label without an action is an error; the list above turns that same error
  // into a dropped item.
  EXPECT_EQ(failure(read_both(R"({"label":"Void"})", read_approval_label)).message, "missing field `action`");
}

// The value and code keys must be there, yet null is accepted and reads as zero or empty text.
TEST(OutletDevice, DenominationsAndPhoneCodesNeedTheirKey) {
  EXPECT_EQ(read_ok(R"({"value":null})", read_bootstrap_denomination), (BootstrapDenomination{dec("0"), "", ""}));
  // Compared as text so that the trailing zero of 0.250 is checked too.
  EXPECT_EQ(read_ok(R"({"value":"0.250","label":250,"kind":"coin"})", read_bootstrap_denomination).value.to_string(),
            "0.250");
  EXPECT_EQ(failure(read_both(R"({"label":"5 JD"})", read_bootstrap_denomination)).message, "missing field `value`");
  EXPECT_EQ(failure(read_both(R"({"value":"5 JD"})", read_bootstrap_denomination)).message,
            R"(invalid decimal: "5 JD")");

  EXPECT_EQ(read_ok(R"({"code":"+962"})", read_bootstrap_phone_code), (BootstrapPhoneCode{"", "", "+962"}));
  EXPECT_EQ(read_ok(R"({"code":null,"iso":"JO"})", read_bootstrap_phone_code), (BootstrapPhoneCode{"JO", "", ""}));
  EXPECT_EQ(failure(read_both(R"({"iso":"JO","name":"Jordan"})", read_bootstrap_phone_code)).message,
            "missing field `code`");
}

TEST(OutletDevice, Currency) {
  const struct {
    std::string_view symbol_on_right;
    bool expected;
  } flags[] = {
      {"1", true}, {R"("yes")", true}, {R"("true")", true}, {R"("Yes")", false}, {"0", false}, {"null", false},
  };
  // The table holds raw JSON, so its inner quotes matter: 1 is a number and "yes" a text. Text
  // flags are case-sensitive, which is why "Yes" reads as false.
  for (const auto& f : flags) {
    const std::string text = std::string(R"({"symbol_on_right":)") + std::string(f.symbol_on_right) + "}";
    EXPECT_EQ(read_ok(text, read_bootstrap_currency).symbol_on_right, f.expected) << text;
  }

  // Only the two fields set here differ from a default currency: the unreadable precision, the
  // blank symbol and the null code all leave their defaults in place.
  BootstrapCurrency expected;
  expected.fraction_units = 100;
  expected.smallest_currency_fraction_value = dec("0.05");
  EXPECT_EQ(read_ok(R"({"fraction_units":"100","precision":"two","symbol":" ","code":null,
                        "smallest_currency_fraction_value":0.05})",
                    read_bootstrap_currency),
            expected);
  EXPECT_EQ(failure(read_both(R"({"smallest_currency_fraction_value":{}})", read_bootstrap_currency)).message,
            "invalid decimal: {}");
}

}  // namespace
}  // namespace pos
