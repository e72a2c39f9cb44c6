/*
 * Searches a fixed set of customers and checks which are found, in what order and how they are
 * written as JSON. The customers differ in name, mobile number, tax id, credit flag, sync and
 * disabled state, so that each search rule has one that passes and one that must not. The
 * credit_customers search lists those who may use the House Account, and credit_candidates those
 * for whom it could still be switched on. Both read the profile, which one test rewrites between
 * searches.
 */
#include "restaurant-core/src/service/credit/credit_search.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/records/credit/credit_inputs.hpp"
#include "restaurant-core/tests/support/credit_till.hpp"

namespace restaurant {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Reduces a result to its ids in the order found. A failed search is reported here and yields an
// empty list, so an IsEmpty check cannot hide an error.
std::vector<std::string> ids(const Result<std::vector<pos::CreditCustomerView>>& found) {
  EXPECT_TRUE(found) << found.error().message;
  std::vector<std::string> out;
  if (found) {
    for (const auto& view : *found) out.push_back(view.local_id);
  }
  return out;
}

class CreditSearchTest : public ::testing::Test {
 protected:
  CreditSearchTest() {
    // The first two pairs are traps for SQL LIKE, where _ and % are wildcards: unescaped, "a_b"
    // would also match "axb Kitchen" and "50%" would match "500 Deals".
    till.add({"c-ab", "CUST-AB", "a_b Kitchen", "0791111111", true});
    till.add({"c-axb", "CUST-AXB", "axb Kitchen", "0792222222", true});
    till.add({"c-pct", "CUST-PCT", "50% Deals", std::nullopt, true});
    till.add({"c-500", "CUST-500", "500 Deals", std::nullopt, true});
    // The credit flag has three states in this set: true, false and, for c-dana, not set.
    till.add({"c-anas", "CUST-ANAS", "Anas", std::nullopt, false});
    till.add({"c-dana", "CUST-DANA", "Dana", std::nullopt, std::nullopt});
    till.add({"c-banana", "CUST-BANANA", "Banana Bar", "0795550000", true});
    till.add({"c-elodie", "CUST-ELODIE", "Élodie Ñuñez", std::nullopt, false});
    till.add({"c-walk", "Walk-in", "Anas Walk-in", std::nullopt, true});
    till.add({"c-off", "CUST-OFF", "Anas Disabled", std::nullopt, false, true});
    // Has no back office name yet, so it stands for a customer made on the till and not synced.
    till.add({"c-new", std::nullopt, "Anas New", std::nullopt, true});
    till.add({"c-tax", "CUST-TAX", "Tax Holder", std::nullopt, false, false, "JO-77A"});
  }

  Result<std::vector<pos::CreditCustomerView>> customers(std::string_view query) {
    return credit_customers(till.service(), query);
  }

