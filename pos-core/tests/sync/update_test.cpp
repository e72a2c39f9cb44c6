/*
 * Checks the address and headers with which a device asks for updates. The URL builder is tested
 * alone, then erp_token_header is run on apps built from a test till whose link, registration and
 * stored credential are set up step by step.
 */
#include "pos-core/src/sync/update.hpp"

#include <gtest/gtest.h>

#include "pos-core/tests/app/served_till.hpp"

namespace pos {
namespace {

TEST(UpdateCheckUrl, KeepsTheMarkersAndEncodesTheDeviceIdByteByByte) {
  // Trailing slashes of the base are dropped, and the double braces stay unencoded as markers to
  // be filled in later.
  EXPECT_EQ(update_check_url("https://h//", "tovira_restaurant.api.update.check", "a b/c"),
            "https://h/api/method/tovira_restaurant.api.update.check?target={{target}}-{{arch}}"
            "&current_version={{current_version}}&device_id=a%20b%2Fc");
  // Letters, digits and "-._~" pass unchanged; the two UTF-8 bytes of one accented letter become
  // %C3%A9.
  EXPECT_EQ(update_check_url("https://h", "m", "Az09-._~\xc3\xa9?&"),
            "https://h/api/method/m?target={{target}}-{{arch}}"
            "&current_version={{current_version}}"
            "&device_id=Az09-._~%C3%A9%3F%26");
}

class ErpTokenHeader : public ::testing::Test {
 protected:
  // The device's role and stored fingerprint, then the endpoint.
  Result<std::optional<UpdateEndpoint>> endpoint_as(std::string_view role, std::optional<std::string> fingerprint) {
    // The row is changed before the endpoint is read, on the same app; an absent fingerprint is
    // stored as NULL.
    auto app = till.built();
    auto done = app->db_task([&](Connection& db) -> Result<void> {
      db.execute("UPDATE device_profile SET role = ?1, hub_fingerprint = ?2 WHERE id = 1", role, fingerprint);
      return {};
    });
    if (!done) throw std::runtime_error(done.error().message);
    return erp_token_header(*app);
  }

  testing::ServedTill till;
};

TEST_F(ErpTokenHeader, IsNoneUntilRegisteredWithAUsableCredential) {
  till.link_device(till.server.base_url(), false);
  // Stored before registering, so that the missing registration is the only reason for no
  // endpoint.
  till.store_credential("key:secret");
  EXPECT_EQ(erp_token_header(*till.built()).value(), std::nullopt);  // linked, not registered

  till.register_with_server();
  // An empty key, an empty secret and no separator. Each gives a successful result without an
  // endpoint, not an error.
  for (const char* stored : {":secret", "key:", "no colon"}) {
    till.store_credential(stored);
    EXPECT_EQ(erp_token_header(*till.built()).value(), std::nullopt) << stored;
  }
  ASSERT_TRUE(till.store->delete_secret(till.server.base_url()));
  EXPECT_EQ(erp_token_header(*till.built()).value(), std::nullopt);
}

TEST_F(ErpTokenHeader, CarriesTheUrlTheTokenAndOnATerminalOnlyTheFingerprint) {
  till.register_with_server();
  // The second colon belongs to the secret and must reach the header intact.
  till.store_credential("key:sec:ret");
  const auto standalone = endpoint_as("standalone", "ab12").value();
  ASSERT_TRUE(standalone);
  EXPECT_TRUE(standalone->url.starts_with(till.server.base_url() +
                                          "/api/method/tovira_restaurant.api.update.check?target={{target}}"));
  EXPECT_EQ(standalone->authorization, "token key:sec:ret");
  EXPECT_EQ(standalone->hub_fingerprint, std::nullopt);
  // The same fingerprint is stored for all three roles, so only the role decides whether it is
  // passed on.
  EXPECT_EQ(endpoint_as("hub", "ab12").value()->hub_fingerprint, std::nullopt);
  EXPECT_EQ(endpoint_as("terminal", "ab12").value()->hub_fingerprint, "ab12");
  EXPECT_EQ(endpoint_as("terminal", std::nullopt).value()->hub_fingerprint, std::nullopt);
}

}  // namespace
}  // namespace pos
