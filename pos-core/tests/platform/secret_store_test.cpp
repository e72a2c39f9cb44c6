/*
 * Holds the memory, file and operating system secret stores to the same behaviour by running one
 * set of parameterised tests on each. The fixture builds the store for the current backend, and
 * the operating system one is skipped when no private Secret Service can be had. After that come
 * tests for choosing a backend through an environment variable and for the helpers that name
 * payment terminal entries and keep the server's PIN key, the latter against a mock store.
 */
#include "pos-core/src/platform/secret_store.hpp"

#include <memory>
#include <optional>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/tests/support/mock_secret_store.hpp"
#include "pos-core/tests/support/private_secret_service.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

enum class Backend { memory, file, os };

// Also used as the suffix of the test names, where GoogleTest allows only letters, digits and
// underscores.
const char* backend_name(Backend backend) {
  switch (backend) {
    case Backend::memory: return "Memory";
    case Backend::file: return "File";
    case Backend::os: return "SecretService";
  }
  return "";
}

// GoogleTest finds this through argument-dependent lookup and prints the name instead of the raw
// bytes of the enum value.
void PrintTo(Backend backend, std::ostream* out) { *out << backend_name(backend); }

using Read = Result<std::optional<std::string>>;
using testing::MockSecretStore;
using ::testing::Return;
using ::testing::StrictMock;

class SecretStoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    switch (GetParam()) {
      case Backend::memory: store = std::make_unique<MemorySecretStore>(); break;
      case Backend::file: store = std::make_unique<FileSecretStore>(dir / "secrets"); break;
      case Backend::os: {
        std::string why;
        auto* service = testing::PrivateSecretService::shared(why);
        // Skipping in SetUp also skips the test body, so no test sees the null store.
        if (service == nullptr) GTEST_SKIP() << "no private Secret Service to test against: " << why;
        watchdog = service->watchdog(std::chrono::seconds(30));
        // Tests in one process share the keyring, so each keeps its own service.
        store = std::make_unique<OsSecretStore>(std::string("com.tovira.restaurant.test.") +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        break;
      }
    }
  }

  testing::TempDir dir;
  std::unique_ptr<SecretStore> store;
  // Members are destroyed in reverse order: first this thread, whose destructor requests a stop
  // and joins, then the store, and last the folder the store may be using.
  std::jthread watchdog;
};

enum class Op { set, get, erase };

// One operation in a scripted sequence. For get, an empty optional means that no entry is
// expected; erase ignores the value.
struct Step {
  Op op;
  std::string name;
  std::optional<std::string> value;  // stored by set, expected by get
};

TEST_P(SecretStoreTest, StoresReplacesAndDeletesEntriesByName) {
  const std::string server = "https://erp.example.com";
  const std::string outside = (dir / "outside").string();
  // The steps run in order on one store, so each get depends on the sets and erases before it.
  // "payment-terminal_3aFront_20desk" is the very file name that the file store gives to
  // "payment-terminal:Front desk", yet both must stay separate. "payment-terminal:Front" is merely
  // the start of stored names and must not match. An empty value differs from no entry, and
  // erasing a missing entry succeeds.
  const std::vector<Step> steps = {
      {Op::get, "never stored", std::nullopt},
      {Op::erase, "never stored", {}},
      {Op::set, server, "api-key:api-secret"},
      {Op::get, server, "api-key:api-secret"},
      {Op::set, server, "new-key:new-secret"},
      {Op::get, server, "new-key:new-secret"},
      // Names that a careless mapping would merge, or let out of a folder.
      {Op::set, "payment-terminal:Front desk", "token-front"},
      {Op::set, "payment-terminal_3aFront_20desk", "token-escaped"},
      {Op::set, "payment-terminal:Front/desk", "token-slash"},
      {Op::set, "Kasse f\u00fcr Caf\u00e9 \u2615", "wert \u00fc \u2713"},
      {Op::set, "../x", "token-parent"},
      {Op::set, outside, "token-absolute"},
      {Op::set, ".hidden", "token-hidden"},
      {Op::set, ".", "token-dot"},
      {Op::set, "..", "token-dot-dot"},
      {Op::set, "empty value", ""},
      {Op::get, "payment-terminal:Front desk", "token-front"},
      {Op::get, "payment-terminal_3aFront_20desk", "token-escaped"},
      {Op::get, "payment-terminal:Front/desk", "token-slash"},
      {Op::get, "payment-terminal:Front", std::nullopt},
      {Op::get, "Kasse f\u00fcr Caf\u00e9 \u2615", "wert \u00fc \u2713"},
      {Op::get, "../x", "token-parent"},
      {Op::get, outside, "token-absolute"},
      {Op::get, ".hidden", "token-hidden"},
      {Op::get, ".", "token-dot"},
      {Op::get, "..", "token-dot-dot"},
      {Op::get, "empty value", ""},
      {Op::erase, server, {}},
      {Op::get, server, std::nullopt},
      {Op::erase, server, {}},
      {Op::get, "payment-terminal:Front desk", "token-front"},
      {Op::erase, "payment-terminal:Front desk", {}},
      {Op::get, "payment-terminal:Front desk", std::nullopt},
      {Op::get, "payment-terminal_3aFront_20desk", "token-escaped"},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(::testing::Message() << "step " << i << ": " << step.name);
    switch (step.op) {
      case Op::set: {
        const auto stored = store->set_secret(step.name, *step.value);
        EXPECT_TRUE(stored) << stored.error().message;
        break;
      }
      case Op::get: {
        const auto read = store->get_secret(step.name);
        // Stops the test on an error, because reading the value of a failed result below would be
        // undefined.
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, step.value);
        break;
      }
      case Op::erase: {
        const auto deleted = store->delete_secret(step.name);
        EXPECT_TRUE(deleted) << deleted.error().message;
        break;
      }
    }
  }
}

