/*
 * Checks the two ways a link can trust its server: by a pinned certificate fingerprint, or by a CA
 * file together with the host name. The first tests cover computing a fingerprint and reading a
 * typed one. The fixture then runs a real HTTPS server, and each test makes a call through a
 * verifier or a TLS configuration. After the call, the verifier tells which certificate it saw and
 * whether the pin failed.
 */
#include "pos-core/src/erp/tls.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/erp/client.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using testing::ScriptedReply;

constexpr std::string_view kPing = "/api/method/tovira_pos_api.api.device.ping";

std::string upper(std::string text) {
  // The unsigned char parameter matters: std::toupper is undefined for negative values, which a
  // plain char can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

TEST(CertificateFingerprint, IsTheSha256OfTheDerInUpperCaseHex) {
  EXPECT_EQ(certificate_fingerprint(""), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
  testing::TempDir dir;
  const auto certificate = testing::TestCertificate::make(dir.path());
  EXPECT_EQ(certificate_fingerprint(certificate.der), certificate.tool_fingerprint);
  EXPECT_EQ(certificate.tool_fingerprint.size(), 64u);
}

TEST(ParseFingerprint, NormalisesTheTypedFormAndHoldsItsLength) {
  const std::string digits(64, 'a');
  std::string with_g = digits;
  // G is the first letter past the hex digits, so the length of 64 is right and only the character
  // is wrong.
  with_g[0] = 'G';
  struct Case {
    std::string text;
    bool allow_prefix;
    std::optional<std::string> parsed;
  };
  // The first row types 8 digits among separators and appends `digits` from position 8 on, 56
  // more, to make 64. With 63 digits the result depends on allow_prefix; 15 are too few even as a
  // prefix, and 65 are too many either way.
  const Case cases[] = {
      {std::string("ab:cd-EF 01\t").append(digits, 8), false, std::string("ABCDEF01").append(upper(digits), 8)},
      {digits.substr(1), false, std::nullopt},
      {digits.substr(1), true, upper(digits.substr(1))},
      {digits.substr(49), true, std::nullopt},  // 15 digits
      {digits + "a", true, std::nullopt},
      {with_g, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_fingerprint(c.text, c.allow_prefix);
    if (c.parsed) {
      EXPECT_EQ(parsed.value(), *c.parsed) << c.text;
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error().message, "Enter the certificate fingerprint shown on the branch master");
    }
  }
}

// The hub's certificate names no address, so only the pin can vouch for it.
class PinnedLinkTest : public ::testing::Test {
 protected:
  // The server member is already running when this body executes, so the reply can be scripted
  // here.
  PinnedLinkTest() { server.on(std::string(kPing), ScriptedReply::json(200, R"({"message":"pong"})")); }

  // The caller keeps its own shared pointer to the verifier and reads from it what the handshake
  // left there.
  ErpResult<JsonValue> ping(std::shared_ptr<PinnedVerifier> verifier) const {
    auto client = ErpHttpClient::with_token(server.base_url(), std::pair<std::string, std::string>{"hub", "t0ken"},
                                            hub_tls_client_config(std::move(verifier)));
    if (!client) return std::unexpected(client.error());
    return client->call("device.ping", JsonValue::object());
  }

  testing::TempDir dir;
  testing::TestCertificate certificate = testing::TestCertificate::make(dir.path(), "hub", "DNS:tovira-branch-master");
  testing::TestHttpsServer server{certificate};
};

TEST_F(PinnedLinkTest, TheRightFingerprintAnswersWholeOrByItsStart) {
  const auto& fingerprint = certificate.tool_fingerprint;
  // The second pin is the first 16 of the 64 digits. The verifier still reports the whole
  // fingerprint it saw.
  for (const auto& pin : {fingerprint, fingerprint.substr(0, 16)}) {
    const auto verifier = PinnedVerifier::pinned(pin);
    EXPECT_EQ(ping(verifier), JsonValue("pong")) << pin;
    EXPECT_EQ(verifier->seen_fingerprint(), fingerprint);
    EXPECT_FALSE(verifier->mismatch());
  }
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.header("Authorization"), "token hub:t0ken");
}

TEST_F(PinnedLinkTest, AnotherFingerprintFailsOfflineAndRecordsTheMismatch) {
  std::string other = certificate.tool_fingerprint;
  // Changes one digit and makes sure it differs: 0 becomes 1, anything else becomes 0.
  other[10] = other[10] == '0' ? '1' : '0';
  std::string lower = certificate.tool_fingerprint;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A pin is compared as stored, in upper case: a lower-case one never matches.
  for (const auto& pin : {other, std::string(), certificate.tool_fingerprint + "0", lower}) {
    // An empty pin must not pass as a prefix of everything, and a pin one digit too long must not
    // match by its first 64.
    const auto verifier = PinnedVerifier::pinned(pin);
    const auto result = ping(verifier);
    ASSERT_FALSE(result) << pin;
    EXPECT_EQ(result.error().kind, ErpErrorKind::offline) << erp_error_text(result.error());
    EXPECT_TRUE(verifier->mismatch()) << pin;
    EXPECT_EQ(verifier->seen_fingerprint(), std::nullopt);
  }
  // The handshake fails before any HTTP is sent, so the token never left the client in any of the
  // four attempts.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(PinnedLinkTest, AcceptAnyRecordsWhatItSaw) {
  const auto verifier = PinnedVerifier::accept_any();
  EXPECT_EQ(ping(verifier), JsonValue("pong"));
  EXPECT_EQ(verifier->seen_fingerprint(), certificate.tool_fingerprint);
  EXPECT_FALSE(verifier->mismatch());
}

TEST_F(PinnedLinkTest, TheSameCertificateTrustedByItsChainFailsTheHostNameCheck) {
  // The certificate is trusted here, but it names only tovira-branch-master, which is not the host
  // in the server's URL.
  auto client = ErpHttpClient::build(server.base_url(), std::nullopt, TlsConfig{.ca_file = certificate.cert_file});
  ASSERT_TRUE(client);
  const auto result = client->call("device.ping", JsonValue::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErpErrorKind::offline);
}

}  // namespace
}  // namespace pos
