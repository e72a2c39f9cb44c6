/*
 * Runs whole pulls against an in-process back office and checks what was asked, what was stored
 * and how the sync status ended. `pull` opens the app if needed and calls `pull_changes`, which
 * asks the server for pages from the entity's stored cursor and hands them to a handler that
 * writes into `settings`. Tests then read the requests from the server and the stored rows from
 * the database. A pull returns true when it had to stop and false when it got through its
 * entities. The last test replaces the in-process server with an HTTPS site and the real client.
 */
#include "pos-core/src/sync/pull.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/settings.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/src/sync/hub_relay.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/sync/push_till.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;

// A back office that answers every "sync.pull_changes" through `answer` and
// keeps each request's parameters.
class PullServer final : public ErpApi {
 public:
  using Answer = std::function<ErpResult<JsonValue>(const JsonValue& params)>;

  explicit PullServer(Answer answer) : answer_(std::move(answer)) {}

  // Const because the interface asks for it, which is why the mutex and the list of requests are
  // mutable. The lock is released before `answer_` runs, so an answer may call `requests` without
  // blocking on itself.
  ErpResult<JsonValue> call(std::string_view method, const JsonValue& params) const override {
    {
      const std::lock_guard lock(mutex_);
      if (method != "sync.pull_changes") throw std::runtime_error("unexpected method");
      // Kept before the answer is made, so requests that end in an error are counted as well.
      requests_.push_back(params);
    }
    return answer_(params);
  }
  ErpResult<RawAnswer> get_raw(std::string_view, std::span<const QueryPair>) const override {
    return std::unexpected(ErpError::not_found("no raw answers here"));
  }

  // Returns a copy taken under the lock, so a caller can walk it while further requests arrive.
  std::vector<JsonValue> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }
  // "entity cursor" of every request, the cursor written as JSON.
  std::vector<std::string> asked() const {
    std::vector<std::string> asked;
    for (const JsonValue& request : requests()) {
      // Every request must carry both keys. A first request has an explicit null cursor and reads
      // "item null"; a later one reads "item "c1"", quotes included.
      asked.push_back(request.find("entity")->as_string() + " " + write_json(*request.find("cursor")));
    }
    return asked;
  }

 private:
  Answer answer_;
  mutable std::mutex mutex_;
  mutable std::vector<JsonValue> requests_;
};

// Keeps "{entity}:{record name}" in `settings` with what the page job handed
// it; fails a page holding a record named "bad".
class KeepingHandler final : public PullEntityHandler {
 public:
  // `optional` lets a pull pass over the entity when the server lacks it; `mark_fails` makes the
  // recording of that fact fail.
  explicit KeepingHandler(std::string entity, bool optional = false, bool mark_fails = false)
      : entity_(std::move(entity)), optional_(optional), mark_fails_(mark_fails) {}

  std::string_view entity() const override { return entity_; }
  bool optional() const override { return optional_; }
  // Stores the PIN key's id, or "-" without a key, as the value, so a test can tell under which
  // key a page was applied.
  Result<void> apply_page(Connection& connection, const PullPage& page,
                          const PullApplyContext& context) const override {
    for (const JsonValue& record : page.records) {
      const std::string& name = record.find("name")->as_string();
      // Records ahead of "bad" have been written by now, so a test can see whether a failed page
      // is undone as a whole.
      if (name == "bad") return std::unexpected(CoreError::database("bad record"));
      TRY(put_setting(connection, entity_ + ":" + name, context.pin_key ? context.pin_key->id() : "-", context.now));
    }
    return {};
  }
  // Leaves a row such as "batch:unsupported" with value 1, which `kept` lists next to the records.
  Result<void> mark_unsupported(Connection& connection, Instant now) const override {
    if (mark_fails_) return std::unexpected(CoreError::database("database error: disk I/O error"));
    return put_setting(connection, entity_ + ":unsupported", "1", now);
  }

 private:
  std::string entity_;
  bool optional_;
  bool mark_fails_;
};

// The text must be valid JSON, since the parse result is used without a check.
JsonValue json(std::string_view text) { return *parse_json(text); }

