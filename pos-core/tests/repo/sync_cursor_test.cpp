/*
 * Checks cursor storage, the identity map and the applying of pulled pages. The page tests hand a
 * page to apply_pulled_page_job, which is expected to pick a handler by entity name, let it write
 * the records, update the cursor row and, on a hub, pass the page to the relay. The stub handler
 * and relay leave traces, rows in settings and a list of names, which the tests compare with the
 * sync_cursor row. Both stubs can be told to fail, to show that a page is kept whole or not at
 * all.
 */
#include "pos-core/src/repo/sync_cursor.hpp"

#include <gtest/gtest.h>

#include "pos-core/tests/support/core_database.hpp"

namespace pos {
namespace {

using namespace std::chrono;

const Instant kNow = sys_days{2026y / 12 / 21} + 12h;

class SyncCursorTest : public ::testing::Test {
 protected:
  SyncCursorTest() : db(testing::core_connection(kNow)) {}
  template <class Work>
  auto with(Work&& work) {
    return db.run(std::forward<Work>(work));
  }

  Database db;
};

TEST_F(SyncCursorTest, CursorsReadBackAndAreForgotten) {
  ASSERT_TRUE(with([](Connection& c) {
    c.execute_batch(
        "INSERT INTO sync_cursor (doctype, cursor) VALUES ('item', 'c2'), ('cashier', 'k1'), ('customer', NULL)");
  }));
  EXPECT_EQ(sync_cursor_for(db, "item").value(), "c2");
  // 'customer' has a row with a NULL cursor and 'stock' has no row. This call gives nullopt for
  // both, so the page tests read the row itself where the difference counts.
  EXPECT_EQ(sync_cursor_for(db, "customer").value(), std::nullopt);
  EXPECT_EQ(sync_cursor_for(db, "stock").value(), std::nullopt);

  ASSERT_TRUE(with([](Connection& c) { return reset_cashier_cursor(c); }));
  EXPECT_EQ(sync_cursor_for(db, "cashier").value(), std::nullopt);
  EXPECT_EQ(sync_cursor_for(db, "item").value(), "c2");

  ASSERT_TRUE(with([](Connection& c) { return clear_sync_cursors(c); }));
  EXPECT_EQ(
      *with([](Connection& c) { return std::get<0>(*c.query_row<std::int64_t>("SELECT COUNT(*) FROM sync_cursor")); }),
      0);
}

TEST_F(SyncCursorTest, IdentityMapKeepsOneClaimPerErpName) {
  using Row = std::tuple<std::string, std::string, std::optional<std::string>, std::string>;
  auto rows = [&] {
    return *with([](Connection& c) {
      return c.query<std::string, std::string, std::optional<std::string>, std::string>(
          "SELECT local_id, erp_name, last_server_modified, created_at FROM erp_identity_map ORDER BY local_id");
    });
  };
  auto map = [&](std::string_view local, std::string_view erp, std::optional<std::string_view> modified, Instant at) {
    return with([&](Connection& c) { return map_erp_identity(c, "Sales Invoice", local, erp, modified, at); });
  };
  ASSERT_TRUE(map("A", "X", std::nullopt, kNow));
  // An ERP name belongs to one local id at a time: giving X to B at 12:01 removes the claim A made
  // at 12:00.
  ASSERT_TRUE(map("B", "X", "2026-12-21 12:00:01.5", kNow + 1min));
  EXPECT_EQ(rows(), (std::vector<Row>{{"B", "X", "2026-12-21 12:00:01.5", "2026-12-21T12:01:00.000Z"}}));

  ASSERT_TRUE(map("A", "Y", std::nullopt, kNow + 2min));
  // Mapping A again rewrites its name and modified stamp in place; created_at keeps 12:02 from the
  // mapping to Y.
  ASSERT_TRUE(map("A", "Z", "m2", kNow + 3min));
  EXPECT_EQ(rows(), (std::vector<Row>{{"A", "Z", "m2", "2026-12-21T12:02:00.000Z"},
                                      {"B", "X", "2026-12-21 12:00:01.5", "2026-12-21T12:01:00.000Z"}}));
}

class NoDocumentKinds : public DocumentKindRegistry {
 public:
  const DocumentKind* find_document_kind(std::string_view) const override { return nullptr; }
};

// Keeps each record's "name" in `settings`, so a test can see what a page left behind.
class RecordingHandler : public PullEntityHandler {
 public:
  RecordingHandler(std::string entity, bool follow_up, bool fails = false)
      : entity_(std::move(entity)), follow_up_(follow_up), fails_(fails) {}

