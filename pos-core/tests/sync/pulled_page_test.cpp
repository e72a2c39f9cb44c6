/*
 * Applies single pages to a fresh database and checks the records, the cursor row and the
 * hand-over to the relay. `apply` wraps `apply_pulled_page` in one `run` of the database: the
 * handler for the page's entity stores the records, a hub then relays the page, and the cursor row
 * is updated with them, so a failure must leave none of these writes. The handlers write what they
 * were given into `settings`, where tests read it back. The relay notes its calls in memory, which
 * no rollback clears.
 */
#include "pos-core/src/sync/pulled_page.hpp"

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;

// Noon UTC, which is why the expected timestamps begin at 12:00:00.000Z.
const Instant kNow = sys_days{2026y / 12 / 21} + 12h;

// Finds no document kind; the pages in these tests do not need one.
class NoDocumentKinds : public DocumentKindRegistry {
 public:
  const DocumentKind* find_document_kind(std::string_view) const override { return nullptr; }
};

// Keeps each record's "name" in `settings`, with what the page job handed it,
// so a test can see what a page left behind.
class RecordingHandler : public PullEntityHandler {
 public:
  // `follow_up` says whether a hub passes this entity's pages on; `fails` makes every page fail.
  RecordingHandler(std::string entity, bool follow_up, bool fails = false)
      : entity_(std::move(entity)), follow_up_(follow_up), fails_(fails) {}

  std::string_view entity() const override { return entity_; }
  bool optional() const override { return false; }
  bool hub_follow_up() const override { return follow_up_; }
  Result<void> apply_page(Connection& connection, const PullPage& page,
                          const PullApplyContext& context) const override {
    // Gives, for example, "item profile=true key=- after=c1": whether a cached profile was found,
    // the PIN key's id, and the cursor the page was asked with.
    const std::string seen =
        fmt::format("{} profile={} key={} after={}", context.entity, context.outlet_profile != nullptr,
                    context.pin_key ? context.pin_key->id() : "-", context.start_cursor.value_or("-"));
    for (const auto& record : page.records) {
      connection.execute("INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3)",
                         record.find("name")->as_string(), seen, format_utc_millis(context.now));
    }
    // Fails after the inserts, not before, so there is something for the rollback to undo.
    if (fails_) return std::unexpected(CoreError::validation("bad page"));
    return {};
  }

 private:
  std::string entity_;
  bool follow_up_;
  bool fails_;
};

class RecordingRelay : public PulledPageRelay {
 public:
  Result<void> relay(Connection&, std::string_view entity, const PullPage&, Instant, std::optional<std::string_view>,
                     const PinKey* pin_key) const override {
    // Noted even when the call is about to fail. The list is mutable because the interface makes
    // `relay` const.
    relayed.push_back(fmt::format("{} key={}", entity, pin_key ? pin_key->id() : "-"));
    if (fails) return std::unexpected(CoreError::database("database error: relay"));
    return {};
  }
  mutable std::vector<std::string> relayed;
  bool fails = false;
};