// Gives the lambdas below one return type to deduce. Those that can also return an error have to
// spell the type out.
ErpResult<JsonValue> page_of(std::string_view text) { return json(text); }

struct PullTill : PushTill {
  std::shared_ptr<Session> session = std::make_shared<Session>();

  // The till with its cashier session; PINs sealed when `hardened`.
  PosApp& open(bool hardened) {
    // Swallows the log lines written while the app is built.
    const LogCapture quiet;
    CoreConfig config = plain_config();
    config.secret_store = store;
    config.clock = clock;
    config.session = session;
    if (hardened) config.pin_hardening = {.mode = PinHardening::Mode::fixed, .fixed_iterations = 1000};
    auto built = PosApp::build(open_core_database(dir), StartupEnv{dir.path(), "0.11.2", "linux", std::nullopt},
                               std::move(config));
    // The function returns a reference and has nothing to return on failure, so it throws, which
    // gtest reports as a failed test.
    if (!built) throw std::runtime_error(built.error().message);
    app_ = *built;
    return *app_;
  }

  bool pull(const ErpClient& client, std::vector<PullEntity> entities, bool with_session = false) {
    // Tests that need sealed PINs call `open(true)` beforehand; the others get an unhardened app
    // on their first pull.
    if (!app_) open(false);
    static const HubPageRelay relay;
    // Without `with_session` the pull gets a null session, even though the app itself was built
    // with one.
    return pull_changes(*app_, client, device_id,
                        PullSources{entities, with_session ? session.get() : nullptr, &relay});
  }
  bool pull(std::shared_ptr<PullServer> server, std::vector<PullEntity> entities, bool with_session = false) {
    return pull(ErpClient(std::move(server)), std::move(entities), with_session);
  }

  using CursorRow = std::tuple<std::string, std::optional<std::string>, std::optional<std::string>, std::string>;
  // Sorted by entity name, not in the order pulled. The run id is read as a plain string, so a row
  // a test inserts needs one by the time it is read: 'uom' below gets it from the pull, while
  // 'item' is inserted with 'r0'.
  std::vector<CursorRow> cursors() {
    return db.query<std::string, std::optional<std::string>, std::optional<std::string>, std::string>(
        "SELECT doctype, cursor, last_success_at, last_run_id FROM sync_cursor ORDER BY doctype");
  }
  // The colon in the key singles out the rows written by the handlers from other settings.
  std::vector<std::string> kept() {
    std::vector<std::string> kept;
    for (const auto& [key, value] :
         db.query<std::string, std::string>("SELECT key, value FROM settings WHERE key LIKE '%:%' ORDER BY key")) {
      kept.push_back(key + "=" + value);
    }
    return kept;
  }
  // Needs an opened app, so call it after `open` or a pull.
  SyncStatus status() { return app_->current_sync_status(); }
};

// The name goes to both the entry and its handler. The case without a handler builds its entry by
// hand instead.
PullEntity entity(std::string name, bool optional = false, bool mark_fails = false) {
  return {name, std::make_shared<KeepingHandler>(name, optional, mark_fails)};
}

