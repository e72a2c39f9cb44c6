/*
 * Checks the rules that decide whether a till action is allowed, needs approval or is refused, and
 * the texts that describe what is being approved. Further tests cover credit terms, first reading
 * and bounding them, then checking them against the cached profile's feature flag and currency
 * precision, and finally two small helpers that choose between a given value and a fallback. Most
 * tests are tables whose results are turned into one text, so a single comparison covers both the
 * kind of outcome and its message.
 */
#include "pos-core/src/session/approval_subjects.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/profile_text.hpp"

namespace pos {
namespace {

constexpr int128 kSix = 1'000'000;  // one unit at six decimal places

Decimal dec(std::string_view text) { return Decimal::parse(text).value(); }

// Without a percentage the policy keeps its own default maximum, which is what the case with no
// maximum configured relies on.
ApprovalPolicy policy_of(std::vector<ApprovalAction> required, std::optional<std::string_view> max_percent) {
  ApprovalPolicy policy;
  policy.required = std::move(required);
  if (max_percent) policy.max_discount_percent = dec(*max_percent);
  return policy;
}

// The message is added for a refusal alone, so the tables check the exact wording there and just
// the verdict elsewhere.
std::string verdict_text(const ApprovalDecision& decision) {
  switch (decision.verdict) {
    case ApprovalVerdict::allowed: return "allowed";
    case ApprovalVerdict::needs_approval: return "needs approval";
    case ApprovalVerdict::refused: return "refused: " + decision.message;
  }
  // Reached when the verdict matches no case above; this text equals no expected value, so the
  // comparison fails.
  return "?";
}

// The outcome of a result as one text: "ok", or the kind and message.
template <class T>
std::string outcome(const Result<T>& result) {
  if (result) return "ok";
  return fmt::format("{}: {}", kind_name(result.error().kind), result.error().message);
}

// A discount equal to the maximum passes, and one above it needs approval if the policy lists the
// action, or is refused if not. With six decimal places, 10,000,001 of 100,000,000 is 10.000001%,
// just over 10, while 5 of 40 is exactly 12.5%. The refusal quotes the maximum with its scale
// kept, as in 10.50%.
TEST(ApprovalDecision, DiscountsAgainstTheMaximum) {
  using A = ApprovalAction;
  const auto required = std::vector{A::discount_over_limit};
  // 2^125 still fits a signed 128-bit integer, but four times that is already past the largest
  // value, so scaling it up for the percentage comparison overflows. Overflow counts as above the
  // maximum, even on the base side, where one unit of such a base is far below 10%.
  const int128 huge = int128{1} << 125;
  const struct {
    std::string_view name;
    std::vector<A> required;
    std::optional<std::string_view> max;
    // The values are the discount, its base, whether discounts are allowed and whether rate
    // changes are allowed. A zero or negative discount passes even when discounts are forbidden.
    ApprovalChange change;
    std::string expected;
  } cases[] = {
      {"10% at a maximum of 10", {}, "10", {10 * kSix, 100 * kSix, true, false}, "allowed"},
      {"10.000001% needs approval", required, "10", {10 * kSix + 1, 100 * kSix, true, false}, "needs approval"},
      {"10.000001% refused",
       {},
       "10",
       {10 * kSix + 1, 100 * kSix, true, false},
       "refused: A discount above 10% is not allowed"},
      {"maximum written as it stands",
       {},
       "10.50",
       {11 * kSix, 100 * kSix, true, false},
       "refused: A discount above 10.50% is not allowed"},
      {"maximum with places below it", {}, "10.50", {10 * kSix + kSix / 2, 100 * kSix, true, false}, "allowed"},
      {"amount at exactly 12.5% of its base", {}, "12.5", {5 * kSix, 40 * kSix, true, false}, "allowed"},
      {"amount just over 12.5% of its base",
       required,
       "12.5",
       {5 * kSix + 1, 40 * kSix, true, false},
       "needs approval"},
      {"zero discount where discounts are forbidden", {}, "10", {0, 100 * kSix, false, false}, "allowed"},
      {"negative discount", {}, "10", {-50 * kSix, 100 * kSix, false, false}, "allowed"},
      {"discounts forbidden, not required",
       {},
       "10",
       {kSix, 100 * kSix, false, false},
       "refused: Discount not allowed"},
      {"discounts forbidden, required", required, "10", {kSix, 100 * kSix, false, false}, "needs approval"},
      {"no maximum configured", {}, std::nullopt, {100 * kSix, 100 * kSix, true, false}, "allowed"},
      {"overflow of the discount side, required", required, "10", {huge, 100 * kSix, true, false}, "needs approval"},
      {"overflow of the base side, not required",
       {},
       "10",
       {kSix, huge, true, false},
       "refused: A discount above 10% is not allowed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verdict_text(approval_decision(policy_of(c.required, c.max), A::discount_over_limit, c.change)),
              c.expected)
        << c.name;
  }
}

TEST(ApprovalDecision, RateChangesCreditFacilitiesAndOtherActions) {
  using A = ApprovalAction;
  // The two changes differ in the rate flag alone, so a different verdict for the same policy and
  // action comes from that flag.
  const ApprovalChange rates_forbidden{
      .discount = 0, .base = 0, .discount_allowed = true, .rate_change_allowed = false};
  const ApprovalChange rates_allowed{.discount = 0, .base = 0, .discount_allowed = true, .rate_change_allowed = true};
  const struct {
    std::string_view name;
    // The list has a different effect for each kind of action. For a price change it matters just
    // when rate changes are forbidden, turning a refusal into a request for approval. A credit
    // facility needs approval even when the list leaves it out. A return needs approval when it is
    // listed itself; a listed line void does not affect it.
    std::vector<A> required;
    A action;
    ApprovalChange change;
    std::string expected;
  } cases[] = {
      {"rate change forbidden, not required", {}, A::price_change, rates_forbidden, "refused: Rate change not allowed"},
      {"rate change forbidden, required", {A::price_change}, A::price_change, rates_forbidden, "needs approval"},
      {"rate change allowed, required anyway", {A::price_change}, A::price_change, rates_allowed, "allowed"},
      {"credit facility left out of the policy", {}, A::credit_facility, rates_allowed, "needs approval"},
      {"credit facility required", {A::credit_facility}, A::credit_facility, rates_allowed, "needs approval"},
      {"return required", {A::return_}, A::return_, rates_allowed, "needs approval"},
      {"return not required", {A::line_void}, A::return_, rates_allowed, "allowed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verdict_text(approval_decision(policy_of(c.required, "10"), c.action, c.change)), c.expected) << c.name;
  }
}

TEST(ApprovalSubjects, Texts) {
  // The flag alone picks the name. If the picked one is absent, the other is not used in its
  // place, and the text ends after the space.
  EXPECT_EQ(invoice_subject(true, "RET-LOCAL-1", "SINV-0009"), "invoice RET-LOCAL-1");
  EXPECT_EQ(invoice_subject(false, "RET-LOCAL-1", "SINV-0009"), "invoice SINV-0009");
  EXPECT_EQ(invoice_subject(true, std::nullopt, "SINV-0009"), "invoice ");
  EXPECT_EQ(invoice_subject(false, "RET-LOCAL-1", std::nullopt), "invoice ");

  // The amount keeps its written scale, and a dash marks an absent value, so zero days and no days
  // give different texts.
  EXPECT_EQ(credit_terms_descriptor("CUST-0001", dec("12.50"), 30), "credit_terms:CUST-0001|12.50|30");
  EXPECT_EQ(credit_terms_descriptor("CUST-0001", dec("500"), std::nullopt), "credit_terms:CUST-0001|500|-");
  EXPECT_EQ(credit_terms_descriptor("local-7", std::nullopt, 0), "credit_terms:local-7|-|0");
  EXPECT_EQ(credit_terms_descriptor("local-7", std::nullopt, std::nullopt), "credit_terms:local-7|-|-");

  // The name loses its surrounding blanks, including the tab, and the phone number is reduced to
  // its digits, so the plus sign, spaces and hyphen disappear.
  EXPECT_EQ(new_customer_subject("  Rana Haddad\t", "+962 79-123 4567"), "new_customer:Rana Haddad|962791234567");
  // Digits of other scripts are not ASCII digits and are left out.
  EXPECT_EQ(new_customer_subject("رنا", "07\u0669\u0661 55"), "new_customer:رنا|0755");
  // The separator stays when there is no phone number.
  EXPECT_EQ(new_customer_subject("Rana", ""), "new_customer:Rana|");
}

// The result has three forms: an error, success without terms when the house account is off, and
// success with terms whose limit and days may each be absent. When it is off, even an unreadable
// limit and 9999 days pass. Blank includes the no-break space, and both 0 and 365 days are within
// bounds.
TEST(RequestedCreditTerms, ReadsAndBoundsTheTerms) {
  const struct {
    std::string_view name;
    bool on;
    std::optional<std::string> limit;
    std::optional<std::uint32_t> days;
    std::string expected;  // "none", "limit|days" with "-" for absent, or the error
  } cases[] = {
      {"house account not switched on: nothing checked", false, "not a number", 9999, "none"},
      {"no limit, no days", true, std::nullopt, std::nullopt, "-|-"},
      {"blank limit is no limit", true, " \u00a0 ", 30, "-|30"},
      {"limit trimmed, scale kept", true, " 12.50 ", std::nullopt, "12.50|-"},
      {"negative zero counts as zero", true, "-0", 0, "0|0"},
      {"365 days", true, "0", 365, "0|365"},
      {"negative limit", true, "-1", std::nullopt, "validation: Credit limit cannot be negative"},
      {"limit not a number", true, "12,5", std::nullopt, "validation: Credit limit: invalid number \"12,5\""},
      {"366 days", true, std::nullopt, 366, "validation: Credit days must be between 0 and 365"},
      {"largest days", true, std::nullopt, std::numeric_limits<std::uint32_t>::max(),
       "validation: Credit days must be between 0 and 365"},
  };
  for (const auto& c : cases) {
    const auto terms = requested_credit_terms(c.on, c.limit, c.days);
    std::string got;
    // The order matters: the first test asks whether reading failed, and just after that may the
    // inner optional be looked at.
    if (!terms) {
      got = outcome(terms);
    } else if (!*terms) {
      got = "none";
    } else {
      got = fmt::format("{}|{}", (*terms)->credit_limit ? (*terms)->credit_limit->to_string() : "-",
                        (*terms)->credit_days ? std::to_string(*(*terms)->credit_days) : "-");
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// The features argument is a raw JSON member placed in the profile text. That text must contain
// the precision entry exactly as written here, since a failed find makes replace throw.
CoreContext context_with(std::string_view features, int precision) {
  std::string text = testing::profile_text(features);
  const std::string from = "\"currency_precision\":3";
  text.replace(text.find(from), from.size(), fmt::format("\"currency_precision\":{}", precision));
  CoreContext context;
  context.bootstrap = read_bootstrap_text(text).value();
  return context;
}

// The checks run in a fixed order. Nothing is checked when the account is not being switched on;
// then come the server feature, the reading and bounds, and last the decimal places. That is why a
// limit of -5 reports the missing feature on one context and the negative limit on another.
TEST(CheckCreditTermsRequest, NeedsTheServerFeatureAndTheCurrencyPlaces) {
  const CoreContext offered = context_with(R"("features":{"credit_terms":true})", 2);
  const CoreContext lacking = context_with(R"("features":{"credit_terms":false})", 2);
  // The text 1 switches the feature on just as true does. The precision of 9 is held to six, so
  // 1.123456 passes and 1.1234567 does not.
  const CoreContext wide = context_with(R"("features":{"credit_terms":"1"})", 9);
  // Without a cached profile the feature counts as missing.
  const CoreContext none;
  const std::string unavailable = "validation: Credit limit and days are not available at this outlet";
  const struct {
    std::string_view name;
    const CoreContext* context;
    bool on;
    std::optional<std::string> limit;
    std::optional<std::uint32_t> days;
    std::string expected;
  } cases[] = {
      {"trailing zeros past the precision", &offered, true, "12.500", 30, "ok"},
      {"a third significant decimal", &offered, true, "12.505", 30, "validation: Credit limit: more than 2 decimals"},
      {"whole limit", &offered, true, "1000", std::nullopt, "ok"},
      {"feature lacking, nothing asked", &lacking, true, std::nullopt, std::nullopt, unavailable},
      {"no profile cached", &none, true, std::nullopt, 10, unavailable},
      {"feature lacking, not switching on", &lacking, false, "12.505", 400, "ok"},
      {"the feature comes before reading", &lacking, true, "-5", 400, unavailable},
      {"then the reading", &offered, true, "-5", std::nullopt, "validation: Credit limit cannot be negative"},
      {"days read too", &offered, true, "12.50", 366, "validation: Credit days must be between 0 and 365"},
      {"precision held to six", &wide, true, "1.1234567", std::nullopt,
       "validation: Credit limit: more than 6 decimals"},
      {"six places at a held precision", &wide, true, "1.123456", std::nullopt, "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(check_credit_terms_request(*c.context, c.on, c.limit, c.days)), c.expected) << c.name;
  }
}

TEST(DocumentOwner, GivenUserThenTheTillsErpUser) {
  DeviceProfile with_user;
  with_user.erp_user = "till@outlet.example";
  const DeviceProfile without_user;
  EXPECT_EQ(document_owner(with_user, "rana@outlet.example"), "rana@outlet.example");
  // An empty user is still a given user, so the profile's user replaces an absent one but not an
  // empty one.
  EXPECT_EQ(document_owner(with_user, ""), "");
  EXPECT_EQ(document_owner(with_user, std::nullopt), "till@outlet.example");
  EXPECT_EQ(document_owner(without_user, std::nullopt), "");
}

TEST(PreferText, FirstThenFallbackUnlessBlocked) {
  const std::optional<std::string> none;
  const std::optional<std::string> blocker = "BR-2";
  // The blocker stops the fallback but not the first value, so A is returned although a blocker is
  // present.
  EXPECT_EQ(prefer_text(std::optional<std::string>("A"), std::optional<std::string>("B"), blocker), "A");
  EXPECT_EQ(prefer_text(none, std::optional<std::string>("B"), none), "B");
  EXPECT_EQ(prefer_text(none, std::optional<std::string>("B"), blocker), std::nullopt);
  EXPECT_EQ(prefer_text(none, none, none), std::nullopt);
  // An empty first text is present, and so it wins over the fallback.
  EXPECT_EQ(prefer_text(std::optional<std::string>(""), std::optional<std::string>("B"), none), "");
}

}  // namespace
}  // namespace pos
