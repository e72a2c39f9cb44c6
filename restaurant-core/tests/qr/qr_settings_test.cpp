/*
 * Checks two readers of the cached outlet profile: the QR settings and the payment mode for
 * service providers. Each test first reads with no profile cached, then caches one profile after
 * another in the same database and reads again. Something missing or unusable comes back as an
 * unset value, not as an error, which is why the helpers can call value() directly.
 */
#include "restaurant-core/src/qr/qr_settings.hpp"

#include <string>

#include <gtest/gtest.h>

#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/qr/provider_payment_mode.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

class OutletSettingsTest : public ::testing::Test {
 protected:
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "till.db", {});

  // The text is spliced into the profile as raw JSON members, so callers supply the quotes and
  // braces themselves.
  void cache(const std::string& more) {
    testing::cache_outlet_profile(db, testing::outlet_profile_json("Main Street POS", 3, more));
  }
  std::optional<QrSettings> qr(const std::string& members) {
    cache(R"("restaurant":{"qr":{)" + members + "}}");
    return read_qr_settings(db).value();
  }
};

TEST_F(OutletSettingsTest, QrSettingsReadStrictlyOrNotAtAll) {
  EXPECT_EQ(read_qr_settings(db).value(), std::nullopt) << "no cached profile";
  cache(R"("restaurant":{"service_provider_mode":"Card"})");
  EXPECT_EQ(read_qr_settings(db).value(), std::nullopt);
  cache(R"("restaurant":{"qr":[true]})");
  EXPECT_EQ(read_qr_settings(db).value(), std::nullopt);

  // An empty qr object gives the default settings, unlike a missing one or an array, which give
  // none.
  EXPECT_EQ(qr(""), QrSettings{});
  // Values are not clamped: a poll interval of 0 and a negative expiry come through as sent. A
  // null feed_method reads as unset, and the unknown member is ignored.
  EXPECT_EQ(qr(R"("enabled":true,"accepting":true,"watch_key":"k-1","poll_seconds":0,"feed_method":null,)"
               R"("expire_minutes":-5,"max_qty":9,"max_lines":40,"later":{"x":1})"),
            (QrSettings{.enabled = true,
                        .accepting = true,
                        .watch_key = "k-1",
                        .poll_seconds = 0,
                        .feed_method = std::nullopt,
                        .expire_minutes = -5,
                        .max_qty = 9,
                        .max_lines = 40}));
  // One unreadable member voids the settings as a whole, so a bad max_qty also hides a valid watch
  // key. Null is refused for enabled although feed_method takes it.
  for (const char* unreadable :
       {R"("enabled":"true")", R"("enabled":null)", R"("poll_seconds":2.5)", R"("poll_seconds":-1)", R"("max_qty":1.5)",
        R"("watch_key":7)", R"("max_lines":"40")", R"("enabled":true,"enabled":false)"}) {
    EXPECT_EQ(qr(unreadable), std::nullopt) << unreadable;
  }
}

TEST_F(OutletSettingsTest, ServiceProviderModeIsANonCashPaymentMethodOfTheOutlet) {
  // The setting is raw JSON too, so a mode's name needs its own quotes, while 7 and null test
  // other types. The default methods hold two of type Cash and one of type Bank.
  const auto mode = [&](const std::string& setting, const std::string& methods =
                                                        R"([{"mode_of_payment":"Cash","type":"Cash","default":1},)"
                                                        R"({"mode_of_payment":"Card","type":"Bank"},)"
                                                        R"({"mode_of_payment":"Cash Box","type":"Cash"}])") {
    cache(R"("payment_methods":)" + methods + R"(,"restaurant":{"service_provider_mode":)" + setting + "}");
    return service_provider_payment_mode(db).value();
  };
  EXPECT_EQ(service_provider_payment_mode(db).value(), std::nullopt) << "no cached profile";
  // The name is trimmed before it is looked up among the payment methods.
  EXPECT_EQ(mode(R"("  Card ")"), "Card");
  EXPECT_EQ(mode(R"("fixed")"), std::nullopt);
  // This method exists, but its type is Cash, so it can't serve as the mode.
  EXPECT_EQ(mode(R"("Cash Box")"), std::nullopt);
  EXPECT_EQ(mode("7"), std::nullopt);
  EXPECT_EQ(mode("null"), std::nullopt);
  EXPECT_EQ(mode(R"("  ")"), std::nullopt);
  // The till's cash mode by name, though its method here is of another type.
  EXPECT_EQ(mode(R"("Cash")", R"([{"mode_of_payment":"Cash","type":"Bank"}])"), std::nullopt);
}

}  // namespace
}  // namespace restaurant