  std::string_view entity() const override { return entity_; }
  bool optional() const override { return false; }
  bool hub_follow_up() const override { return follow_up_; }
  Result<void> apply_page(Connection& connection, const PullPage& page,
                          const PullApplyContext& context) const override {
    // The records are inserted before the failure is returned, so a failing handler has already
    // written something that the caller must undo. Tombstones leave no trace here.
    for (const auto& record : page.records) {
      connection.execute("INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3)",
                         record.find("name")->as_string(), std::string(context.entity), format_utc_millis(context.now));
    }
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
  Result<void> relay(Connection&, std::string_view entity, const PullPage&, Instant,
                     std::optional<std::string_view>) const override {
    // The name is noted before the failure, so a failed relay still shows up in the list.
    relayed.emplace_back(entity);
    if (fails) return std::unexpected(CoreError::database("database error: relay"));
    return {};
  }
  // relay() is const in the interface, so the list must be mutable to be filled from it.
  mutable std::vector<std::string> relayed;
  bool fails = false;
};

class PulledPageTest : public ::testing::Test {
 protected:
  PulledPageTest() : db(testing::core_connection(kNow)) {}

  // Builds records that hold just a name, the one field RecordingHandler reads. A null next_cursor
  // makes a page that brings no new cursor.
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
  // Runs one page through the job with the fixture's stubs. The run and the time passed here are
  // what the tests look for in last_run_id and last_success_at.
  Result<std::size_t> apply(std::string_view entity, const PullPage& p, std::string_view run, Instant at = kNow) {
    return apply_pulled_page_job(db, {handlers, kinds, relay}, entity, p, run, std::nullopt, nullptr, at);
  }
  using CursorRow = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>;
  // The outer optional tells whether the row exists, the inner ones whether a column is NULL.
  std::optional<CursorRow> cursor_row(std::string_view entity) {
    return *db.run([&](Connection& c) {
      return c.query_row<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>(
          "SELECT cursor, last_success_at, last_run_id FROM sync_cursor WHERE doctype = ?1", entity);
    });
  }
  std::int64_t kept_records() {
    return *db.run(
        [](Connection& c) { return std::get<0>(*c.query_row<std::int64_t>("SELECT COUNT(*) FROM settings")); });
  }
  // Inserts a row rather than updating one, so a test that changes the role clears the table
  // first. A failed ASSERT leaves only this helper, not the calling test.
  void set_role(std::string_view role) {
    ASSERT_TRUE(db.run([&](Connection& c) {
      c.execute("INSERT INTO device_profile (id, device_id, created_at, updated_at, role) VALUES (1, 'd', ?1, ?1, ?2)",
                format_utc_millis(kNow), role);
    }));
  }

