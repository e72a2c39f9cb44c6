#include "pos-core/src/app/upstream.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {

void PrintTo(const SiteEndpoint& endpoint, std::ostream* out) { *out << endpoint.url << " on " << endpoint.domain; }

namespace testing {
namespace {

struct FinderCase {
  std::string address;
  std::expected<SiteEndpoint, std::string> endpoint;
};

std::expected<SiteEndpoint, std::string> not_on_a_domain(const std::string& address) {
  return std::unexpected(address + " is not an https:// address on a domain");
}

TEST(FindSiteEndpoint, TakesAnHttpsNameAndItsDomain) {
  const std::vector<FinderCase> cases = {
      {"https://directory.tovira.example/api/device/find-site",
       SiteEndpoint{"https://directory.tovira.example/api/device/find-site", "tovira.example"}},
      {"  https://Directory.Tovira.Example/api/device/find-site\t",
       SiteEndpoint{"https://directory.tovira.example/api/device/find-site", "tovira.example"}},
      {"https://tovira.example/api/device/find-site",
       SiteEndpoint{"https://tovira.example/api/device/find-site", "tovira.example"}},
      {"https://a.b.tovira.example/api/device/find-site",
       SiteEndpoint{"https://a.b.tovira.example/api/device/find-site", "b.tovira.example"}},
      {"https://localhost/api/device/find-site", SiteEndpoint{"https://localhost/api/device/find-site", "localhost"}},
      {"http://directory.tovira.example/api/device/find-site",
       not_on_a_domain("http://directory.tovira.example/api/device/find-site")},
      {"https://192.0.2.7/api/device/find-site", not_on_a_domain("https://192.0.2.7/api/device/find-site")},
      {"https://[2001:db8::7]/api/device/find-site", not_on_a_domain("https://[2001:db8::7]/api/device/find-site")},
      {"ftp://directory.tovira.example/", not_on_a_domain("ftp://directory.tovira.example/")},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(find_site_endpoint(each.address), each.endpoint) << each.address;
  }
}

TEST(FindSiteEndpoint, AnAddressThatDoesNotParseGivesTheParsersMessage) {
  for (const std::string address : {"", "directory.tovira.example/find-site", "https://"}) {
    const auto endpoint = find_site_endpoint(address);
    ASSERT_FALSE(endpoint) << address;
    EXPECT_FALSE(endpoint.error().empty());
    EXPECT_EQ(endpoint.error().find("is not an https:// address"), std::string::npos) << address;
  }
}

// A master whose certificate names no address, so only the pin vouches for it.
class BranchMasterTest : public ::testing::Test {
 protected:
  BranchMasterTest() {
    server.on(method_path("device.ping"), ScriptedReply::json(200, R"({"message":"pong"})"));
    server.on("/api/method/tovira_restaurant.api.hub.orders", ScriptedReply::json(200, R"({"message":[]})"));
  }

  ErpResult<BranchMasterLink> connect(std::string_view fingerprint) const {
    return connect_branch_master(server.base_url(), fingerprint, ApiCredential{"term", "s3cr3t"},
                                 plain_config().profile);
  }

  TempDir dir;
  TestCertificate certificate = TestCertificate::make(dir.path(), "master", "DNS:tovira-branch-master");
  TestHttpsServer server{certificate};
};

TEST_F(BranchMasterTest, TheRightFingerprintAnswersUnderTheProfilesPrefixes) {
  const auto master = connect(certificate.tool_fingerprint);
  ASSERT_TRUE(master) << erp_error_text(master.error());
  EXPECT_EQ(master->link.call("device.ping", JsonValue::object()), JsonValue("pong"));
  EXPECT_EQ(master->link.call("tovira_restaurant.api.hub.orders", JsonValue::object()), JsonValue::array());
  EXPECT_EQ(master->verifier->seen_fingerprint(), certificate.tool_fingerprint);
  EXPECT_FALSE(master->verifier->mismatch());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].header("Authorization"), "token term:s3cr3t");
}

TEST_F(BranchMasterTest, AnotherFingerprintFailsAndSetsMismatch) {
  std::string other = certificate.tool_fingerprint;
  other[0] = other[0] == 'a' ? 'b' : 'a';
  const auto master = connect(other);
  ASSERT_TRUE(master);
  const auto answer = master->link.call("device.ping", JsonValue::object());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, ErpErrorKind::offline);
  EXPECT_TRUE(master->verifier->mismatch());
  EXPECT_EQ(master->verifier->seen_fingerprint(), std::nullopt);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(BranchMasterTest, RefusesWhatCannotBeSentOrTrusted) {
  const auto bad_token = connect_branch_master(server.base_url(), certificate.tool_fingerprint,
                                               ApiCredential{"term", "s3cr\n3t"}, plain_config().profile);
  ASSERT_FALSE(bad_token);
  EXPECT_EQ(erp_error_text(bad_token.error()), "unexpected server response: token contains invalid characters");
  const auto query = connect_branch_master(server.base_url() + "/?next=x", certificate.tool_fingerprint, std::nullopt,
                                           plain_config().profile);
  ASSERT_FALSE(query);
  EXPECT_EQ(query.error().kind, ErpErrorKind::decode);
}

TEST(ConnectUpstream, ATerminalWithoutItsMastersFingerprintGetsNoLink) {
  const ErpConnector connector(MethodPrefixes{});
  DeviceProfile terminal;
  terminal.device_id = "d-1";
  terminal.role = DeviceRole::terminal;
  for (const auto& fingerprint : {std::optional<std::string>(), std::optional<std::string>(" ")}) {
    terminal.hub_fingerprint = fingerprint;
    const auto link = connect_upstream(connector, plain_config().profile, terminal, "https://192.0.2.1:8456",
                                       ApiCredential{"k", "s"});
    ASSERT_FALSE(link);
    EXPECT_EQ(erp_error_text(link.error()),
              "unexpected server response: the branch master's certificate fingerprint is missing");
  }
}

}  // namespace
}  // namespace testing
}  // namespace pos
