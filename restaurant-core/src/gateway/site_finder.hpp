#pragma once

// Finding the site of a user at set-up: the sign-in gateway asked with the
// user's sign-in, and its answer turned into the site to sign in to, or into
// the refusal the setup screen shows. Nothing is stored.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/erp/tls.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/setup/gateway_answer.hpp"

namespace pos {
class HttpSession;
}

namespace restaurant {

// The user agent of every set-up request.
inline constexpr std::string_view kSetupUserAgent = "tovira-restaurant/0.11.2";

inline constexpr std::string_view kEnterUserAndPassword = "Enter the user and the password";
inline constexpr std::string_view kOnSeveralSites =
    "This account is on more than one site. Please contact your administrator.";
inline constexpr std::string_view kTooManySignInAttempts =
    "Too many sign-in attempts. Wait a few minutes and try again.";
inline constexpr std::string_view kInvalidUserOrPassword = "Invalid username or password";
inline constexpr std::string_view kSitesUnreachable =
    "Could not reach the ERPNext sites. Check the internet connection and try again.";

// How the sign-in gateway is reached (from the core's site endpoint checked at
// start-up). Its requests are HTTPS only.
struct SignInGateway {
  std::string url;                                              // https, path "/api/device/find-site"
  std::string domain;                                           // sites on it or below it may be named by the gateway
  std::chrono::milliseconds timeout{std::chrono::seconds(25)};  // one whole request

  bool operator==(const SignInGateway&) const = default;
};

// The link to the gateway: no redirects, the connection within the smaller of
// the timeout and 5 s, at most 16384 bytes of answer read.
class SignInGatewayClient {
 public:
  // `tls` in place of the system's roots; fails only when no HTTP handle can
  // be made.
  static Result<SignInGatewayClient> open(SignInGateway gateway, std::optional<pos::TlsConfig> tls = std::nullopt);

  // Sends the user and password and reads the answer. Never fails: no answer,
  // or a body too long or not JSON, is Unreachable (no answer is logged).
  GatewayAnswer ask(std::string_view user, std::string_view password) const;

  const SignInGateway& gateway() const { return gateway_; }

 private:
  SignInGatewayClient(SignInGateway gateway, std::shared_ptr<pos::HttpSession> http)
      : gateway_(std::move(gateway)), http_(std::move(http)) {}

  SignInGateway gateway_;
  std::shared_ptr<pos::HttpSession> http_;
};

// The server directory's copy kept on this device, read on the blocking pool.
class KeptSiteDirectory {
 public:
  virtual ~KeptSiteDirectory() = default;
  // The kept sites' addresses, empty when nothing is kept.
  virtual Result<std::vector<std::string>> site_addresses() const = 0;
};

// The site a user's sign-in goes to.
struct FoundSite {
  std::string url;   // normal site address
  std::string name;  // display name the gateway gave
  std::string user;  // as trimmed

  bool operator==(const FoundSite&) const = default;
};

// The site of the user, named by the gateway and trusted by its domain or the
// kept directory. The password goes to the gateway alone: no other site is
// asked. Refusals: validation "Enter the user and the password" for a blank
// user or an empty password (nothing sent); permission for several sites or
// too many attempts; auth when the gateway refuses the sign-in; offline when
// there is no gateway, it gives no usable answer or names a site it may not.
// A failed read of the kept directory fails with its error.
Result<FoundSite> find_user_site(const SignInGatewayClient* gateway, const KeptSiteDirectory& directory,
                                 std::string_view user, std::string_view password);

}  // namespace restaurant