  Database db;
  NoDocumentKinds kinds;
  RecordingRelay relay;
  // 'item' follows up and 'sync_retry' does not, which the relay test needs; 'broken' writes its
  // records and then fails.
  std::vector<std::shared_ptr<const PullEntityHandler>> handlers = {
      std::make_shared<RecordingHandler>("item", true), std::make_shared<RecordingHandler>("sync_retry", false),
      std::make_shared<RecordingHandler>("broken", true, true)};
};

TEST_F(PulledPageTest, CursorMovesWithEachPageAndKeepsTheLastOne) {
  // The count covers records and tombstones: 3 + 2 = 5.
  EXPECT_EQ(apply("item", page({"a", "b", "c"}, "c1", {"x", "y"}), "run-1"), 5u);
  EXPECT_EQ(cursor_row("item"), CursorRow("c1", "2026-12-21T12:00:00.000Z", "run-1"));
  ASSERT_TRUE(apply("item", page({"d"}, "c2"), "run-1", kNow + 1s));
  EXPECT_EQ(cursor_row("item"), CursorRow("c2", "2026-12-21T12:00:01.000Z", "run-1"));
  // A page without a cursor keeps c2, but the time still moves to 12:00:02 and the run to run-2.
  ASSERT_TRUE(apply("item", page({"e"}, std::nullopt), "run-2", kNow + 2s));
  EXPECT_EQ(cursor_row("item"), CursorRow("c2", "2026-12-21T12:00:02.000Z", "run-2"));
  EXPECT_EQ(kept_records(), 5);
}

TEST_F(PulledPageTest, FirstPageWithoutCursorPullsFromTheStartNextTime) {
  ASSERT_TRUE(apply("item", page({"a"}, std::nullopt), "run-1"));
  EXPECT_EQ(cursor_row("item"), CursorRow(std::nullopt, "2026-12-21T12:00:00.000Z", "run-1"));
  EXPECT_EQ(sync_cursor_for(db, "item").value(), std::nullopt);
}

TEST_F(PulledPageTest, FailuresWriteNothing) {
  EXPECT_EQ(apply("stock", page({"a"}, "c1"), "run-1").error(), CoreError::database("unknown entity stock"));
  EXPECT_EQ(cursor_row("stock"), std::nullopt);

  ASSERT_TRUE(db.run([](Connection& c) {
    c.execute_batch("INSERT INTO sync_cursor (doctype, cursor, last_run_id) VALUES ('broken', 'c0', 'run-0')");
  }));
  // The handler has inserted b by the time it fails, so the zero count below shows the insert was
  // undone. The seeded c0 and run-0 must survive as well.
  EXPECT_EQ(apply("broken", page({"b"}, "c2"), "run-2").error(), CoreError::validation("bad page"));
  EXPECT_EQ(cursor_row("broken"), CursorRow("c0", std::nullopt, "run-0"));
  EXPECT_EQ(kept_records(), 0);

  set_role("hub");
  relay.fails = true;
  // This time the handler succeeds and the relay fails. The hub role is needed, as without it the
  // relay would not be called and the page would go through.
  EXPECT_FALSE(apply("item", page({"c"}, "c3"), "run-3"));
  EXPECT_EQ(cursor_row("item"), std::nullopt);
  EXPECT_EQ(kept_records(), 0);
}

TEST_F(PulledPageTest, OnlyTheHubRelaysAndOnlyEntitiesThatFollowUp) {
  struct Case {
    std::optional<std::string> role;  // none: no device row
    std::string entity;
    bool relayed;
  };
  // Both conditions must hold: 'item' is relayed on the hub only, and 'sync_retry' not even there.
  const Case cases[] = {
      {std::nullopt, "item", false}, {"standalone", "item", false}, {"terminal", "item", false},
      {"hub", "item", true},         {"hub", "sync_retry", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role.value_or("no device row") + " " + c.entity);
    // Each case applies the same record name and may add a device row, so both tables are emptied
    // to give every case the same start.
    ASSERT_TRUE(
        db.run([](Connection& conn) { conn.execute_batch("DELETE FROM device_profile; DELETE FROM settings"); }));
    if (c.role) set_role(*c.role);
    relay.relayed.clear();
    ASSERT_TRUE(apply(c.entity, page({"a"}, "c1"), "run-1"));
    EXPECT_EQ(relay.relayed, c.relayed ? std::vector<std::string>{c.entity} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace pos
