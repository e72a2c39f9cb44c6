/*
 * Runs the credit guards against one till whose cached outlet profile is rewritten for each case,
 * and compares the whole refusal, code and message, with the expected one. A case supplies a
 * features fragment and a credit fragment, and the guards then read the result through the same
 * service. The guards for new customers and for enabling also give the House Account's own refusal
 * when that is off.
 */
#include "restaurant-core/src/service/credit/credit_guard.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "restaurant-core/tests/support/credit_till.hpp"

namespace restaurant {
namespace {

const RestaurantError kCreditOff{ErrorCode::credit_off, "House Account is not switched on for this outlet"};
const RestaurantError kNewCustomerOff{
    ErrorCode::new_customer_off, "New customer is not available at this outlet: update tovira_restaurant on ERPNext"};
const RestaurantError kEnablingOff{ErrorCode::validation, "Enabling a House Account is not available at this outlet"};

// Drops the value of a success and keeps only the error, so a pass and a refusal can both be
// compared with an optional error in one EXPECT_EQ.
template <class T>
std::optional<RestaurantError> failure(const Result<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

TEST(CreditGuard, TheFeatureCountsOnOnlyAsTrueANonZeroWholeNumberOrATrimmedTrue) {
  testing::CreditTill till;
  struct Case {
    std::string_view value;
    bool on;
  };
  // Each value is raw JSON: 1 is a number, while the quoted "1" is a string. A padded "true"
  // string counts as on, but "TRUE" does not, because letter case matters.
  const Case cases[] = {
      {"true", true},       {R"(" true ")", true}, {"1", true},   {"-1", true},   {R"("1")", true},
      {R"("TRUE")", false}, {R"("yes")", false},   {"0", false},  {"0.5", false}, {"null", false},
      {"false", false},     {R"("")", false},      {"[]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value));
    // The other switches stay on, so the pasted value alone decides the outcome.
    till.use_profile(fmt::format(R"("restaurant_credit":{},"till_new_customer":true)", c.value), R"("enabled":true)");
    EXPECT_EQ(failure(credit_profile(till.service())), c.on ? std::nullopt : std::optional(kCreditOff));
    // The narrower guards never pass where the House Account is off.
    EXPECT_EQ(failure(new_customer_profile(till.service())), c.on ? std::nullopt : std::optional(kCreditOff));
  }
}

TEST(CreditGuard, EachGuardRefusesWithItsOwnCode) {
  testing::CreditTill till;
  struct Case {
    const char* name;
    std::string_view features;
    std::string_view credit;
    // In these three fields nullopt means that the guard passes.
    std::optional<RestaurantError> plain;
    std::optional<RestaurantError> new_customer;
    std::optional<RestaurantError> facility;
  };
  const Case cases[] = {
      {"all on", testing::kAllCreditFeatures, R"("enabled":true)", std::nullopt, std::nullopt, std::nullopt},
      {"profile switch off", testing::kAllCreditFeatures, R"("enabled":false)", kCreditOff, kCreditOff, kCreditOff},
      {"no profile switch", testing::kAllCreditFeatures, "", kCreditOff, kCreditOff, kCreditOff},
      {"feature off", R"("restaurant_credit":false,"till_new_customer":true,"credit_terms":true)", R"("enabled":true)",
       kCreditOff, kCreditOff, kCreditOff},
      {"new customers missing", R"("restaurant_credit":true,"credit_terms":true)", R"("enabled":true)", std::nullopt,
       kNewCustomerOff, std::nullopt},
      {"credit terms missing", R"("restaurant_credit":true,"till_new_customer":true)", R"("enabled":true)",
       std::nullopt, std::nullopt, kEnablingOff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    till.use_profile(c.features, c.credit);
    EXPECT_EQ(failure(credit_profile(till.service())), c.plain);
    EXPECT_EQ(failure(new_customer_profile(till.service())), c.new_customer);
    EXPECT_EQ(failure(facility_profile(till.service())), c.facility);
  }

  // This comes last because it removes the profile the cases relied on. With none cached, every
  // guard answers not_configured, not credit_off.
  till.disk.on_database([](pos::Connection& db) { db.execute("DELETE FROM profile_cache"); });
  const RestaurantError unset{ErrorCode::not_configured, "Set up this till with an outlet first"};
  EXPECT_EQ(failure(credit_profile(till.service())), unset);
  EXPECT_EQ(failure(new_customer_profile(till.service())), unset);
  EXPECT_EQ(failure(facility_profile(till.service())), unset);
}

}  // namespace
}  // namespace restaurant