TEST_P(SecretStoreTest, RefusesNamesAndValuesThatAreNotText) {
  const CoreError empty_name = CoreError::database("credential store: the entry name is empty");
  const CoreError bad_name = CoreError::database("credential store: the entry name is not valid text");
  const CoreError bad_value = CoreError::database("credential store: the value is not valid text");
  // "caf\xe9" is Latin-1 rather than UTF-8, and in "\xc3(" a two-byte sequence lacks its second
  // byte. The strings with a zero byte need the explicit length 3, or they would end at "a".
  const struct {
    std::string name;
    std::string value;
    CoreError error;
  } cases[] = {
      {"", "value", empty_name},
      {"caf\xe9", "value", bad_name},
      {std::string("a\0b", 3), "value", bad_name},
      {"refused", "\xc3(", bad_value},
      {"refused", std::string("a\0b", 3), bad_value},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.message);
    EXPECT_EQ(store->set_secret(c.name, c.value).error(), c.error);
    // Names are checked by all three calls, but only set takes a value.
    if (c.error != bad_value) {
      EXPECT_EQ(store->get_secret(c.name).error(), c.error);
      EXPECT_EQ(store->delete_secret(c.name).error(), c.error);
    }
  }
  // The cases with a valid name and a bad value must not have left an entry behind.
  EXPECT_EQ(store->get_secret("refused"), Read(std::nullopt));
}

TEST_P(SecretStoreTest, ConcurrentWritersLeaveWholeValues) {
  constexpr int kThreads = 4;
  constexpr int kWrites = 10;
  {
    // Leaving the block destroys the threads, which joins them, so the reads below start after the
    // last write.
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      // The number t is captured by value because the loop goes on changing it while the thread
      // runs.
      writers.emplace_back([&, t] {
        for (int i = 0; i < kWrites; ++i) {
          const std::string value = fmt::format("writer {} value {}", t, i);
          EXPECT_TRUE(store->set_secret("shared", value));
          EXPECT_TRUE(store->set_secret(fmt::format("own {}", t), value));
        }
      });
    }
  }
  const auto shared = store->get_secret("shared");
  ASSERT_TRUE(shared && *shared);
  const std::string& last = **shared;
  // Whichever write to "shared" came last, it was the final one of its writer, so it must end in "
  // value 9". Which writer it was is left open.
  EXPECT_TRUE(last.starts_with("writer ") && last.ends_with(fmt::format(" value {}", kWrites - 1))) << last;
  for (int t = 0; t < kThreads; ++t) {
    // Each writer alone uses its own entry, so its last value must survive the others' writes. A
    // store that rewrote all entries together without a lock could lose it.
    EXPECT_EQ(store->get_secret(fmt::format("own {}", t)), Read(fmt::format("writer {} value {}", t, kWrites - 1)));
  }
}

// The last argument turns each parameter into a suffix, so a failing test shows its backend, such
// as "File".
INSTANTIATE_TEST_SUITE_P(Backends, SecretStoreTest, ::testing::Values(Backend::memory, Backend::file, Backend::os),
                         [](const auto& info) { return std::string(backend_name(info.param)); });