class PulledPageTest : public ::testing::Test {
 protected:
  // Builds each record with just a name, which is all the handler reads.
  static PullPage page(std::vector<std::string> names, std::optional<std::string> next_cursor,
                       std::vector<std::string> tombstones = {}) {
    PullPage page;
    for (const auto& name : names) {
      auto record = JsonValue::object();
      record.set("name", name);
      page.records.push_back(std::move(record));
    }
    page.tombstones = std::move(tombstones);
    page.next_cursor = std::move(next_cursor);
    return page;
  }
  // On success gives the number of changes in the page. The relay is passed in every time; the
  // test without one calls `apply_pulled_page` itself.
  Result<std::size_t> apply(std::string_view entity, const PullPage& p, std::string_view run, Instant at = kNow,
                            std::optional<std::string_view> after = std::nullopt, const PinKey* key = nullptr) {
    return db.run([&](Connection& c) {
      return apply_pulled_page(c, {handlers, kinds, &relay}, {entity, p, run, after}, key, at);
    });
  }
  using CursorRow = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>;
  // The outer optional is empty when the entity has no row; the inner ones are empty when a column
  // is NULL. The two must not be confused: a page without a cursor still creates a row.
  std::optional<CursorRow> cursor_row(std::string_view entity) {
    return *db.run([&](Connection& c) {
      return c.query_row<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>(
          "SELECT cursor, last_success_at, last_run_id FROM sync_cursor WHERE doctype = ?1", entity);
    });
  }
  std::vector<std::string> kept_records() {
    return *db.run([](Connection& c) {
      std::vector<std::string> kept;
      for (const auto& [key, value] : c.query<std::string, std::string>("SELECT key, value FROM settings ORDER BY key"))
        kept.push_back(key + ": " + value);
      return kept;
    });
  }
  // Inserts the device row rather than changing it, so a test that sets several roles has to
  // delete the old row first.
  void set_role(std::string_view role) {
    ASSERT_TRUE(db.run([&](Connection& c) {
      c.execute("INSERT INTO device_profile (id, device_id, created_at, updated_at, role) VALUES (1, 'd', ?1, ?1, ?2)",
                format_utc_millis(kNow), role);
    }));
  }

  static Connection quietly_opened(const std::filesystem::path& file) {
    const testing::LogCapture quiet;  // the migrations' lines
    return testing::open_core_database(file, kNow);
  }

  // Declared ahead of `db`: members are destroyed in reverse order, so the database is closed
  // before its directory goes.
  testing::TempDir dir;
  Database db{quietly_opened(dir / "till.db")};
  NoDocumentKinds kinds;
  RecordingRelay relay;
  // 'item' is relayed by a hub, 'sync_retry' is not, and 'broken' fails on every page.
  std::vector<std::shared_ptr<const PullEntityHandler>> handlers = {
      std::make_shared<RecordingHandler>("item", true), std::make_shared<RecordingHandler>("sync_retry", false),
      std::make_shared<RecordingHandler>("broken", true, true)};
};

TEST_F(PulledPageTest, CursorMovesWithEachPageAndKeepsTheLastOne) {
  // Five changes: three records and two tombstones.
  EXPECT_EQ(apply("item", page({"a", "b", "c"}, "c1", {"x", "y"}), "run-1"), 5u);
  EXPECT_EQ(cursor_row("item"), CursorRow("c1", "2026-12-21T12:00:00.000Z", "run-1"));
  ASSERT_TRUE(apply("item", page({"d"}, "c2"), "run-1", kNow + 1s));
  EXPECT_EQ(cursor_row("item"), CursorRow("c2", "2026-12-21T12:00:01.000Z", "run-1"));
  // A page without a next cursor keeps "c2" and still moves the success time and the run id.
  ASSERT_TRUE(apply("item", page({"e"}, std::nullopt), "run-2", kNow + 2s));
  EXPECT_EQ(cursor_row("item"), CursorRow("c2", "2026-12-21T12:00:02.000Z", "run-2"));
  // An empty page counts zero changes but is a success all the same, so the time moves on.
  EXPECT_EQ(apply("item", page({}, std::nullopt), "run-3", kNow + 3s), 0u);
  EXPECT_EQ(cursor_row("item"), CursorRow("c2", "2026-12-21T12:00:03.000Z", "run-3"));
  // The five are a to e; this handler writes nothing for the tombstones.
  EXPECT_EQ(kept_records().size(), 5u);
}

TEST_F(PulledPageTest, FirstPageWithoutCursorPullsFromTheStartNextTime) {
  ASSERT_TRUE(apply("item", page({"a"}, std::nullopt), "run-1"));
  // The row exists with a NULL cursor, so the success is on record while the next pull begins at
  // the start.
  EXPECT_EQ(cursor_row("item"), CursorRow(std::nullopt, "2026-12-21T12:00:00.000Z", "run-1"));
}