  testing::CreditTill till;
};

TEST_F(CreditSearchTest, TextMatchesLiterallyAndNamesBeginningWithItComeFirst) {
  EXPECT_THAT(ids(customers("a_b")), ElementsAre("c-ab"));
  EXPECT_THAT(ids(customers("50%")), ElementsAre("c-pct"));
  // Letter case is ignored outside ASCII too, for both É and Ñ.
  EXPECT_THAT(ids(customers("ÉLODIE ñ")), ElementsAre("c-elodie"));
  // The text is trimmed first. Anas and Anas New begin with it and lead; Banana Bar and Dana only
  // contain it and follow, each group in name order.
  EXPECT_THAT(ids(customers("  ANA ")), ElementsAre("c-anas", "c-new", "c-banana", "c-dana"));
  // The next three searches match the mobile number, the tax id and the back office name, not the
  // customer's name.
  EXPECT_THAT(ids(customers("0795")), ElementsAre("c-banana"));
  EXPECT_THAT(ids(customers("jo-77a")), ElementsAre("c-tax"));
  EXPECT_THAT(ids(customers("cust-5")), ElementsAre("c-500"));
  EXPECT_THAT(ids(customers("\\")), IsEmpty());
  // The walk-in and the disabled customer never, whatever the text.
  EXPECT_THAT(ids(customers("")), ElementsAre("c-pct", "c-500", "c-ab", "c-anas", "c-new", "c-axb", "c-banana",
                                              "c-dana", "c-tax", "c-elodie"));
}

TEST_F(CreditSearchTest, ModesFollowTheCustomerFlagAndCandidatesAreSyncedWithTheHouseAccountOff) {
  // Only c-anas with the flag false and c-dana with it unset remain; c-new and c-banana already
  // have it on.
  EXPECT_THAT(ids(credit_candidates(till.service(), "ana")), ElementsAre("c-anas", "c-dana"));
  // With customer_flag set, a customer needs the flag to be true, which removes c-anas and c-dana.
  till.use_profile(testing::kAllCreditFeatures, R"("enabled":true,"customer_flag":1)");
  EXPECT_THAT(ids(customers("ana")), ElementsAre("c-new", "c-banana"));

  // Without customer_flag all four return. Without credit_terms the candidates search is refused
  // outright, while the ordinary search still works.
  till.use_profile(R"("restaurant_credit":true)", R"("enabled":true)");
  EXPECT_THAT(ids(customers("ana")), ElementsAre("c-anas", "c-new", "c-banana", "c-dana"));
  EXPECT_EQ(credit_candidates(till.service(), "ana").error(),
            RestaurantError(ErrorCode::validation, "Enabling a House Account is not available at this outlet"));
}

TEST_F(CreditSearchTest, SearchTextIsLimitedBeforeTrimming) {
  const RestaurantError too_long{ErrorCode::validation, "Search text is too long"};
  // The text would be 140 characters once trimmed, but its trailing space makes 141 and that is
  // what counts.
  EXPECT_EQ(customers(std::string(140, 'a') + " ").error(), too_long);
  EXPECT_EQ(credit_candidates(till.service(), std::string(141, 'a')).error(), too_long);
  // 140 Arabic letters take 280 bytes in UTF-8, so this passes only if the limit counts
  // characters.
  std::string arabic;
  for (int i = 0; i < 140; ++i) arabic += "\u0639";
  EXPECT_THAT(ids(customers(arabic)), IsEmpty());
}

TEST_F(CreditSearchTest, TheCachedOverdueAmountIsShownAtTheCurrencyPrecision) {
  pos::CustomerCredit overdue;
  overdue.outstanding_minor = 5000;
  overdue.fetched_at = overdue.local_fetched_at = "2026-03-14T08:00:00.000Z";
  overdue.overdue_minor = 1234;
  overdue.oldest_unpaid = "2026-01-02";
  // This copy still owes 5000 but has no overdue figure, so its JSON below carries neither overdue
  // nor oldestUnpaid.
  pos::CustomerCredit current = overdue;
  current.overdue_minor = std::nullopt;
  current.oldest_unpaid = std::nullopt;
  till.disk.on_database([&](pos::Connection& db) {
    ASSERT_TRUE(pos::store_customer_credit(db, "CUST-AB", overdue));
    ASSERT_TRUE(pos::store_customer_credit(db, "c-axb", current));
  });
  const auto found = customers("kitchen");
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2U);
  EXPECT_EQ(pos::write_json(credit_customer_view_json(found->at(0))),
            R"({"localId":"c-ab","erpName":"CUST-AB","customerName":"a_b Kitchen","mobileNo":"0791111111",)"
            R"("taxId":null,"syncState":"synced","creditEnabled":true,"overdue":"12.34",)"
            R"("oldestUnpaid":"2026-01-02"})");
  EXPECT_EQ(pos::write_json(credit_customer_view_json(found->at(1))),
            R"({"localId":"c-axb","erpName":"CUST-AXB","customerName":"axb Kitchen","mobileNo":"0792222222",)"
            R"("taxId":null,"syncState":"synced","creditEnabled":true})");
}

TEST_F(CreditSearchTest, NoMoreThanFiftyCustomersAreListed) {
  // The shared name makes all 55 match, so only the limit can bring the list down to 50.
  for (int i = 0; i < 55; ++i) till.add({fmt::format("c-many-{:02}", i), fmt::format("MANY-{:02}", i), "Many"});
  EXPECT_EQ(ids(customers("many")).size(), 50U);
}

}  // namespace
}  // namespace restaurant
