// One till's PIN life with the log captured from start to end: hashes sealed
// under the server's key, PINs typed, wrong and right, a lockout, an approver
// check and a key change the store refuses. No line may hold a PIN, a hash, a seal, a
// salt or key text.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/records/erp/erp_answer.hpp"
#include "pos-core/src/records/staff/pin_hash.hpp"
#include "pos-core/src/records/staff/pin_keys.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/session_till.hpp"

namespace pos {
namespace {

using namespace std::chrono_literals;
using testing::kPin1234Hash;
using testing::kPin90817Hash;

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

TEST(PinSecrets, NoLogLineOfAPinDayHoldsAPinHashSealSaltOrKey) {
  const testing::LogCapture log;
  testing::SessionTill till({.hardening = PinHardening{.mode = PinHardening::Mode::fixed, .fixed_iterations = 1000}});
  till.add_cashier("maria", "Maria Haddad", true, kPin90817Hash, R"(["Restaurant Manager"])");
  till.add_cashier("ann", "Ann Salem", true, kPin1234Hash);
  // The key the server gave at sign-in, so the hashes are sealed under it at
  // the opening; one cashier's hash was sealed under a key this till lacks.
  const std::string server_key = new_key_text();
  ASSERT_TRUE(till.store->entries.set_secret("pin_seal_key", server_key));
  const std::string foreign_key = new_key_text();
  const std::string foreign_hash = new_sealed_pin_hash("5555", PinKey(*decode_key_text(foreign_key)), 1000);
  till.add_cashier("omar", "Omar Aziz", true, foreign_hash);
  const auto app = till.open();
  Session& session = *till.session;

  // The typing key cannot be kept: its runs are sealed by PBKDF2.
  till.store->broken = true;
  ASSERT_EQ(session.pin_check(*app, "maria", "9081"), false);
  till.store->broken = false;
  ASSERT_TRUE(session.unlock(*app, "maria", "90817"));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(session.unlock(*app, "ann", "9999"));
  till.clock->advance(61s);
  ASSERT_TRUE(session.unlock(*app, "ann", "1234"));
  EXPECT_FALSE(session.unlock(*app, "omar", "5555"));
  const std::vector<std::string> roles{"Restaurant Manager"};
  ASSERT_TRUE(session.verify_approver_pin(*app, "maria", "90817", roles));
  ASSERT_EQ(session.pin_check(*app, "ann", "1111"), false);
  app->keep_pin_key(LoginResult{.user = "ann",
                                .full_name = std::nullopt,
                                .api_key = "k",
                                .api_secret = "s",
                                .key_kind = std::nullopt,
                                .pin_seal_key = "zz" + server_key});
  session.lock(*app);

  // The capture saw the day's warnings.
  const auto logged = [&](std::string_view text) {
    return std::ranges::any_of(log.lines(), [&](const std::string& line) { return line.find(text) != line.npos; });
  };
  EXPECT_TRUE(logged("PIN hashes sealed under another key"));
  EXPECT_TRUE(logged("no secret store for the PIN typing key"));
  EXPECT_TRUE(logged("could not keep the PIN key from sign-in"));

  std::vector<std::string> secrets{
      "90817",    "9081",      "5555",      std::string(kPin1234Hash), std::string(kPin90817Hash),
      server_key, foreign_key, foreign_hash};
  for (const char* entry : {"pin_seal_key", "pin_hash_key", "restaurant.pin_typing_key"}) {
    if (const auto text = till.store->entries.get_secret(entry).value()) secrets.push_back(*text);
  }
  Connection db = till.look();
  for (const auto& [hash] : db.query<std::string>("SELECT pin_hash FROM cashier WHERE pin_hash IS NOT NULL")) {
    secrets.push_back(hash);
  }
  for (const auto& [salt, seal] : db.query<std::string, std::string>(
           "SELECT json_extract(value, '$.salt'), json_extract(value, '$.seal') FROM settings "
           "WHERE key LIKE 'restaurant.pin_typing.%'")) {
    secrets.push_back(salt);
    secrets.push_back(seal);
  }
  for (const std::string& line : log.lines()) {
    const std::string text = lower(line);
    for (const std::string& secret : secrets) EXPECT_EQ(text.find(lower(secret)), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace pos