// Covers the ways an entity ends: a repeated cursor, more pages announced without a cursor to
// follow, and an empty answer.
TEST(Pull, EachEntityFollowsItsCursorUntilTheServerHasNoMore) {
  PullTill till;
  // Gives 'uom' a starting point, so its first request must carry "u7" where the other two carry
  // null.
  till.db.execute("INSERT INTO sync_cursor (doctype, cursor) VALUES ('uom', 'u7')");
  auto server = std::make_shared<PullServer>([](const JsonValue& params) {
    const std::string entity = params.find("entity")->as_string();
    const JsonValue* cursor = params.find("cursor");
    if (entity == "item" && cursor->is_null()) {
      return page_of(R"({"records":[{"name":"a"},{"name":"b"}],"next_cursor":"c1","has_more":true})");
    }
    // The same cursor again: no progress, the entity ends for this pull.
    if (entity == "item") return page_of(R"({"records":[{"name":"c"}],"next_cursor":"c1","has_more":true})");
    // `has_more` without a `next_cursor` leaves nothing to continue from, so one request is all
    // this entity gets.
    if (entity == "customer") return page_of(R"({"records":[{"name":"d"}],"has_more":true})");
    // An empty object reads as a page without records and without more to come.
    return page_of("{}");
  });

  EXPECT_FALSE(till.pull(server, {entity("item"), entity("customer"), entity("uom")}));
  EXPECT_EQ(server->asked(), (std::vector<std::string>{"item null", "item \"c1\"", "customer null", "uom \"u7\""}));
  // The doubled braces are fmt's escape for single ones. The exact text fixes the page limit of
  // 500 and shows that no `pin_seal` is sent here.
  EXPECT_EQ(write_json(server->requests().front()),
            fmt::format(R"({{"device_id":"{}","entity":"item","cursor":null,"limit":500}})", till.device_id));
  // "item:c" is there although its page repeated the cursor: that page is applied before the
  // entity ends.
  EXPECT_EQ(till.kept(), (std::vector<std::string>{"customer:d=-", "item:a=-", "item:b=-", "item:c=-"}));

  const auto rows = till.cursors();
  ASSERT_EQ(rows.size(), 3u);
  // All three rows must carry this same id, one per pull and not one per entity.
  const std::string run_id = std::get<3>(rows[0]);
  EXPECT_EQ(run_id.size(), 36u);
  // Eight digits, a hyphen, four digits and another hyphen come first, so index 14 is the first
  // digit of the third group, where a UUID states its version.
  EXPECT_EQ(run_id[14], '7');  // a version 7 UUID
  const std::string at = format_utc_millis(till.clock->now());
  // 'customer' was pulled without ever getting a cursor and stores NULL, while 'uom' keeps "u7"
  // after its empty page; both still get the time and run id.
  EXPECT_EQ(rows, (std::vector<PullTill::CursorRow>{
                      {"customer", std::nullopt, at, run_id}, {"item", "c1", at, run_id}, {"uom", "u7", at, run_id}}));
  // A pull that gets through leaves this phase standing.
  EXPECT_EQ(till.status().phase, SyncPhase::PullingChanges);
  EXPECT_EQ(till.app().sync_status().sync_clock().last_applied_page, till.clock->now());
}

TEST(Pull, AtMost400PagesOfAnEntityInOnePull) {
  PullTill till;
  auto server = std::make_shared<PullServer>([](const JsonValue& params) {
    const JsonValue* cursor = params.find("cursor");
    // Null becomes "1", "1" becomes "2" and so on. The cursor moves every time and more is always
    // announced, so nothing but the page limit can end the entity.
    const int next = cursor->is_null() ? 1 : std::stoi(cursor->as_string()) + 1;
    return page_of(fmt::format(R"({{"next_cursor":"{}","has_more":true}})", next));
  });
  EXPECT_FALSE(till.pull(server, {entity("item"), entity("stock")}));
  const auto asked = server->asked();
  // 800 is twice 400: the limit counts per entity, and reaching it neither stops the pull nor
  // takes pages from the next entity.
  ASSERT_EQ(asked.size(), 800u);
  // The first request carries null, so the 400th, at index 399, carries the cursor from page 399.
  EXPECT_EQ(asked[399], "item \"399\"");
  EXPECT_EQ(asked[400], "stock null");
  // The last page's cursor is stored, so a later pull can go on from "400" without repeating
  // pages.
  EXPECT_EQ(std::get<1>(till.cursors().front()), "400");
}