// Sets TOVIRA_SECRET_STORE for the life of the object, unset when null.
class ScopedStoreChoice {
 public:
  explicit ScopedStoreChoice(const char* value) {
    // Copied into a string before the variable is changed, because setenv and unsetenv may
    // invalidate the pointer from getenv.
    if (const char* old = ::getenv(kName)) saved_ = old;
    if (value == nullptr) {
      ::unsetenv(kName);
    } else {
      ::setenv(kName, value, 1);
    }
  }
  // A copy would restore the variable a second time, possibly after something else had set it.
  ScopedStoreChoice(const ScopedStoreChoice&) = delete;
  ScopedStoreChoice& operator=(const ScopedStoreChoice&) = delete;
  ~ScopedStoreChoice() {
    if (saved_) {
      ::setenv(kName, saved_->c_str(), 1);
    } else {
      ::unsetenv(kName);
    }
  }

 private:
  static constexpr const char* kName = "TOVIRA_SECRET_STORE";
  // Empty when the variable was not set at all, which is restored differently from a variable set
  // to an empty text.
  std::optional<std::string> saved_;
};

TEST(OpenSecretStore, TakesOnlyTheBackendTheVariableNames) {
  testing::TempDir dir;
  // Unset and empty both lead to the operating system's store. The value is compared exactly, so
  // "File" is an error, and the memory store cannot be chosen this way. An unknown value fails
  // instead of falling back to a default.
  const struct {
    const char* choice;
    bool file;
    const char* error;
  } cases[] = {
      {nullptr, false, nullptr},
      {"", false, nullptr},
      {"file", true, nullptr},
      {"File", false, "credential store: unknown TOVIRA_SECRET_STORE value `File`, expected `file`"},
      {"memory", false, "credential store: unknown TOVIRA_SECRET_STORE value `memory`, expected `file`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice == nullptr ? "unset" : c.choice);
    const ScopedStoreChoice choice(c.choice);
    const auto store = open_secret_store("com.tovira.restaurant", dir / "secrets");
    if (c.error != nullptr) {
      EXPECT_EQ(store.error(), CoreError::database(c.error));
      // There is no store to look at after an error.
      continue;
    }
    ASSERT_TRUE(store);
    EXPECT_EQ(dynamic_cast<FileSecretStore*>(store->get()) != nullptr, c.file);
    EXPECT_EQ(dynamic_cast<OsSecretStore*>(store->get()) != nullptr, !c.file);
  }
}

const CoreError kUnavailable = CoreError::database("credential store: The name is not activatable");

TEST(PaymentTerminalEntry, UsesTheTrimmedName) {
  EXPECT_EQ(payment_terminal_entry("Front desk"), "payment-terminal:Front desk");
  // Trims the tab and the no-break space U+00A0 at the ends but keeps the space inside the name.
  EXPECT_EQ(payment_terminal_entry(" \tBar 2\u00a0"), "payment-terminal:Bar 2");
  EXPECT_EQ(payment_terminal_entry("7"), "payment-terminal:7");
}

TEST(KeepServerPinKey, WritesOnlyAKeyThatDiffersFromTheStoredOne) {
  const std::string key = "00112233445566778899aabbccddeeff";
  const struct {
    const char* what;
    Result<std::optional<std::string>> stored;
    bool writes;
    Result<void> write_result;
    // True when the key was written, false when the stored one already matched, and the write's
    // error when that failed. A failed read does not surface: the key is written as if none were
    // stored.
    Result<bool> kept;
  } cases[] = {
      {"same key stored", std::optional<std::string>(key), false, {}, false},
      {"other key stored", std::optional<std::string>("ffeeddccbbaa99887766554433221100"), true, {}, true},
      {"key differing in case", std::optional<std::string>("00112233445566778899AABBCCDDEEFF"), true, {}, true},
      {"nothing stored", std::optional<std::string>(), true, {}, true},
      {"read failed", std::unexpected(kUnavailable), true, {}, true},
      {"write failed", std::optional<std::string>(), true, std::unexpected(kUnavailable),
       std::unexpected(kUnavailable)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The strict mock turns an unannounced set_secret into a failure, so a matching key must cause
    // no write.
    StrictMock<MockSecretStore> store;
    EXPECT_CALL(store, get_secret(std::string_view("pin_seal_key"))).WillOnce(Return(c.stored));
    if (c.writes) {
      EXPECT_CALL(store, set_secret(std::string_view("pin_seal_key"), std::string_view(key)))
          .WillOnce(Return(c.write_result));
    }
    EXPECT_EQ(keep_server_pin_key(store, key), c.kept);
  }
}

}  // namespace
}  // namespace pos
