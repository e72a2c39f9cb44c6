/*
 * Checks the helpers that sit on top of a secret store: how a payment terminal's name becomes an
 * entry name, and when the server's PIN key is written. The store is a mock, so each case scripts
 * what the read and the write return.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/platform/secret_store.hpp"
#include "pos-core/tests/support/mock_secret_store.hpp"

namespace pos {
namespace {

using testing::MockSecretStore;
using ::testing::Return;
using ::testing::StrictMock;

const CoreError kUnavailable = CoreError::database("credential store: The name is not activatable");

TEST(PaymentTerminalEntry, UsesTheTrimmedName) {
  EXPECT_EQ(payment_terminal_entry("Front desk"), "payment-terminal:Front desk");
  // The blanks removed include a tab and U+00A0, the no-break space, while the space inside "Bar
  // 2" stays.
  EXPECT_EQ(payment_terminal_entry(" \tBar 2\u00a0"), "payment-terminal:Bar 2");
  EXPECT_EQ(payment_terminal_entry("7"), "payment-terminal:7");
}

TEST(KeepServerPinKey, WritesOnlyAKeyThatDiffersFromTheStoredOne) {
  const std::string key = "00112233445566778899aabbccddeeff";
  // A failed read is treated like a missing key and still leads to a write. The comparison is
  // exact, so the same hex digits in upper case count as another key.
  const struct {
    const char* what;
    Result<std::optional<std::string>> stored;
    bool writes;
    Result<void> write_result;
  } cases[] = {
      {"same key stored", std::optional<std::string>(key), false, {}},
      {"other key stored", std::optional<std::string>("ffeeddccbbaa99887766554433221100"), true, {}},
      {"key differing in case", std::optional<std::string>("00112233445566778899AABBCCDDEEFF"), true, {}},
      {"nothing stored", std::optional<std::string>(), true, {}},
      {"read failed", std::unexpected(kUnavailable), true, {}},
      {"write failed", std::optional<std::string>(), true, std::unexpected(kUnavailable)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A strict mock fails on calls that were not announced, which is how the "same key stored"
    // case proves that nothing is written.
    StrictMock<MockSecretStore> store;
    EXPECT_CALL(store, get_secret(std::string_view("pin_seal_key"))).WillOnce(Return(c.stored));
    if (c.writes) {
      EXPECT_CALL(store, set_secret(std::string_view("pin_seal_key"), std::string_view(key)))
          .WillOnce(Return(c.write_result));
    }
    EXPECT_EQ(keep_server_pin_key(store, key), c.write_result);
  }
}

}  // namespace
}  // namespace pos
