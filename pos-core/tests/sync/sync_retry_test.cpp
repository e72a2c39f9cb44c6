/*
 * Runs pages of sync_retry records through apply_sync_retries, and in the last test through
 * SyncRetryPullHandler, against a freshly migrated database in a temporary folder. A test seeds
 * outbox rows, applies a page at one fixed instant, then compares the outbox, the audit rows and
 * the marks the document kind received as plain text. The fixture keeps a shared pointer to the
 * kind it registers, which is how a test sees what the code under test told it.
 */
#include "pos-core/src/sync/sync_retry.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos::testing {
namespace {

// Static storage matters here: operations() hands out a span over this array, so the array has to
// outlive the call.
constexpr std::array<std::string_view, 1> kSubmit = {"submit"};
const Instant kNow = at(10, 0);
// kNow as the database columns store it. Expectations compare against this text, so change the two
// together.
const std::string kNowText = "2026-03-07T10:00:00.000Z";

// Notes every document it is told to mark.
class RecordingKind final : public OutboxPushHandler {
 public:
  std::string_view document_type() const override { return "Sales Invoice"; }
  std::span<const std::string_view> operations() const override { return kSubmit; }

  Result<void> set_sync_state(Connection&, std::string_view local_id, SyncState state,
                              std::optional<std::string_view> error, Instant) const override {
    // Fails before anything is noted, so a refused document leaves no mark.
    if (local_id == failing) return std::unexpected(CoreError::database("database error: disk I/O error"));
    // A mark without an error ends in a dash: queuing inv-1 gives "inv-1|queued|-".
    marks.push_back(fmt::format("{}|{}|{}", local_id, sync_state_text(state), error.value_or("-")));
    return {};
  }

  std::string failing = "bad";
  // Mutable because set_sync_state is const in the handler interface, yet has to note its calls.
  mutable std::vector<std::string> marks;
};

// A hub's database: the core's tables and the branch's.
Connection open_hub_database(const TempDir& dir) {
  // Named so that it lives until the function returns; an unnamed temporary would be gone before
  // the database opens.
  const LogCapture quiet;
  const std::array modules = {branch_module()};
  auto opened = open_database(dir / "pos.db", dir / "backups", {core_migrations(), modules}, at(8, 0));
  if (!opened) throw std::runtime_error(opened.error().message);
  return std::move(*opened);
}

class SyncRetries : public ::testing::Test {
 protected:
  SyncRetries() { registry.document_kinds = {kind}; }

  // Seeds start with three attempts and an error text whatever their state, so a test can tell
  // whether a retry kept or reset them.
  Seed event(std::string id, std::string state, std::string local_id = "inv-1") {
    Seed seed{.event_id = std::move(id),
              .state = std::move(state),
              .local_id = std::move(local_id),
              .attempt_count = 3,
              .last_error_code = "validation",
              .last_error_text = "Item is disabled"};
    // Only a leased row gets an owner and an end time. The end, 10:02, lies after kNow at 10:00,
    // so the lease is still running when the page is applied.
    if (seed.state == "leased") {
      seed.lease_owner = "till-1:run";
      seed.lease_until = "2026-03-07T10:02:00.000Z";
    }
    return seed;
  }

  static PullPage page(std::initializer_list<std::string_view> records) {
    PullPage page;
    page.entity = "sync_retry";
    // value() throws on text that does not parse, so a mistyped record fails the test instead of
    // reaching the code under test.
    for (const std::string_view record : records) page.records.push_back(parse_json(record).value());
    return page;
  }

  Result<void> apply(const PullPage& page) { return apply_sync_retries(db, registry, page, kNow); }

  // One line for the whole outbox, rows joined by " / " in sequence_no order. quote() turns NULL
  // into the word NULL; a bare NULL would make the whole row's text NULL, and group_concat would
  // drop it. COALESCE covers an empty table, where group_concat itself gives NULL.
  std::string outbox() {
    return std::get<0>(*db.query_row<std::string>(
        "SELECT COALESCE(group_concat(event_id || '|' || state || '|' || attempt_count || '|' || "
        "quote(next_attempt_at) || '|' || quote(last_error_text) || '|' || updated_at, ' / '), '') FROM (SELECT * "
        "FROM sync_outbox ORDER BY sequence_no)"));
  }
  std::vector<std::string> audits() {
    std::vector<std::string> rows;
    for (auto& [row] : db.query<std::string>(
             "SELECT event_type || '|' || entity_type || '|' || entity_id || '|' || quote(actor) || '|' || created_at "
             "|| '|' || detail_json FROM audit_event ORDER BY id")) {
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // Declaration order counts: db is opened inside dir, so dir must be built first and destroyed
  // last.
  TempDir dir;
  Connection db = open_hub_database(dir);
  std::shared_ptr<RecordingKind> kind = std::make_shared<RecordingKind>();
  Registry registry;
};

TEST_F(SyncRetries, RecordsWithoutABlockedEventChangeNothing) {
  // The state doubles as the event id, so the record naming "leased" hits the leased row.
  for (const char* state : {"pending", "retry", "leased", "done"}) seed_event(db, event(state, state));
  const std::string before = outbox();
  // Capturing starts after seeding, so the expected lines come from applying the page alone.
  const LogCapture log;

  const auto applied = apply(page({
      R"({"event_id":"  "})",
      R"({"event_id":7})",
      R"("pending")",
      R"({"retry_requested_at":"2026-03-07 09:00:00"})",
      R"({"event_id":"never-here"})",
      R"({"event_id":"pending"})",
      R"({"event_id":"retry"})",
      R"({"event_id":"leased"})",
      R"({"event_id":" done "})",
  }));
  ASSERT_TRUE(applied) << applied.error().message;
  // Four records warn: a blank id, a numeric id, a record that is no object and one with no id.
  // The unknown id and the four events that are not blocked pass without a line.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                R"(warning sync_retry record without event_id skipped: {"event_id":"  "})",
                R"(warning sync_retry record without event_id skipped: {"event_id":7})",
                R"(warning sync_retry record without event_id skipped: "pending")",
                R"(warning sync_retry record without event_id skipped: {"retry_requested_at":"2026-03-07 09:00:00"})",
            }));
  EXPECT_EQ(outbox(), before);
  EXPECT_TRUE(kind->marks.empty());
  EXPECT_TRUE(audits().empty());
}

