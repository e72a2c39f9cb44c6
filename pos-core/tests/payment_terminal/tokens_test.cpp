#include "pos-core/src/payment_terminal/tokens.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/tests/records/bootstrap/read_both.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/folder_bytes.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/mock_secret_store.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using ::testing::Return;
using ::testing::StrictMock;
using Entries = std::map<std::string, std::string, std::less<>>;

const Instant kNow = sys_days{2026y / 12 / 21} + 9h;
const CoreError kUnavailable = CoreError::database("credential store: The name is not activatable");

JsonValue json(std::string_view text) {
  auto parsed = parse_json(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(JsonValue());
}

Bootstrap read(std::string_view text) {
  auto read = read_bootstrap_text(text);
  EXPECT_TRUE(read) << read.error().text() << "\n" << text;
  return read ? std::move(*read) : Bootstrap{};
}

// A profile listing these terminal elements.
std::string with_terminals(const std::vector<std::string>& terminals) {
  return testing::profile_text(fmt::format(R"("payment_terminals":[{}])", fmt::join(terminals, ",")));
}

// A terminal element whose config holds a merchant id and the members given.
std::string terminal(std::string_view name, std::string_view provider, std::string_view config = "") {
  return fmt::format(
      R"({{"name":"{}","provider":"{}","mode_of_payment":"Cash","config":{{"merchant_id":"29610"{}{}}}}})", name,
      provider, config.empty() ? "" : ",", config);
}

std::vector<BootstrapPaymentTerminal> records(const JsonValue& profile) {
  return lenient_list(*profile.find("payment_terminals"), read_bootstrap_payment_terminal);
}

// "name=flag" for every terminal whose config carries "security_token_stored",
// in the records and in the document's elements.
std::vector<std::string> flags(const Bootstrap& bootstrap) {
  std::vector<std::string> out;
  for (const auto& t : bootstrap.payment_terminals) {
    if (const JsonValue* flag = t.config.find("security_token_stored")) {
      out.push_back(fmt::format("record {}={}", t.name, write_json(*flag)));
    }
  }
  for (const JsonValue& element : bootstrap.document.value().find("payment_terminals")->items()) {
    const JsonValue* config = element.find("config");
    if (const JsonValue* flag = config == nullptr ? nullptr : config->find("security_token_stored")) {
      out.push_back(fmt::format("element {}={}", write_json(*element.find("name")), write_json(*flag)));
    }
  }
  return out;
}

// Entries in memory, each call written down; `fail` makes calls of a kind
// fail, or every call throw.
class RecordingStore final : public SecretStore {
 public:
  struct Failing {
    bool reads = false;
    bool writes = false;
    bool deletes = false;
    bool throws = false;
  };

  RecordingStore(Entries entries, Failing fail) : entries(std::move(entries)), fail_(fail) {}

  Result<std::optional<std::string>> get_secret(std::string_view user) override {
    note("get", user);
    if (fail_.reads) return std::unexpected(kUnavailable);
    const auto found = entries.find(user);
    if (found == entries.end()) return std::nullopt;
    return found->second;
  }
  Result<void> set_secret(std::string_view user, std::string_view value) override {
    note("set", user);
    if (fail_.writes) return std::unexpected(kUnavailable);
    entries.insert_or_assign(std::string(user), std::string(value));
    return {};
  }
  Result<void> delete_secret(std::string_view user) override {
    note("delete", user);
    if (fail_.deletes) return std::unexpected(kUnavailable);
    if (const auto found = entries.find(user); found != entries.end()) entries.erase(found);
    return {};
  }

  Entries entries;
  std::vector<std::string> calls;

 private:
  void note(std::string_view call, std::string_view user) {
    calls.push_back(fmt::format("{} {}", call, user));
    if (fail_.throws) throw std::runtime_error("the store went away");
  }

  Failing fail_;
};

TEST(TakeTerminalTokens, EmptiesEveryConfigAndPairsOnlyNamedPineLabsCloudTerminals) {
  const struct {
    std::string_view element;
    std::vector<TerminalToken> pairs;
    std::string_view after;  // empty: unchanged
  } cases[] = {
      {R"({"name":" Counter ","provider":"Pine Labs Cloud",)"
       R"("config":{"security_token":" a4c9 ","x":1,"security_token_stored":false}})",
       {{"Counter", " a4c9 "}}, R"({"name":" Counter ","provider":"Pine Labs Cloud","config":{"x":1}})"},
      {R"({"name":"A","provider":"pine-labs-cloud","config":{"security_token":"t"}})", {{"A", "t"}},
       R"({"name":"A","provider":"pine-labs-cloud","config":{}})"},
      {R"({"name":7,"provider":"PINE LABS CLOUD","config":{"security_token":"t"}})", {{"7", "t"}},
       R"({"name":7,"provider":"PINE LABS CLOUD","config":{}})"},
      {R"({"name":"A","provider":"Pine Labs Cloud","config":{"security_token":"   "}})", {{"A", std::nullopt}},
       R"({"name":"A","provider":"Pine Labs Cloud","config":{}})"},
      {R"({"name":"A","provider":"Pine Labs Cloud","config":{"security_token":12345}})", {{"A", std::nullopt}},
       R"({"name":"A","provider":"Pine Labs Cloud","config":{}})"},
      {R"({"name":"A","provider":"Pine Labs Cloud","config":{"security_token_stored":true}})", {{"A", std::nullopt}},
       R"({"name":"A","provider":"Pine Labs Cloud","config":{}})"},
      {R"({"name":"A","provider":"Pine Labs Cloud","config":"security_token"})", {{"A", std::nullopt}}, ""},
      // A repeated key: the last holds, as the record reads it, and no copy stays.
      {R"({"name":"A","provider":"Pine Labs Cloud","config":{"security_token":"one","m":"1","security_token":"two"}})",
       {{"A", "two"}}, R"({"name":"A","provider":"Pine Labs Cloud","config":{"m":"1"}})"},
      {R"({"name":"B","provider":"Pine Labs Cloud","config":{"security_token":"three"},"config":{"store_id":2}})",
       {{"B", std::nullopt}}, R"({"name":"B","provider":"Pine Labs Cloud","config":{},"config":{"store_id":2}})"},
      {R"({"name":"A","provider":"Geidea","config":{"security_token":"t","security_token_stored":true}})", {},
       R"({"name":"A","provider":"Geidea","config":{}})"},
      {R"({"name":"A","provider":"Bank ECR","config":{"security_token":"t"}})", {},
       R"({"name":"A","provider":"Bank ECR","config":{}})"},
      {R"({"name":"A","provider":"UPI QR","config":{"security_token":"t","upi_vpa":"v"}})", {},
       R"({"name":"A","provider":"UPI QR","config":{"upi_vpa":"v"}})"},
      {R"({"name":"  ","provider":"Pine Labs Cloud","config":{"security_token":"t"}})", {},
       R"({"name":"  ","provider":"Pine Labs Cloud","config":{}})"},
      {R"({"name":true,"provider":"Pine Labs Cloud","config":{"security_token":"t"}})", {},
       R"({"name":true,"provider":"Pine Labs Cloud","config":{}})"},
      {R"({"name":"A","provider":["Pine Labs Cloud"],"config":{"security_token":"t"}})", {},
       R"({"name":"A","provider":["Pine Labs Cloud"],"config":{}})"},
      {R"(["C","Pine Labs Cloud","Visa","",false,{"security_token":"four"}])", {}, ""},
      {"7", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    JsonValue profile = json(fmt::format(R"({{"payment_terminals":[{}]}})", c.element));
    std::vector<BootstrapPaymentTerminal> terminals = records(profile);
    EXPECT_EQ(take_terminal_tokens(terminals, profile), c.pairs);
    EXPECT_EQ(profile.find("payment_terminals")->items()[0], json(c.after.empty() ? c.element : c.after));
    for (const auto& t : terminals) {
      EXPECT_EQ(t.config.find("security_token"), nullptr);
      EXPECT_EQ(t.config.find("security_token_stored"), nullptr);
    }
  }

  for (const std::string_view text :
       {R"({"payment_terminals":{"name":"A","config":{"security_token":"t"}}})", R"({"device":{}})", "[1]"}) {
    JsonValue profile = json(text);
    EXPECT_TRUE(take_terminal_tokens({}, profile).empty()) << text;
    EXPECT_EQ(profile, json(text));
  }
}

TEST(TakeTerminalTokens, LeavesNoTokenInTheProfileAndItsDocument) {
  Bootstrap b = read(testing::fixture("full.json"));
  JsonValue document = b.document.value();
  EXPECT_EQ(take_terminal_tokens(b.payment_terminals, document),
            (std::vector<TerminalToken>{{"Counter Card", "a4c9-77e2"}}));
  b.document = BootstrapDocument(std::move(document));
  EXPECT_EQ(b.payment_terminals[0].setting("merchant_id"), "29610");

  const std::string stored = write_json(b.document.value());
  EXPECT_EQ(stored.find("a4c9-77e2"), std::string::npos);
  EXPECT_EQ(stored.find("security_token"), std::string::npos);
  // What is stored reads back as the changed records, the rest untouched.
  EXPECT_TRUE(read(stored) == b);
  EXPECT_EQ(*b.extension("restaurant"), *read(testing::fixture("full.json")).extension("restaurant"));
}

TEST(MarkTerminalTokensStored, SetsTheFlagOnObjectConfigsOfTheNamedTerminals) {
  JsonValue profile = json(R"({"payment_terminals":[
      {"name":" A ","config":{"security_token_stored":false,"x":1}},
      {"name":"B","config":{}},
      {"name":"C","config":"text"},
      {"name":"a","config":{}},
      ["A","Pine Labs Cloud","Visa","",false,{}],
      {"name":7,"config":{"security_token_stored":"no"}}]})");
  std::vector<BootstrapPaymentTerminal> terminals = records(profile);
  mark_terminal_tokens_stored(terminals, profile, {"A", "C", "7"});
  EXPECT_EQ(profile, json(R"({"payment_terminals":[
      {"name":" A ","config":{"security_token_stored":true,"x":1}},
      {"name":"B","config":{}},
      {"name":"C","config":"text"},
      {"name":"a","config":{}},
      ["A","Pine Labs Cloud","Visa","",false,{}],
      {"name":7,"config":{"security_token_stored":true}}]})"));
  std::vector<std::string> marked;
  for (const auto& t : terminals) {
    if (t.config.is_object() && t.config.find("security_token_stored") == nullptr) continue;
    marked.push_back(fmt::format("{}={}", t.name, write_json(t.config)));
  }
  EXPECT_EQ(marked, (std::vector<std::string>{R"( A ={"security_token_stored":true,"x":1})", R"(C="text")",
                                              R"(A={"security_token_stored":true})",
                                              R"(7={"security_token_stored":true})"}));
}