TEST_F(PulledPageTest, TheHandlerIsGivenTheCachedProfileTheKeyAndTheCursorAsked) {
  const PinKey key(std::vector<unsigned char>(32, 7));
  // Applied before a profile is cached, as the counterpart to the second page below.
  ASSERT_TRUE(apply("item", page({"a"}, "c1"), "run-1", kNow, std::nullopt));
  const std::string text = testing::profile_text();
  ASSERT_TRUE(db.run([&](Connection& c) {
    // The profile reaches the handler by way of this cache; `apply` itself passes none.
    return save_profile_cache(c, read_bootstrap_text(text).value(), parse_json(text).value(), kNow);
  }));
  ASSERT_TRUE(apply("item", page({"b"}, "c2"), "run-1", kNow, "c1", &key));
  EXPECT_EQ(kept_records(), (std::vector<std::string>{"a: item profile=false key=- after=-",
                                                      "b: item profile=true key=" + key.id() + " after=c1"}));
}

TEST_F(PulledPageTest, FailuresWriteNothing) {
  // No handler is registered for 'stock', so the page is refused before a cursor row is made.
  EXPECT_EQ(apply("stock", page({"a"}, "c1"), "run-1").error(), CoreError::database("unknown entity stock"));
  EXPECT_EQ(cursor_row("stock"), std::nullopt);

  ASSERT_TRUE(db.run([](Connection& c) {
    // An existing row shows that a failed page leaves the old cursor and run id in place, not just
    // that no new row appears.
    c.execute_batch("INSERT INTO sync_cursor (doctype, cursor, last_run_id) VALUES ('broken', 'c0', 'run-0')");
  }));
  EXPECT_EQ(apply("broken", page({"b"}, "c2"), "run-2").error(), CoreError::validation("bad page"));
  EXPECT_EQ(cursor_row("broken"), CursorRow("c0", std::nullopt, "run-0"));
  EXPECT_TRUE(kept_records().empty());

  // The relay is reached on a hub alone, so without this role its failure would not come into
  // play.
  set_role("hub");
  relay.fails = true;
  // The handler for 'item' has succeeded by the time the relay fails, so its record has to be
  // undone as well.
  EXPECT_EQ(apply("item", page({"c"}, "c3"), "run-3").error(), CoreError::database("database error: relay"));
  EXPECT_EQ(cursor_row("item"), std::nullopt);
  EXPECT_TRUE(kept_records().empty());
}

TEST_F(PulledPageTest, OnlyTheHubRelaysAndOnlyEntitiesThatFollowUp) {
  const PinKey key(std::vector<unsigned char>(32, 9));
  struct Case {
    std::optional<std::string> role;  // none: no device row
    std::string entity;
    bool relayed;
  };
  // Relaying takes both the hub role and an entity that follows up. A missing device row counts as
  // not being a hub.
  const Case cases[] = {
      {std::nullopt, "item", false}, {"standalone", "item", false}, {"terminal", "item", false},
      {"hub", "item", true},         {"hub", "sync_retry", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role.value_or("no device row") + " " + c.entity);
    ASSERT_TRUE(
        db.run([](Connection& conn) { conn.execute_batch("DELETE FROM device_profile; DELETE FROM settings"); }));
    if (c.role) set_role(*c.role);
    relay.relayed.clear();
    ASSERT_TRUE(apply(c.entity, page({"a"}, "c1"), "run-1", kNow, std::nullopt, &key));
    // The relay gets the same PIN key that the page was applied with.
    EXPECT_EQ(relay.relayed,
              c.relayed ? std::vector<std::string>{c.entity + " key=" + key.id()} : std::vector<std::string>{});
  }
}

TEST_F(PulledPageTest, AHubWithoutARelayFailsThePageAndKeepsItsCursor) {
  set_role("hub");
  const auto applied = db.run([&](Connection& c) {
    // A null relay is an error on a hub, not a reason to skip the step: otherwise the cursor would
    // move past a page its terminals did not get.
    return apply_pulled_page(c, {handlers, kinds, nullptr}, {"item", page({"a"}, "c1"), "run-1", std::nullopt}, nullptr,
                             kNow);
  });
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message, "the hub has no relay for its terminals");
  EXPECT_EQ(cursor_row("item"), std::nullopt);
}

}  // namespace
}  // namespace pos
