#include "pos-core/src/platform/secret_store.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/tests/support/private_secret_service.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

namespace fs = std::filesystem;

enum class Backend { memory, file, os };

const char* backend_name(Backend backend) {
  switch (backend) {
    case Backend::memory: return "Memory";
    case Backend::file: return "File";
    case Backend::os: return "SecretService";
  }
  return "";
}

void PrintTo(Backend backend, std::ostream* out) { *out << backend_name(backend); }

using Read = Result<std::optional<std::string>>;

template <class T>
std::optional<CoreError> failure_of(const Result<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

class SecretStoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    switch (GetParam()) {
      case Backend::memory: store = std::make_unique<MemorySecretStore>(); break;
      case Backend::file: store = std::make_unique<FileSecretStore>(dir / "secrets"); break;
      case Backend::os: {
        std::string why;
        auto* service = testing::PrivateSecretService::shared(why);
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
  std::jthread watchdog;
};

enum class Op { set, get, erase };

struct Step {
  Op op;
  std::string name;
  std::optional<std::string> value;  // stored by set, expected by get
};

TEST_P(SecretStoreTest, StoresReplacesAndDeletesEntriesByName) {
  const std::string server = "https://erp.example.com";
  const std::string outside = (dir / "outside").string();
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
    if (c.error != bad_value) {
      EXPECT_EQ(store->get_secret(c.name).error(), c.error);
      EXPECT_EQ(store->delete_secret(c.name).error(), c.error);
    }
  }
  EXPECT_EQ(store->get_secret("refused"), Read(std::nullopt));
}

TEST_P(SecretStoreTest, ConcurrentWritersLeaveWholeValues) {
  constexpr int kThreads = 4;
  constexpr int kWrites = 10;
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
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
  EXPECT_TRUE(last.starts_with("writer ") && last.ends_with(fmt::format(" value {}", kWrites - 1))) << last;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(store->get_secret(fmt::format("own {}", t)), Read(fmt::format("writer {} value {}", t, kWrites - 1)));
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, SecretStoreTest, ::testing::Values(Backend::memory, Backend::file, Backend::os),
                         [](const auto& info) { return std::string(backend_name(info.param)); });

TEST(FileSecretStore, KeepsEachEntryInAPrivateFileInsideItsFolder) {
  testing::TempDir dir;
  const fs::path folder = dir / "secrets";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"../x", "value-parent"},          {(dir / "outside").string(), "value-absolute"},
      {".hidden", "value-hidden"},       {"a/b", "value-slash"},
      {"payment-terminal:7", "value-7"}, {"https://erp.example.com:8000/", "value-url"},
  };
  FileSecretStore store(folder);
  for (const auto& [name, value] : entries) ASSERT_TRUE(store.set_secret(name, value));
  ASSERT_TRUE(store.set_secret("a/b", "value-replaced"));
  ASSERT_TRUE(store.delete_secret("payment-terminal:7"));

  EXPECT_EQ(mode_of(folder), 0700u);
  std::vector<std::string> names;
  for (const auto& file : fs::directory_iterator(folder)) {
    const std::string name = file.path().filename().string();
    names.push_back(name);
    EXPECT_TRUE(file.is_regular_file() && !file.is_symlink()) << name;
    EXPECT_EQ(mode_of(file.path()), 0600u) << name;
    EXPECT_FALSE(name.starts_with('.')) << name;
    EXPECT_TRUE(std::ranges::all_of(name, [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    })) << name;
    for (const auto& [entry, value] : entries) EXPECT_EQ(name.find(value), std::string::npos) << name;
    EXPECT_EQ(name.find("value-replaced"), std::string::npos) << name;
  }
  EXPECT_EQ(names.size(), entries.size() - 1);  // one deleted, no partial file left
  std::vector<std::string> beside;
  for (const auto& file : fs::directory_iterator(dir.path())) beside.push_back(file.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"secrets"});
}

TEST(FileSecretStore, FailuresAreCredentialStoreErrors) {
  testing::TempDir dir;
  const fs::path blocker = dir / "blocker";
  std::ofstream(blocker) << "a file where the folder should be";
  FileSecretStore blocked(blocker / "secrets");
  FileSecretStore store(dir / "secrets");
  ASSERT_TRUE(store.set_secret("garbled", "readable"));
  for (const auto& file : fs::directory_iterator(dir / "secrets")) std::ofstream(file.path()) << "\xff\xfe";
  const std::string long_name(100, ':');

  const struct {
    const char* what;
    std::optional<CoreError> error;
    std::string expected_start;
  } cases[] = {
      {"write under a file", failure_of(blocked.set_secret("entry", "value")), "credential store: cannot make "},
      {"read under a file", failure_of(blocked.get_secret("entry")), "credential store: cannot read "},
      {"delete under a file", failure_of(blocked.delete_secret("entry")), "credential store: cannot delete "},
      {"name too long", failure_of(store.set_secret(long_name, "value")),
       "credential store: the entry name is too long for a file name"},
      {"stored bytes not text", failure_of(store.get_secret("garbled")),
       "credential store: the value is not valid text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.error);
    EXPECT_EQ(c.error->kind, CoreErrorKind::database);
    EXPECT_TRUE(c.error->message.starts_with(c.expected_start)) << c.error->message;
  }
}

// Sets TOVIRA_SECRET_STORE for the life of the object, unset when null.
class ScopedStoreChoice {
 public:
  explicit ScopedStoreChoice(const char* value) {
    if (const char* old = ::getenv(kName)) saved_ = old;
    if (value == nullptr) {
      ::unsetenv(kName);
    } else {
      ::setenv(kName, value, 1);
    }
  }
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
  std::optional<std::string> saved_;
};

TEST(OpenSecretStore, TakesOnlyTheBackendTheVariableNames) {
  testing::TempDir dir;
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
      continue;
    }
    ASSERT_TRUE(store);
    EXPECT_EQ(dynamic_cast<FileSecretStore*>(store->get()) != nullptr, c.file);
    EXPECT_EQ(dynamic_cast<OsSecretStore*>(store->get()) != nullptr, !c.file);
  }
}

}  // namespace
}  // namespace pos