TEST(StoreTerminalTokens, KeepsTheStoreInStepWithTheDownloadedProfile) {
  const std::string counter = "payment-terminal:Counter";
  const std::string warning = "warning payment terminal secret not stored: credential store: The name is not "
                              "activatable terminal=Counter";
  const struct {
    std::string_view what;
    std::optional<std::string> cached = {};  // the cached document; none: nothing cached
    Entries before = {};
    RecordingStore::Failing fail = {};
    std::vector<std::string> downloaded = {};
    std::vector<std::string> calls = {};
    Entries after = {};
    std::vector<std::string> flags = {};
    std::vector<std::string> log = {};
  } cases[] = {
      {.what = "the token the store holds is not written again",
       .before = {{counter, "tok"}},
       .downloaded = {terminal("Counter", "Pine Labs Cloud", R"("security_token":"tok")")},
       .calls = {"get " + counter},
       .after = {{counter, "tok"}},
       .flags = {"record Counter=true", R"(element "Counter"=true)"}},
      {.what = "a new token is written",
       .before = {{"payment-terminal:Other", "x"}},
       .downloaded = {terminal(" Counter ", "Pine Labs Cloud", R"("security_token":"tok")")},
       .calls = {"get " + counter, "set " + counter},
       .after = {{counter, "tok"}, {"payment-terminal:Other", "x"}},
       .flags = {"record  Counter =true", R"(element " Counter "=true)"}},
      {.what = "a changed token is written",
       .before = {{counter, "old"}},
       .downloaded = {terminal("Counter", "Pine Labs Cloud", R"("security_token":"tok")")},
       .calls = {"get " + counter, "set " + counter},
       .after = {{counter, "tok"}},
       .flags = {"record Counter=true", R"(element "Counter"=true)"}},
      {.what = "a failed read counts as no entry",
       .before = {{counter, "tok"}},
       .fail = {.reads = true},
       .downloaded = {terminal("Counter", "Pine Labs Cloud", R"("security_token":"tok")")},
       .calls = {"get " + counter, "set " + counter},
       .after = {{counter, "tok"}},
       .flags = {"record Counter=true", R"(element "Counter"=true)"}},
      {.what = "a failed write leaves the terminal unmarked, whatever flag arrived",
       .fail = {.writes = true},
       .downloaded = {terminal("Counter", "Pine Labs Cloud", R"("security_token":"tok","security_token_stored":true)")},
       .calls = {"get " + counter, "set " + counter},
       .log = {warning}},
      {.what = "a blank token deletes the entry",
       .before = {{counter, "tok"}},
       .downloaded = {terminal("Counter", "Pine Labs Cloud", R"("security_token":"  ","security_token_stored":true)")},
       .calls = {"delete " + counter}},
      {.what = "a missing token deletes the entry",
       .before = {{counter, "tok"}},
       .downloaded = {terminal("Counter", "Pine Labs Cloud")},
       .calls = {"delete " + counter}},
      {.what = "a token that is no text deletes the entry",
       .before = {{counter, "tok"}},
       .downloaded = {terminal("Counter", "Pine Labs Cloud", R"("security_token":{"t":1})")},
       .calls = {"delete " + counter}},
      {.what = "a failed deletion is only logged",
       .before = {{counter, "tok"}},
       .fail = {.deletes = true},
       .downloaded = {terminal("Counter", "Pine Labs Cloud")},
       .calls = {"delete " + counter},
       .after = {{counter, "tok"}},
       .log = {"warning payment terminal token not removed terminal=Counter error=\"credential store: The name is "
               "not activatable\""}},
      {.what = "tokens of other kinds go nowhere",
       .downloaded = {terminal("Card", "Geidea", R"("security_token":"g")"),
                      terminal("ECR", "Network International ECR", R"("security_token":"n")"),
                      terminal("QR", "UPI QR", R"("security_token":"u")")}},
      {.what = "a renamed terminal moves to its new entry",
       .cached = with_terminals({terminal("Old", "Pine Labs Cloud")}),
       .before = {{"payment-terminal:Old", "tok"}},
       .downloaded = {terminal("New", "Pine Labs Cloud", R"("security_token":"tok")")},
       .calls = {"get payment-terminal:New", "set payment-terminal:New", "delete payment-terminal:Old"},
       .after = {{"payment-terminal:New", "tok"}},
       .flags = {"record New=true", R"(element "New"=true)"}},
      {.what = "a terminal that keeps its name under another kind keeps its entry",
       .cached = with_terminals({terminal("Counter", "Pine Labs Cloud")}),
       .before = {{counter, "tok"}},
       .downloaded = {terminal("Counter", "Geidea")},
       .after = {{counter, "tok"}}},
      {.what = "a profile without terminals deletes the entries of the cached ones",
       .cached = with_terminals({terminal(" A ", "Pine Labs Cloud"), terminal("B", "Geidea"), terminal(" ", "Geidea")}),
       .before = {{"payment-terminal:A", "t"}, {"payment-terminal:B", "u"}, {counter, "tok"}},
       .calls = {"delete payment-terminal:A", "delete payment-terminal:B"},
       .after = {{counter, "tok"}}},
      {.what = "an unreadable cached profile deletes nothing",
       .cached = "not json",
       .before = {{"payment-terminal:A", "t"}},
       .after = {{"payment-terminal:A", "t"}}},
      {.what = "a store that fails the whole job marks nothing",
       .fail = {.throws = true},
       .downloaded = {terminal("Counter", "Pine Labs Cloud", R"("security_token":"tok","security_token_stored":true)")},
       .calls = {"get " + counter}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Database db(testing::core_connection(kNow));
    if (c.cached) {
      ASSERT_TRUE(db.run([&](Connection& connection) {
        connection.execute(
            "INSERT INTO profile_cache (id, pos_profile, company, warehouse, price_list, currency, "
            "currency_precision, bootstrap_json, fetched_at) VALUES (1, 'P', 'C', 'W', 'L', 'JOD', 3, ?1, 't')",
            *c.cached);
      }));
    }
    RecordingStore secrets(c.before, c.fail);
    Bootstrap downloaded = read(with_terminals(c.downloaded));
    const testing::LogCapture log;

    store_terminal_tokens(db, secrets, downloaded);
    EXPECT_EQ(secrets.calls, c.calls);
    EXPECT_EQ(secrets.entries, c.after);
    EXPECT_EQ(flags(downloaded), c.flags);
    EXPECT_EQ(log.lines(), c.log);
    EXPECT_EQ(write_json(downloaded.document.value()).find(R"("security_token":)"), std::string::npos);
    for (const auto& t : downloaded.payment_terminals) EXPECT_EQ(t.config.find("security_token"), nullptr);
  }
}

TEST(RestoreTerminalTokens, PutsBackOnlyWhatAMarkedTerminalHasInTheStore) {
  const struct {
    std::string_view element;
    bool read_fails;
    std::string_view after;  // empty: unchanged
  } cases[] = {
      {R"({"name":" Counter ","config":{"security_token_stored":true,"m":"1"}})", false,
       R"({"name":" Counter ","config":{"m":"1","security_token":"tok"}})"},
      {R"({"name":"Counter","config":{"security_token_stored":true}})", true, R"({"name":"Counter","config":{}})"},
      {R"({"name":"Counter","config":{"security_token_stored":"true"}})", false, R"({"name":"Counter","config":{}})"},
      {R"({"name":"Counter","config":{"security_token_stored":1}})", false, R"({"name":"Counter","config":{}})"},
      {R"({"name":"Counter","config":{"security_token_stored":false}})", false, R"({"name":"Counter","config":{}})"},
      {R"({"name":"Elsewhere","config":{"security_token_stored":true}})", false,
       R"({"name":"Elsewhere","config":{}})"},
      {R"({"name":" ","config":{"security_token_stored":true}})", false, R"({"name":" ","config":{}})"},
      {R"({"name":"Counter","config":{"m":"1"}})", false, ""},
      {R"({"name":"Counter","config":"security_token_stored"})", false, ""},
      {R"(["Counter","Pine Labs Cloud","Visa","",false,{"security_token_stored":true}])", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    RecordingStore secrets({{"payment-terminal:Counter", "tok"}}, {.reads = c.read_fails});
    const JsonValue restored =
        restore_terminal_tokens(json(fmt::format(R"({{"payment_terminals":[{}]}})", c.element)), secrets);
    EXPECT_EQ(restored.find("payment_terminals")->items()[0], json(c.after.empty() ? c.element : c.after));
  }
}

TEST(ForgetTerminalTokens, GoesOnPastFailuresAndLogsNoToken) {
  testing::LogCapture log;
  StrictMock<testing::MockSecretStore> store;
  EXPECT_CALL(store, delete_secret(std::string_view("payment-terminal:Front desk"))).WillOnce(Return(Result<void>()));
  EXPECT_CALL(store, delete_secret(std::string_view("payment-terminal:Bar")))
      .WillOnce(Return(Result<void>(std::unexpected(kUnavailable))));
  EXPECT_CALL(store, delete_secret(std::string_view("payment-terminal:7"))).WillOnce(Return(Result<void>()));
  const std::vector<std::string> names = {" Front desk ", "Bar", "7"};
  forget_terminal_tokens(names, store);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning payment terminal token not removed terminal=Bar "
                                                  "error=\"credential store: The name is not activatable\""});
}

