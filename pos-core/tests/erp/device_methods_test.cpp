/*
 * Runs the device calls against a scripted HTTPS server in the test process and checks both
 * directions: the JSON body that went out and the value or error made from the reply. The fixture
 * makes a certificate, starts the server with it and builds clients that trust it. A test first
 * scripts a reply for a method path, then makes the call, then looks up the recorded request by
 * its index. The last test needs no server and tables how restaurant_mode is read.
 */
#include "pos-core/src/erp/device_methods.hpp"

#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using testing::ScriptedReply;

// The result is taken without a check, so the text must be valid JSON.
JsonValue json(std::string_view text) { return parse_json(text).value(); }

std::string method_path(std::string_view method) { return "/api/method/tovira_pos_api.api." + std::string(method); }

class DeviceMethodsTest : public ::testing::Test {
 protected:
  // The server's own certificate is named as the CA file, so the TLS check passes without touching
  // the machine's trust store.
  ErpClient anonymous() const {
    return ErpConnector({}, TlsConfig{.ca_file = certificate.cert_file}).connect_anonymous(server.base_url()).value();
  }
  // `at` counts the requests since the fixture was built, over all paths, so a test's second call
  // is 1. An index no request has reached throws.
  JsonValue sent_body(std::size_t at = 0) const { return json(server.requests().at(at).body); }

  // Members are built in this order and torn down in reverse: the certificate needs the directory,
  // the server needs the certificate.
  testing::TempDir dir;
  testing::TestCertificate certificate = testing::TestCertificate::make(dir.path());
  testing::TestHttpsServer server{certificate};
};

TEST_F(DeviceMethodsTest, LoginSendsTheCredentialsAndReadsTheKey) {
  server.on(method_path("auth.login"),
            ScriptedReply::json(200, R"({"message":{"user":"cashier@x","api_key":"k","api_secret":"s"}})"));
  const auto client = anonymous();
  // The reply has only three members; the optional ones must come back as nullopt rather than as
  // an error.
  EXPECT_EQ(login(client, "cashier@x", "pw", "DEV-0007"),
            (LoginResult{"cashier@x", std::nullopt, "k", "s", std::nullopt, std::nullopt}));
  EXPECT_EQ(sent_body(0), json(R"({"device_id":"DEV-0007","pwd":"pw","usr":"cashier@x"})"));  // no device_type
  // Asserted, because the next line reads a second request that exists only if this call got
  // through.
  ASSERT_TRUE(login(client, "cashier@x", "pw", "DEV-0007", "terminal"));
  EXPECT_EQ(sent_body(1).find("device_type")->as_string(), "terminal");

  // Scripting the same path again replaces the earlier reply. This one lacks api_secret, and the
  // error has to name that field.
  server.on(method_path("auth.login"), ScriptedReply::json(200, R"({"message":{"user":"u","api_key":"k"}})"));
  EXPECT_EQ(login(client, "u", "pw", "DEV-0007").error(), ErpError::decode("missing field `api_secret`"));
  server.on(method_path("auth.login"), ScriptedReply::json(401, R"({"message":"Incorrect password"})"));
  EXPECT_EQ(login(client, "u", "bad", "DEV-0007").error(), ErpError::auth(401, "Incorrect password"));
}

TEST_F(DeviceMethodsTest, BootstrapAndRegistration) {
  // The profile text is spliced in as the value of `message`, so it must be a complete JSON value
  // itself.
  server.on(method_path("device.get_bootstrap"),
            ScriptedReply::json(200, R"({"message":)" + testing::profile_text() + "}"));
  const auto bootstrap = get_bootstrap(anonymous(), "DEV-0007");
  ASSERT_TRUE(bootstrap) << erp_error_text(bootstrap.error());
  EXPECT_EQ(bootstrap->device.device_id, "DEV-0007");
  EXPECT_EQ(sent_body(0), json(R"({"device_id":"DEV-0007"})"));

  server.on(method_path("device.register_device"),
            ScriptedReply::json(200, R"({"message":{"device_id":"DEV-0007","device_short":"07",)"
                                     R"("pos_profile":"Main Street POS","offline_prefix":"T07"}})"));
  const auto registered = register_device(anonymous(), {.device_id = "DEV-0007",
                                                        .device_name = "Front till",
                                                        .pos_profile = "Main Street POS",
                                                        .app_version = "0.11.2",
                                                        .platform = "linux"});
  EXPECT_EQ(registered, (RegisterResult{"DEV-0007", "07", "Main Street POS", "T07"}));
  // Both sides are parsed before they are compared, so spacing in the text sent does not matter.
  EXPECT_EQ(sent_body(1), json(R"({"app_version":"0.11.2","device_id":"DEV-0007","device_name":"Front till",)"
                               R"("platform":"linux","pos_profile":"Main Street POS"})"));
}

TEST_F(DeviceMethodsTest, AnInvoiceTheServerDoesNotHaveIsNotFound) {
  // Status 200 with a null message is how the absent invoice arrives; the call turns it into
  // not_found and puts the requested name in the text.
  server.on(method_path("returns.get_invoice_for_return"), ScriptedReply::json(200, R"({"message":null})"));
  EXPECT_EQ(get_invoice_for_return(anonymous(), "DEV-0007", "SINV-0042").error(),
            ErpError::not_found("Invoice SINV-0042 not found on server"));
  EXPECT_EQ(sent_body(), json(R"({"device_id":"DEV-0007","invoice":"SINV-0042"})"));
}

TEST(RestaurantModeFlag, ReadsTheMemberLeniently) {
  // Numbers count as on unless zero, and text is trimmed first, so " 1 " is on. An array or an
  // unknown word such as "yes" leaves the mode undecided instead of failing.
  const struct {
    std::string_view object;
    RestaurantMode mode;
  } cases[] = {
      {"{}", RestaurantMode::undecided},
      {R"({"restaurant_mode":null})", RestaurantMode::undecided},
      {R"({"restaurant_mode":[1]})", RestaurantMode::undecided},
      {R"({"restaurant_mode":true})", RestaurantMode::on},
      {R"({"restaurant_mode":0})", RestaurantMode::off},
      {R"({"restaurant_mode":2})", RestaurantMode::on},
      {R"({"restaurant_mode":" 1 "})", RestaurantMode::on},
      {R"({"restaurant_mode":"false"})", RestaurantMode::off},
      {R"({"restaurant_mode":"yes"})", RestaurantMode::undecided},
  };
  for (const auto& c : cases) EXPECT_EQ(restaurant_mode_flag(json(c.object)), c.mode) << c.object;
}

}  // namespace
}  // namespace pos
