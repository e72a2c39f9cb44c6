/*
 * Runs store_terminal_tokens, restore_terminal_tokens and forget_terminal_tokens against in-memory
 * secret stores and checks where a terminal's security token ends up. Storing moves the token out
 * of a downloaded profile into an entry keyed by the trimmed terminal name and leaves a
 * security_token_stored mark in its place; restoring turns the mark back into the token;
 * forgetting deletes entries by name. The last test joins storing, saving and restoring over a
 * database on disk, where storing has to come before saving so that the token is not written to
 * the file.
 */
#include "pos-core/src/payment_terminal/tokens.hpp"

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
#include "pos-core/tests/support/terminal_profiles.hpp"

namespace pos {
namespace {

using testing::flags;
using testing::json;
using testing::read;
using testing::records;
using testing::terminal;
using testing::with_terminals;

using namespace std::chrono;
using ::testing::Return;
using ::testing::StrictMock;
using Entries = std::map<std::string, std::string, std::less<>>;

const Instant kNow = sys_days{2026y / 12 / 21} + 9h;
// The message is repeated word for word in the log lines expected further down, so the two have to
// change together.
const CoreError kUnavailable = CoreError::database("credential store: The name is not activatable");

// Entries in memory, each call written down; `fail` makes calls of a kind
// fail, or every call throw.
class RecordingStore final : public SecretStore {
 public:
  // The flags are independent. The first three make one kind of call return kUnavailable and leave
  // the entries as they were, while `throws` makes whichever call comes first leave by an
  // exception.
  struct Failing {
    bool reads = false;
    bool writes = false;
    bool deletes = false;
    bool throws = false;
  };

  RecordingStore(Entries entries, Failing fail) : entries(std::move(entries)), fail_(fail) {}

  // An absent entry is a success holding nullopt and a failed read is an error, so the code under
  // test can tell the two apart.
  Result<std::optional<std::string>> get_secret(std::string_view user) override {
    note("get", user);
    if (fail_.reads) return std::unexpected(kUnavailable);
    // Entries uses the transparent std::less<>, so the string_view is looked up without building a
    // string.
    const auto found = entries.find(user);
    if (found == entries.end()) return std::nullopt;
    return found->second;
  }
  // The failure is returned before the map is touched: after a failed write the old value, or the
  // absence of one, is still there to compare.
  Result<void> set_secret(std::string_view user, std::string_view value) override {
    note("set", user);
    if (fail_.writes) return std::unexpected(kUnavailable);
    entries.insert_or_assign(std::string(user), std::string(value));
    return {};
  }
  // Deleting an entry that does not exist succeeds and changes nothing.
  Result<void> delete_secret(std::string_view user) override {
    note("delete", user);
    if (fail_.deletes) return std::unexpected(kUnavailable);
    if (const auto found = entries.find(user); found != entries.end()) entries.erase(found);
    return {};
  }

  // Public so that a test can compare the final contents directly with the map it expects.
  Entries entries;
  std::vector<std::string> calls;

 private:
  // The call is written down before the exception is thrown, so even a store that throws shows how
  // far the job got: with `throws` set, the list ends at "get payment-terminal:Counter".
  void note(std::string_view call, std::string_view user) {
    calls.push_back(fmt::format("{} {}", call, user));
    if (fail_.throws) throw std::runtime_error("the store went away");
  }

