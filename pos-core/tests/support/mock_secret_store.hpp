/*
 * Lets a test script the secret store through gmock: every override answers with what the test's
 * expectations return, so failures can be staged without a keyring.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <gmock/gmock.h>

#include "pos-core/src/platform/secret_store.hpp"

namespace pos::testing {

class MockSecretStore : public SecretStore {
 public:
  MOCK_METHOD((Result<std::optional<std::string>>), get_secret, (std::string_view), (override));
  MOCK_METHOD(Result<void>, set_secret, (std::string_view, std::string_view), (override));
  MOCK_METHOD(Result<void>, delete_secret, (std::string_view), (override));
};

}  // namespace pos::testing
