/*
 * Signs a user in against a scripted HTTPS server standing in for the gateway and checks which
 * site, or which error, find_user_site returns. Each test scripts a reply for one path, calls
 * find, and then looks at the result, the requests the server received, the log lines and how
 * often the kept site directory was read. Together they pin down what is sent, which sites are
 * accepted and how each kind of answer maps to an error.
 */
#include "restaurant-core/src/gateway/site_finder.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace restaurant {
namespace {

using pos::testing::ScriptedReply;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

constexpr std::string_view kPath = "/api/device/find-site";

// The kept directory copy, as scripted; counts its reads.
class KeptCopy final : public KeptSiteDirectory {
 public:
  explicit KeptCopy(Result<std::vector<std::string>> addresses) : addresses_(std::move(addresses)) {}
  Result<std::vector<std::string>> site_addresses() const override {
    ++reads;
    return addresses_;
  }
  // Mutable because the counter goes up inside a const override.
  mutable int reads = 0;

 private:
  Result<std::vector<std::string>> addresses_;
};

// Builds a valid answer of exactly size bytes. The text before the padding has 78 characters and
// the closing quote and brace take 2, so size 200 gets 120 padding characters. The size must be at
// least 80, as the unsigned subtraction would otherwise wrap around to a huge count.
std::string padded_site_answer(std::size_t size) {
  std::string body = R"({"ok":true,"site_url":"https://shop.tovira.example","site_name":"Shop","pad":")";
  body.append(size - body.size() - 2, 'x');
  return body + "\"}";
}

// The members build on each other in declaration order: the certificate is written into the
// folder, the server uses the certificate, and the client needs the server's address and the
// certificate file. Reordering them would hand over objects that are not built yet.
class SiteFinderTest : public ::testing::Test {
 protected:
  SiteFinderTest()
      : certificate(pos::testing::TestCertificate::make(folder.path())),
        server(certificate),
        client(SignInGatewayClient::open(
                   SignInGateway{.url = server.base_url() + std::string(kPath), .domain = "tovira.example"},
                   pos::TlsConfig{.ca_file = certificate.cert_file})
                   .value()) {}

  Result<FoundSite> find(std::string_view user, std::string_view password) {
    return find_user_site(&client, directory, user, password);
  }

  pos::testing::TempDir folder;
  pos::testing::TestCertificate certificate;
  pos::testing::TestHttpsServer server;
  SignInGatewayClient client;
  KeptCopy directory{std::vector<std::string>{"https://erp.outlet-one.example"}};
};

// The scripted 401 would give a different error, so the validation error shows the check came
// first. The user is blank even when made of a space, a tab and a no-break space, while the
// password is tested for being empty.
TEST_F(SiteFinderTest, ABlankUserOrAnEmptyPasswordSendsNothing) {
  server.on(std::string(kPath), ScriptedReply::json(401, R"({"ok":false,"code":"auth"})"));
  const struct {
    std::string_view user, password;
  } cases[] = {{"", "secret"}, {" \t\u00a0", "secret"}, {"cook@outlet.example", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(find(c.user, c.password), std::unexpected(RestaurantError(ErrorCode::validation, kEnterUserAndPassword)))
        << c.user;
  }
  EXPECT_THAT(server.requests(), IsEmpty());
  // Not even a connection may be opened, which the request list alone would not reveal.
  EXPECT_EQ(server.connections(), 0u);
}

TEST_F(SiteFinderTest, SendsTheSignInToTheGatewayAloneAndTakesATrustedSite) {
  server.on(std::string(kPath), ScriptedReply::json(200, R"({"ok":true,"site_url":"https://ERP.Outlet-One.Example/",)"
                                                         R"("site_name":" Outlet One "})"));

  // The user and the site name are trimmed, and the address is lower-cased and loses its trailing
  // slash. The site lies outside the gateway's own domain and is accepted because the kept
  // directory lists it.
  EXPECT_EQ(find("  cook@outlet.example\n", " pass word "),
            (FoundSite{"https://erp.outlet-one.example", "Outlet One", "cook@outlet.example"}));

  const auto requests = server.requests();
  ASSERT_THAT(requests, SizeIs(1));
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, kPath);
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("User-Agent"), "tovira-restaurant/0.11.2");
  const auto body = pos::parse_json(request.body).value();
  EXPECT_EQ(body.find("email")->as_string(), "cook@outlet.example");
  // The password goes out with its spaces, as they may be part of it.
  EXPECT_EQ(body.find("password")->as_string(), " pass word ");
  EXPECT_EQ(body.find("app")->as_string(), "restaurant");
  EXPECT_EQ(directory.reads, 1);
}