  Failing fail_;
};

// Each case gives the store's contents before, the terminals downloaded and, for some, the profile
// cached earlier. It then pins the exact calls, the contents afterwards, the marks and the log. A
// Pine Labs Cloud terminal with a usable token costs one read, and a write only if the store has
// something else or the read fails; without a usable token its entry is deleted.
TEST(StoreTerminalTokens, KeepsTheStoreInStepWithTheDownloadedProfile) {
  const std::string counter = "payment-terminal:Counter";
  // Expected when the write fails: the line has the terminal's name and the store's error, but not
  // the token.
  const std::string warning =
      "warning payment terminal secret not stored: credential store: The name is not "
      "activatable terminal=Counter";
  // All fields but the title have defaults, so a case lists just what matters to it. A field left
  // out is still checked: no `after` means the store must end up empty, no `log` means that
  // nothing may be logged.
  const struct {
    std::string_view what;
    std::optional<std::string> cached = {};  // the cached document; none: nothing cached
    Entries before = {};
    RecordingStore::Failing fail = {};
    std::vector<std::string> downloaded = {};
    std::vector<std::string> calls = {};
    Entries after = {};
    // Marks as the flags helper prints them, one line for the parsed record and one for the
    // element of the document. They show the name as it arrived: " Counter " keeps its spaces here
    // although its entry is payment-terminal:Counter.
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
    // The row has to be there before the call, because the names of the earlier terminals are
    // taken from it: with "Old" cached and "New" downloaded, payment-terminal:Old is deleted. It
    // is inserted by hand so that a text such as "not json" can be cached too.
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
    // Opened after the set-up, just before the call under test, to keep lines from the preparation
    // out of the comparison.
    const testing::LogCapture log;

    store_terminal_tokens(db, secrets, downloaded);
    // The comparison includes the order. For a renamed terminal the new entry is set before the
    // old one is deleted, so the token is in the store throughout.
    EXPECT_EQ(secrets.calls, c.calls);
    EXPECT_EQ(secrets.entries, c.after);
    // Record and document must agree. After a failed write or an exception no mark may be left in
    // either, even if the download came with security_token_stored set to true.
    EXPECT_EQ(flags(downloaded), c.flags);
    EXPECT_EQ(log.lines(), c.log);
    // Holds for every case, also when the store failed: the token is dropped from the document
    // rather than kept there. The closing quote and colon in the search text keep
    // security_token_stored from matching.
    EXPECT_EQ(write_json(downloaded.document.value()).find(R"("security_token":)"), std::string::npos);
    // The parsed records carry their own config, so they are checked apart from the document.
    for (const auto& t : downloaded.payment_terminals) EXPECT_EQ(t.config.find("security_token"), nullptr);
  }
}

// The token comes back only if the mark is the boolean true, the trimmed name has an entry and the
// read succeeds. The mark itself is removed in any case, also when it is "true", 1 or false.
// Elements without a mark, with a config that is no object, or in the form of an array stay as
// they are.
TEST(RestoreTerminalTokens, PutsBackOnlyWhatAMarkedTerminalHasInTheStore) {
  const struct {
    std::string_view element;
    // Makes get_secret return an error although the entry exists; the result must look the same as
    // for a terminal without an entry.
    bool read_fails;
    std::string_view after;  // empty: unchanged
  } cases[] = {
      {R"({"name":" Counter ","config":{"security_token_stored":true,"m":"1"}})", false,
       R"({"name":" Counter ","config":{"m":"1","security_token":"tok"}})"},
      {R"({"name":"Counter","config":{"security_token_stored":true}})", true, R"({"name":"Counter","config":{}})"},
      {R"({"name":"Counter","config":{"security_token_stored":"true"}})", false, R"({"name":"Counter","config":{}})"},
      {R"({"name":"Counter","config":{"security_token_stored":1}})", false, R"({"name":"Counter","config":{}})"},
      {R"({"name":"Counter","config":{"security_token_stored":false}})", false, R"({"name":"Counter","config":{}})"},
      {R"({"name":"Elsewhere","config":{"security_token_stored":true}})", false, R"({"name":"Elsewhere","config":{}})"},
      {R"({"name":" ","config":{"security_token_stored":true}})", false, R"({"name":" ","config":{}})"},
      {R"({"name":"Counter","config":{"m":"1"}})", false, ""},
      {R"({"name":"Counter","config":"security_token_stored"})", false, ""},
      {R"(["Counter","Pine Labs Cloud","Visa","",false,{"security_token_stored":true}])", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    // One entry serves all cases: " Counter " reaches it once trimmed, "Elsewhere" and the blank
    // name do not.
    RecordingStore secrets({{"payment-terminal:Counter", "tok"}}, {.reads = c.read_fails});
    // The doubled braces are fmt's escape for single ones; the element becomes the only terminal
    // of a small profile.
    const JsonValue restored =
        restore_terminal_tokens(json(fmt::format(R"({{"payment_terminals":[{}]}})", c.element)), secrets);
    EXPECT_EQ(restored.find("payment_terminals")->items()[0], json(c.after.empty() ? c.element : c.after));
  }
}

// The failure has to hit one deletion out of three, which RecordingStore cannot do as its flags
// cover a whole kind of call. StrictMock also fails the test on a call that is not expected here,
// such as a read.
TEST(ForgetTerminalTokens, GoesOnPastFailuresAndLogsNoToken) {
  testing::LogCapture log;
  StrictMock<testing::MockSecretStore> store;
  // The key has no outer spaces although the name passed in is " Front desk ".
  EXPECT_CALL(store, delete_secret(std::string_view("payment-terminal:Front desk"))).WillOnce(Return(Result<void>()));
  EXPECT_CALL(store, delete_secret(std::string_view("payment-terminal:Bar")))
      .WillOnce(Return(Result<void>(std::unexpected(kUnavailable))));
  EXPECT_CALL(store, delete_secret(std::string_view("payment-terminal:7"))).WillOnce(Return(Result<void>()));
  // "Bar" fails in the middle, so the expected deletion for "7" proves that the loop goes on after
  // an error.
  const std::vector<std::string> names = {" Front desk ", "Bar", "7"};
  forget_terminal_tokens(names, store);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning payment terminal token not removed terminal=Bar "
                                                  "error=\"credential store: The name is not activatable\""});
}

// Follows one token through a real database file: taken out of the profile, saved without it, read
// back from the cache and restored from the store.
TEST(TerminalTokensFile, TheTokenReachesTheStoreAndNoFileOfTheDatabase) {
  const testing::TempDir dir;
  // Must be the token of the first terminal in full.json. The assertion on the downloaded profile
  // guards this, since searching the files for some other text would succeed without proving
  // anything.
  const std::string token = "a4c9-77e2";
  MemorySecretStore secrets;
  // Declared outside the block because it is used after the database has been closed.
  std::string cached;
  {
    // Database and backups both lie under the temporary folder whose bytes are searched below.
    auto connection = open_database(dir / "tovira.db", dir / "backups", {core_migrations(), {}}, kNow);
    ASSERT_TRUE(connection) << connection.error().message;
    Database db(std::move(*connection));
    Bootstrap downloaded = read(testing::fixture("full.json"));
    ASSERT_EQ(downloaded.payment_terminals[0].config.find("security_token")->as_string(), token);

    // Has to run before the profile is saved: it removes the token from `downloaded`, and the next
    // line writes that same document to disk.
    store_terminal_tokens(db, secrets, downloaded);
    ASSERT_TRUE(save_profile_cache_job(db, downloaded, downloaded.document.value(), kNow));
    // In WAL mode new rows sit in a separate log file at first; the checkpoint moves them into the
    // database file and truncates the log, so the search sees the row in its final place.
    ASSERT_TRUE(db.run([](Connection& c) { c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"); }));
    const std::string bytes = testing::folder_bytes(dir.path());
    EXPECT_NE(bytes.find("Counter Card"), std::string::npos);  // the profile itself is there
    EXPECT_EQ(bytes.find(token), std::string::npos);

    const auto loaded = db.run([](Connection& c) { return Bootstrap::load_cached(c); });
    ASSERT_TRUE(loaded && loaded->has_value());
    // The mark survives the trip through the cache, so a later start can tell that the store has a
    // token.
    EXPECT_TRUE((*loaded)->payment_terminals[0].security_token_stored());
    cached = load_bootstrap_json_job(db).value().value();
  }
  // The block has ended and the database with it, so this covers the files as they are left after
  // closing.
  EXPECT_EQ(testing::folder_bytes(dir.path()).find(token), std::string::npos);

  const JsonValue cached_json = json(cached);
  // A reference into cached_json, which therefore has to stay alive and unchanged while `config`
  // is in use.
  const JsonValue& config = *cached_json.find("payment_terminals")->items()[0].find("config");
  EXPECT_EQ(config.find("security_token"), nullptr);
  EXPECT_EQ(*config.find("security_token_stored"), JsonValue(true));
  EXPECT_EQ(secrets.get_secret("payment-terminal:Counter Card").value(), token);

  // The cached document and the store together give back what was downloaded: the token is in its
  // old place and the mark is gone.
  const JsonValue restored = restore_terminal_tokens(cached_json, secrets);
  const JsonValue& answer = *restored.find("payment_terminals")->items()[0].find("config");
  EXPECT_EQ(*answer.find("security_token"), JsonValue(token));
  EXPECT_EQ(answer.find("security_token_stored"), nullptr);
}

}  // namespace
}  // namespace pos