TEST_F(SyncRetries, ABlockedEventIsDueNowWithItsDocumentQueuedAndTheRequestAudited) {
  // The record spells this id " own ", so the match depends on surrounding spaces being trimmed.
  seed_event(db, event("own", "blocked", "inv-1"));
  Seed relayed = event("relayed", "blocked", "t-inv-2");
  relayed.origin_device_id = "term-1";
  seed_event(db, relayed);
  // The hub's record of the terminal's event, refused with the back office's text.
  db.execute(
      "INSERT INTO branch_event (event_id, device_id, aggregate_type, local_id, sequence_no, payload_hash, status, "
      "error_message, received_at, updated_at) VALUES ('relayed', 'term-1', 'Sales Invoice', 't-inv-2', 1, 'h', "
      "'blocked', 'Item is disabled', '2026-03-07T08:00:00.000Z', '2026-03-07T08:00:00.000Z')");

  const auto applied = apply(page({
      R"({"event_id":" own ","retry_requested_at":"2026-03-07 09:55:00","note":"fixed the item"})",
      R"({"event_id":"relayed"})",
  }));
  ASSERT_TRUE(applied) << applied.error().message;
  // Attempts stay, so the back-off goes on from where it stopped.
  EXPECT_EQ(outbox(), fmt::format("own|retry|3|'{0}'|'Item is disabled'|{0} / relayed|retry|3|'{0}'|'Item is "
                                  "disabled'|{0}",
                                  kNowText));
  EXPECT_EQ(kind->marks, (std::vector<std::string>{"inv-1|queued|-", "t-inv-2|queued|-"}));
  // The table holds a single row, so no filter is needed. The hub's copy loses its error text,
  // while the outbox row above keeps its own.
  EXPECT_EQ(std::get<0>(*db.query_row<std::string>(
                "SELECT status || '|' || quote(error_message) || '|' || updated_at FROM branch_event")),
            "at_hub|NULL|" + kNowText);
  // requested_at is carried over as the text received, or null when absent, and the note is left
  // out. created_at is the time of applying, 10:00, not the 09:55 of the request.
  EXPECT_EQ(audits(), (std::vector<std::string>{
                          "sync_retry_requested|Sales Invoice|inv-1|NULL|" + kNowText +
                              R"(|{"event_id":"own","from":"tovira erp","requested_at":"2026-03-07 09:55:00"})",
                          "sync_retry_requested|Sales Invoice|t-inv-2|NULL|" + kNowText +
                              R"(|{"event_id":"relayed","from":"tovira erp","requested_at":null})",
                      }));
}

TEST_F(SyncRetries, AFailingRetryEndsThePage) {
  // The local id "bad" equals RecordingKind::failing, so marking this document returns the
  // database error.
  seed_event(db, event("first", "blocked", "bad"));
  seed_event(db, event("second", "blocked", "inv-2"));
  const auto applied = apply(page({R"({"event_id":"first"})", R"({"event_id":"second"})"}));
  EXPECT_EQ(applied.error(), CoreError::database("database error: disk I/O error"));
  // The second event could have been retried, but the page stopped at the first error and never
  // reached it.
  EXPECT_EQ(std::get<0>(*db.query_row<std::string>("SELECT state FROM sync_outbox WHERE event_id = 'second'")),
            "blocked");
  EXPECT_TRUE(audits().empty());
}

TEST_F(SyncRetries, ThePullHandlerNeedsTheSyncRegistry) {
  seed_event(db, event("own", "blocked"));
  const PullPage retries = page({R"({"event_id":"own"})"});
  const SyncRetryPullHandler handler;
  // A registry of another type than the fixture's Registry, which the handler must refuse with an
  // error rather than use.
  const TestKinds other_registry({});
  const PullApplyContext elsewhere{.entity = "sync_retry",
                                   .registry = other_registry,
                                   .outlet_profile = nullptr,
                                   .start_cursor = std::nullopt,
                                   .pin_key = nullptr,
                                   .now = kNow};
  EXPECT_EQ(handler.apply_page(db, retries, elsewhere).error(),
            CoreError::database("sync_retry needs the sync registry"));
  // The refusal comes before any write, so the same page can still be applied below.
  EXPECT_EQ(std::get<0>(*db.query_row<std::string>("SELECT state FROM sync_outbox")), "blocked");

  const PullApplyContext synced{.entity = "sync_retry",
                                .registry = registry,
                                .outlet_profile = nullptr,
                                .start_cursor = std::nullopt,
                                .pin_key = nullptr,
                                .now = kNow};
  ASSERT_TRUE(handler.apply_page(db, retries, synced));
  EXPECT_EQ(std::get<0>(*db.query_row<std::string>("SELECT state || '|' || next_attempt_at FROM sync_outbox")),
            "retry|" + kNowText);
}

}  // namespace
}  // namespace pos::testing