// Three statuses have messages of their own: 409, 429 and 401. The other unusable answers here,
// including a 200 with a site that is not acceptable, end as the same offline error.
TEST_F(SiteFinderTest, EachGatewayAnswerGivesItsOutcome) {
  const RestaurantError several(ErrorCode::permission, kOnSeveralSites);
  const RestaurantError slow_down(ErrorCode::permission, kTooManySignInAttempts);
  const RestaurantError refused(ErrorCode::auth, kInvalidUserOrPassword);
  const RestaurantError unreachable(ErrorCode::offline, kSitesUnreachable);
  const FoundSite shop{"https://shop.tovira.example", "Shop", "cook@outlet.example"};
  const struct {
    std::string_view label;
    ScriptedReply reply;
    Result<FoundSite> outcome;
  } cases[] = {
      {"several sites", ScriptedReply::json(409, R"({"ok":false,"code":"many"})"), std::unexpected(several)},
      {"slow down", ScriptedReply::json(429, R"({"ok":false,"code":"slow_down"})"), std::unexpected(slow_down)},
      {"refused", ScriptedReply::json(401, R"({"ok":false,"code":"auth"})"), std::unexpected(refused)},
      {"a site in the gateway's domain", ScriptedReply::json(200, padded_site_answer(16384)), shop},
      {"a body past 16384 bytes", ScriptedReply::json(200, padded_site_answer(20000)), std::unexpected(unreachable)},
      {"a body that is no JSON", ScriptedReply::html(200, "<html>ok</html>"), std::unexpected(unreachable)},
      {"a plain http site",
       ScriptedReply::json(200, R"({"ok":true,"site_url":"http://shop.tovira.example","site_name":"Shop"})"),
       std::unexpected(unreachable)},
      {"a site it may not name",
       ScriptedReply::json(200, R"({"ok":true,"site_url":"https://shop.elsewhere.example","site_name":"Shop"})"),
       std::unexpected(unreachable)},
      {"a redirect", {302, {{"Location", "/elsewhere"}}, ""}, std::unexpected(unreachable)},
      {"a server failure", ScriptedReply::json(502, R"({"ok":false,"code":"auth"})"), std::unexpected(unreachable)},
  };
  // The redirect's target holds a perfectly good answer. Following it would produce a site and a
  // second request, so both checks below would notice.
  server.on("/elsewhere", ScriptedReply::json(200, padded_site_answer(200)));
  for (const auto& c : cases) {
    server.on(std::string(kPath), c.reply);
    const auto before = server.requests().size();
    // A fresh capture for each row keeps one row's log lines out of the next row's check.
    const pos::testing::LogCapture log;
    EXPECT_EQ(find("cook@outlet.example", "secret"), c.outcome) << c.label;
    EXPECT_EQ(server.requests().size(), before + 1) << c.label;
    // Each is an answer read, none a failed request.
    EXPECT_THAT(log.lines(), Not(Contains(HasSubstr("no answer")))) << c.label;
  }
}

TEST_F(SiteFinderTest, TheKeptDirectoryIsReadOnlyForANamedSiteAndItsFailureStands) {
  server.on(std::string(kPath), ScriptedReply::json(409, R"({"ok":false,"code":"many"})"));
  ASSERT_FALSE(find("cook@outlet.example", "secret"));
  // A 409 names no site, so there is nothing to look up.
  EXPECT_EQ(directory.reads, 0);

  const RestaurantError unreadable(ErrorCode::internal, "database error: disk I/O error");
  // The scripted site is in the gateway's own domain, yet a failed directory read still ends the
  // call, and its error is passed on unchanged instead of becoming the offline one.
  const KeptCopy failing{std::unexpected(unreadable)};
  server.on(std::string(kPath), ScriptedReply::json(200, padded_site_answer(200)));
  EXPECT_EQ(find_user_site(&client, failing, "cook@outlet.example", "secret"), std::unexpected(unreadable));
}

TEST_F(SiteFinderTest, NoAnswerIsLoggedWithoutTheAddressAndNoGatewayAsksNobody) {
  // The reply breaks off inside its body, which counts as no answer, unlike the complete but
  // unusable bodies above.
  server.on(std::string(kPath), ScriptedReply::cut_body(R"({"ok":true,)"));
  const pos::testing::LogCapture log;
  EXPECT_EQ(find("cook@outlet.example", "secret"),
            std::unexpected(RestaurantError(ErrorCode::offline, kSitesUnreachable)));
  const auto lines = log.lines();
  // The reason in brackets depends on how the transfer broke off, so the match stops at the
  // opening bracket.
  EXPECT_THAT(lines, Contains(HasSubstr("info sign-in gateway: no answer (")));
  EXPECT_THAT(lines, Contains("info setup: no single site for this user (Offline)"));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("127.0.0.1"))));

  const auto before = server.requests().size();
  // With no gateway client the outcome is the same offline error, reached without sending a
  // request.
  EXPECT_EQ(find_user_site(nullptr, directory, "cook@outlet.example", "secret"),
            std::unexpected(RestaurantError(ErrorCode::offline, kSitesUnreachable)));
  EXPECT_EQ(server.requests().size(), before);
}

}  // namespace
}  // namespace restaurant
