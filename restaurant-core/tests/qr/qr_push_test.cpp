/*
 * Drives QrRequestPushHandler against a database in a temporary folder that holds one request with
 * a local rejection. The handler is given the back office's answer, a dismissal and sync state
 * changes; the tests then compare the stored row and the shared qr_changed flag. The rule at the
 * centre is that an answer must not overwrite a row while another decision for it is still waiting
 * in the outbox.
 */
#include "restaurant-core/src/qr/qr_push.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/qr/qr_store.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::json;

// Noon, half an hour after the row's own stamp, so updated_at shows whether a call wrote the row
// with the time it was given.
const pos::Instant kNow = sys_days{2026y / 12 / 2} + 12h;

using Row = std::tuple<std::string, std::optional<std::string>, std::optional<std::string>, std::string>;

// Request R1, rejected here and waiting to be sent.
class QrRequestKind : public ::testing::Test {
 protected:
  QrRequestKind() {
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(
        store_qr_record(db, json(R"({"name":"R1","kind":"order","status":"pending","request_no":12})"), kNow - 1h)
            .value());
    db.execute(
        "UPDATE rest_qr SET local_status = 'rejected', decision_json = '{\"status\":\"rejected\"}', "
        "updated_at = '2026-12-02T11:30:00.000Z' WHERE name = 'R1'");
  }

  Row row() {
    // The result is dereferenced unchecked, so R1 must exist whenever this is called.
    return *db.query_row<std::string, std::optional<std::string>, std::optional<std::string>, std::string>(
        "SELECT status, local_status, decision_json, updated_at FROM rest_qr WHERE name = 'R1'");
  }

  // An empty text leaves the record's result unset, which stands for an answer without one.
  pos::Result<void> answer(std::string_view result) {
    pos::AnswerRecord record;
    record.erp_name = "R1";
    if (!result.empty()) record.result = json(result);
    return handler.apply_answer(db, "R1", record, kNow);
  }

  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "pos.db", kNow);
  // The fixture and the handler hold the same state object, so a flag raised by the handler can be
  // read here.
  std::shared_ptr<RestaurantSharedState> shared = std::make_shared<RestaurantSharedState>();
  QrRequestPushHandler handler{shared};
};

TEST_F(QrRequestKind, TakesTheBackOfficesStatusOnlyWhenNoLaterDecisionWaits) {
  EXPECT_EQ(handler.document_type(), "Tovira QR Request");
  EXPECT_EQ(handler.local_table(), std::nullopt);
  const Row before = row();
  // None of these holds a text status under qr: no result, no qr, a number as status, and a bare
  // text as qr. Each must succeed, leave the row alone and raise no flag.
  for (const char* result : {"", R"({"name":"R1"})", R"({"qr":{"status":7}})", R"({"qr":"rejected"})"}) {
    ASSERT_TRUE(answer(result)) << result;
    EXPECT_EQ(row(), before) << result;
  }
  EXPECT_FALSE(shared->qr_changed.load());

  // A later decision of this device still on its way keeps the row.
  pos::testing::seed_event(db, {.event_id = "ev-2", .aggregate_type = "Tovira QR Request", .local_id = "R1"});
  ASSERT_TRUE(answer(R"({"qr":{"status":"rejected"}})"));
  EXPECT_EQ(row(), before);

  db.execute("UPDATE sync_outbox SET state = 'done'");
  ASSERT_TRUE(answer(R"({"qr":{"status":"rejected"}})"));
  // The back office's status is taken over, the local one is cleared and the stamp moves to noon,
  // while the decision's text is kept.
  EXPECT_EQ(row(), Row("rejected", std::nullopt, R"({"status":"rejected"})", "2026-12-02T12:00:00.000Z"));
  // Reading with exchange also resets the flag, so the check at the end proves that the next call
  // raised it anew.
  EXPECT_TRUE(shared->qr_changed.exchange(false));

  // A request purged meanwhile is no failure.
  pos::AnswerRecord gone;
  gone.result = json(R"({"qr":{"status":"approved"}})");
  ASSERT_TRUE(handler.apply_answer(db, "R0", gone, kNow));
  EXPECT_TRUE(shared->qr_changed.load());
}

TEST_F(QrRequestKind, DismissingARefusedDecisionForgetsIt) {
  const pos::testing::TestKinds none({});
  pos::WriteContext context{.connection = db, .registry = none, .queued = 0, .now = kNow};
  pos::DismissedChange change;
  change.aggregate_type = "Tovira QR Request";
  change.aggregate_local_id = "R1";
  const auto dismissed = handler.on_dismiss(context, change);
  ASSERT_TRUE(dismissed) << dismissed.error().message;
  EXPECT_TRUE(dismissed->empty());
  // Both traces of the local decision are gone and the request is pending again; updated_at keeps
  // its old value, unlike after an answer.
  EXPECT_EQ(row(), Row("pending", std::nullopt, std::nullopt, "2026-12-02T11:30:00.000Z"));
  EXPECT_TRUE(shared->qr_changed.load());
}

TEST_F(QrRequestKind, LogsARefusalAndRefusesTerminalsEvents) {
  const pos::testing::LogCapture log;
  ASSERT_TRUE(handler.set_sync_state(db, "R1", pos::SyncState::queued, std::nullopt, kNow));
  ASSERT_TRUE(handler.set_sync_state(db, "R1", pos::SyncState::blocked, "already decided", kNow));
  // Comparing the whole list proves that the queued state logged nothing and the blocked one a
  // single warning.
  EXPECT_EQ(log.lines(), std::vector<std::string>{R"(warning QR decision refused request=R1 error="already decided")"});
  EXPECT_EQ(handler.describe_hub_event(db, pos::HubEventContext{}),
            std::unexpected(pos::CoreError::validation("Conflict: QR orders are decided on the outlet hub")));
}

}  // namespace
}  // namespace restaurant