TEST(WithoutSecurityTokens, TakesTheTokenOutOfEveryFormAndKeepsTheFlag) {
  const JsonValue profile = json(R"({
    "device": {"device_id": "DEV-0007"},
    "payment_terminals": [
      {"name": "A", "config": {"security_token": "one", "merchant_id": "1", "security_token": "two"}},
      {"name": "B", "config": {"security_token": "three"}, "config": {"security_token_stored": true, "store_id": 2}},
      ["C", "Pine Labs Cloud", "Visa", "", false, {"security_token": "four", "environment": "uat"}],
      {"name": "D", "config": "security_token"},
      7
    ],
    "restaurant": {"security_token": "not a terminal's"}})");
  const JsonValue stripped = without_security_tokens(profile);
  EXPECT_EQ(stripped, json(R"({
    "device": {"device_id": "DEV-0007"},
    "payment_terminals": [
      {"name": "A", "config": {"merchant_id": "1"}},
      {"name": "B", "config": {}, "config": {"security_token_stored": true, "store_id": 2}},
      ["C", "Pine Labs Cloud", "Visa", "", false, {"environment": "uat"}],
      {"name": "D", "config": "security_token"},
      7
    ],
    "restaurant": {"security_token": "not a terminal's"}})"));
  EXPECT_EQ(without_security_tokens(json("[1]")), json("[1]"));

  // The positional form holds its config where the records read it.
  const auto c = read_bootstrap_payment_terminal(stripped.find("payment_terminals")->items()[2]).value();
  EXPECT_EQ(c.config, json(R"({"environment":"uat"})"));
}