TEST(Pull, AnOptionalEntityTheServerLacksIsMarkedAndPassedOver) {
  struct Case {
    std::string name;
    bool optional;
    ErpError error;
    bool passed_over;
    // Cases that are passed over leave this and the message empty, as neither is compared for
    // them.
    SyncPhase phase;  // when stopped
    std::string message;
  };
  // Being passed over takes an optional entity and a refusal that says so: the phrase in any
  // letter case, or a ValidationError whatever its text. The same words in another order, the
  // phrase in a not-found error, or a required entity stop the pull.
  const Case cases[] = {
      {"server body, any case", true, ErpError::server(500, "UNKNOWN Entity: batch"), true, {}, ""},
      {"frappe message", true, ErpError::frappe("Unsupported entity batch", "DoesNotExistError", 417), true, {}, ""},
      {"frappe validation error", true, ErpError::frappe("Not allowed", "ValidationError", 417), true, {}, ""},
      {"not the phrase", true, ErpError::server(500, "entity is unknown"), false, SyncPhase::Backoff,
       "server error (500): entity is unknown"},
      {"another kind", true, ErpError::not_found("unknown entity batch"), false, SyncPhase::Backoff,
       "unknown entity batch"},
      {"link down", true, ErpError::offline("connection refused"), false, SyncPhase::Offline,
       "server unreachable: connection refused"},
      {"required entity", false, ErpError::server(500, "unknown entity batch"), false, SyncPhase::Backoff,
       "server error (500): unknown entity batch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PullTill till;
    auto server = std::make_shared<PullServer>([&](const JsonValue& params) -> ErpResult<JsonValue> {
      if (params.find("entity")->as_string() == "batch") return std::unexpected(c.error);
      return page_of(R"({"records":[{"name":"x"}]})");
    });
    const LogCapture log;
    // 'cashier' comes second to show whether the pull went on after the refusal or ended there.
    EXPECT_EQ(till.pull(server, {entity("batch", c.optional), entity("cashier", true)}), !c.passed_over);
    if (c.passed_over) {
      EXPECT_EQ(till.kept(), (std::vector<std::string>{"batch:unsupported=1", "cashier:x=-"}));
      EXPECT_EQ(log.lines().front(),
                "info server does not offer this entity: " + erp_error_text(c.error) + " entity=batch");
      EXPECT_EQ(till.status().phase, SyncPhase::PullingChanges);
    } else {
      // The stop comes before 'cashier' is asked for.
      EXPECT_EQ(server->asked(), std::vector<std::string>{"batch null"});
      EXPECT_TRUE(till.kept().empty());
      EXPECT_EQ(till.status().phase, c.phase);
      EXPECT_EQ(till.status().last_error, c.message);
    }
  }
}

// Whatever fails on the till, the entity's cursor row and the settings stay as they were, and the
// entities after it are not asked for.
TEST(Pull, FailuresOnTheTillStopThePullWithTheirMessage) {
  struct Case {
    std::string name;
    std::vector<PullEntity> entities;
    // Empty stands for a server that refuses the entity, which leads to the marking step.
    std::string first_page;
    std::string message;
  };
  // In the first case "ok" is written before "bad" fails, so it has to be rolled back. In the
  // second the page is fetched all the same, and the lack of a handler comes out when it is to be
  // applied.
  const Case cases[] = {
      {"page not applied",
       {entity("item"), entity("stock")},
       R"({"records":[{"name":"ok"},{"name":"bad"}]})",
       "Could not apply item changes: bad record"},
      {"no handler", {{"item", nullptr}, entity("stock")}, "{}", "Could not apply item changes: unknown entity item"},
      {"unreadable answer",
       {entity("item"), entity("stock")},
       R"({"records":7})",
       "unexpected server response: invalid type: integer `7`, expected a sequence"},
      {"marking fails", {entity("item", true, true), entity("stock")}, "", "database error: disk I/O error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PullTill till;
    // A complete row to compare with afterwards: a failed page may change neither its cursor nor
    // its run id, nor set a success time.
    till.db.execute("INSERT INTO sync_cursor (doctype, cursor, last_run_id) VALUES ('item', 'c0', 'r0')");
    auto server = std::make_shared<PullServer>([&](const JsonValue&) -> ErpResult<JsonValue> {
      if (c.first_page.empty()) return std::unexpected(ErpError::server(500, "unknown entity"));
      return page_of(c.first_page);
    });
    const LogCapture quiet;
    EXPECT_TRUE(till.pull(server, c.entities));
    EXPECT_EQ(server->asked(), std::vector<std::string>{"item \"c0\""});
    EXPECT_EQ(till.cursors(), (std::vector<PullTill::CursorRow>{{"item", "c0", std::nullopt, "r0"}}));
    EXPECT_TRUE(till.kept().empty());
    EXPECT_EQ(till.status().phase, SyncPhase::Backoff);
    EXPECT_EQ(till.status().last_error, c.message);
  }

  // Kept out of the loop because the table that `cursors` reads is gone. The cursor is read before
  // the first request, so the server is not asked at all.
  PullTill unread;
  unread.db.execute("DROP TABLE sync_cursor");
  auto server = std::make_shared<PullServer>([](const JsonValue&) { return page_of("{}"); });
  const LogCapture quiet;
  EXPECT_TRUE(unread.pull(server, {entity("item")}));
  EXPECT_TRUE(server->asked().empty());
  EXPECT_EQ(unread.status().phase, SyncPhase::Backoff);
  EXPECT_EQ(unread.status().last_error, "database error: no such table: sync_cursor");
}

// A request asks for sealed PINs when three things come together: PIN hardening, a session handed
// to the pull, and a stored server key that is usable. Lacking one of them, the pull still
// succeeds and merely leaves the request field out.
TEST(Pull, SealedPinsAreAskedForOnlyWithAUsableServerKey) {
  struct Case {
    std::string name;
    bool hardened;
    bool with_session;
    // With no value the secret store is left untouched.
    std::optional<std::string> entry;
    bool pin_seal;
  };
  const std::string key32(32, 'a');
  // A usable key is an even count of hex digits in either case: 32 and 40 digits pass, 30 are too
  // few, 33 are odd. The "not hex" entry has 32 characters, so its last letter alone rules it out.
  const Case cases[] = {
      {"server key", true, true, key32, true},
      {"upper-case digits", true, true, std::string(40, 'F'), true},
      {"no server key", true, true, std::nullopt, false},
      {"30 digits", true, true, std::string(30, 'a'), false},
      {"odd count", true, true, std::string(33, 'a'), false},
      {"not hex", true, true, std::string(31, 'a') + "g", false},
      {"PINs not sealed", false, true, key32, false},
      {"no session", true, false, key32, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PullTill till;
    if (c.entry) {
      ASSERT_TRUE(till.store->set_secret("pin_seal_key", *c.entry));
    }
    till.open(c.hardened);
    auto server =
        std::make_shared<PullServer>([](const JsonValue&) { return page_of(R"({"records":[{"name":"a"}]})"); });
    const LogCapture quiet;
    EXPECT_FALSE(till.pull(server, {entity("cashier")}, c.with_session));
    const std::vector<JsonValue> requests = server->requests();
    const JsonValue* pin_seal = requests.front().find("pin_seal");
    // The field is either 1 or missing altogether, so a missing one is told apart from a written
    // null or 0.
    EXPECT_EQ(pin_seal != nullptr ? write_json(*pin_seal) : "absent", c.pin_seal ? "1" : "absent");
    // The page is applied with the till's PIN key whenever it has one.
    const auto key = c.with_session ? till.session->pin_key(till.app()) : std::nullopt;
    // The id is taken from the session and not from the case, because a till can have a PIN key
    // without a usable server key.
    EXPECT_EQ(till.kept(), std::vector<std::string>{"cashier:a=" + (key ? key->id() : std::string("-"))});
  }
}

TEST(Pull, ATerminalSealsUnderTheKeyItsHubHandsOn) {
  // 64 hex digits stand for 32 bytes of 0xbb, the key rebuilt further down.
  const std::string hub_key(64, 'b');
  struct Case {
    std::string role;
    std::string key;
    bool kept;
    std::vector<std::string> log;
  };
  // Just the terminal adopts a key that comes with a page; the other roles ignore it without a log
  // line. A malformed key costs a warning, not the pull.
  const Case cases[] = {
      {"terminal", hub_key, true, {}},
      {"standalone", hub_key, false, {}},
      {"hub", hub_key, false, {}},
      // Each page brings the key again.
      {"terminal", "short", false,
       std::vector<std::string>(
           2, "warning could not keep the branch master's PIN key: the server's PIN key is not a key")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role + " " + c.key);
    PullTill till;
    // Set before the app is opened, so the app starts out in the role under test.
    till.db.execute("UPDATE device_profile SET role = ?1", c.role);
    till.open(true);
    auto server = std::make_shared<PullServer>([&](const JsonValue&) {
      return page_of(fmt::format(R"({{"records":[{{"name":"a"}}],"pin_seal_key":"{}"}})", c.key));
    });
    std::vector<std::string> lines;
    {
      const LogCapture log;
      // Two entities make two requests: the first answer brings the key, and the second request
      // shows whether it was taken up.
      EXPECT_FALSE(till.pull(server, {entity("cashier"), entity("item")}, true));
      // Copied out because the capture ends with this block.
      lines = log.lines();
    }
    EXPECT_EQ(till.store->get_secret("pin_seal_key").value() == hub_key, c.kept);
    // Once kept, the next page is asked for under the hub's key.
    EXPECT_EQ(server->requests().back().find("pin_seal") != nullptr, c.kept);
    // Drops unrelated log lines, so that the comparison is about the adoption alone.
    std::erase_if(lines, [](const std::string& line) { return !line.contains("branch master"); });
    EXPECT_EQ(lines, c.log);
    // Pages after the adoption are applied under the hub's key.
    const std::string applied = till.session->pin_key(till.app())->id();
    EXPECT_EQ(applied == PinKey(std::vector<unsigned char>(32, 0xbb)).id(), c.kept);
    // The first page carries the same key id as the second, so the key is adopted before the page
    // that brought it is applied.
    EXPECT_EQ(till.kept(), (std::vector<std::string>{"cashier:a=" + applied, "item:a=" + applied}));
  }
}

// Over HTTPS: the server's refusals read by the real client.
TEST(Pull, AnOlderSiteRefusingAnEntityOverHttpsIsPassedOver) {
  PullTill till;
  // A certificate made for this test; the client is told below to accept it as its authority.
  const TestCertificate certificate = TestCertificate::make(till.dir.path(), "site");
  TestHttpsServer site(certificate);
  site.on("/api/method/tovira_pos_api.api.sync.pull_changes", [](const RecordedRequest& request) {
    const std::string entity = parse_json(request.body)->find("entity")->as_string();
    if (entity == "uom") {
      // `_server_messages` is a string holding a JSON list whose items are JSON objects written as
      // strings, hence the layers of backslashes.
      return ScriptedReply::json(
          417,
          R"({"exc_type":"ValidationError","_server_messages":"[\"{\\\"message\\\": \\\"Unknown entity: uom\\\"}\"]"})");
    }
    if (entity == "batch") {
      // The other form of refusal: a plain 500 whose exception text holds the phrase.
      return ScriptedReply::json(500, R"({"exception":"frappe.exceptions.DoesNotExistError: Unknown entity batch"})");
    }
    // Over HTTP the page sits inside "message", which the client takes off; the in-process server
    // above returns the bare page.
    return ScriptedReply::json(200, R"({"message":{"records":[{"name":"i1"}],"next_cursor":"c1"}})");
  });
  const ErpConnector connector(MethodPrefixes{}, TlsConfig{.ca_file = certificate.cert_file});
  const auto client = connector.connect(site.base_url(), "till-key", "till-secret");
  ASSERT_TRUE(client);
  const LogCapture quiet;
  EXPECT_FALSE(till.pull(*client, {entity("uom", true), entity("batch", true), entity("item")}));
  EXPECT_EQ(till.kept(), (std::vector<std::string>{"batch:unsupported=1", "item:i1=-", "uom:unsupported=1"}));
  // The one row belongs to 'item': marking an entity as unsupported does not create a cursor for
  // it.
  EXPECT_EQ(till.cursors().size(), 1u);
}

}  // namespace
}  // namespace pos::testing