TEST(TerminalTokensFile, TheTokenReachesTheStoreAndNoFileOfTheDatabase) {
  const testing::TempDir dir;
  const std::string token = "a4c9-77e2";
  MemorySecretStore secrets;
  std::string cached;
  {
    auto connection = open_database(dir / "tovira.db", dir / "backups", {core_migrations(), {}}, kNow);
    ASSERT_TRUE(connection) << connection.error().message;
    Database db(std::move(*connection));
    Bootstrap downloaded = read(testing::fixture("full.json"));
    ASSERT_EQ(downloaded.payment_terminals[0].config.find("security_token")->as_string(), token);

    store_terminal_tokens(db, secrets, downloaded);
    ASSERT_TRUE(save_profile_cache_job(db, downloaded, kNow));
    ASSERT_TRUE(db.run([](Connection& c) { c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"); }));
    const std::string bytes = testing::folder_bytes(dir.path());
    EXPECT_NE(bytes.find("Counter Card"), std::string::npos);  // the profile itself is there
    EXPECT_EQ(bytes.find(token), std::string::npos);

    const auto loaded = db.run([](Connection& c) { return Bootstrap::load_cached(c); });
    ASSERT_TRUE(loaded && loaded->has_value());
    EXPECT_TRUE((*loaded)->payment_terminals[0].security_token_stored());
    cached = load_bootstrap_json_job(db).value().value();
  }
  EXPECT_EQ(testing::folder_bytes(dir.path()).find(token), std::string::npos);

  const JsonValue cached_json = json(cached);
  const JsonValue& config = *cached_json.find("payment_terminals")->items()[0].find("config");
  EXPECT_EQ(config.find("security_token"), nullptr);
  EXPECT_EQ(*config.find("security_token_stored"), JsonValue(true));
  EXPECT_EQ(secrets.get_secret("payment-terminal:Counter Card").value(), token);

  const JsonValue restored = restore_terminal_tokens(cached_json, secrets);
  const JsonValue& answer = *restored.find("payment_terminals")->items()[0].find("config");
  EXPECT_EQ(*answer.find("security_token"), JsonValue(token));
  EXPECT_EQ(answer.find("security_token_stored"), nullptr);
}

}  // namespace
}  // namespace pos
