/*
 * Runs entity_not_offered_job on a till database in a temporary folder, with a handler that
 * overrides mark_unsupported, and checks what the job leaves behind: the setting the handler
 * wrote, read back through the same database, and one info line in the log that carries the
 * server's error text and the entity's name.
 */
#include "pos-core/src/sync/entity_not_offered.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/repo/settings.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;

const Instant kNow = sys_days{2026y / 12 / 21} + 9h;

// Records on its entity's setting that the server lacks it.
class MarkingHandler final : public PullEntityHandler {
 public:
  std::string_view entity() const override { return "batch"; }
  bool optional() const override { return true; }
  Result<void> apply_page(Connection&, const PullPage&, const PullApplyContext&) const override { return {}; }
  Result<void> mark_unsupported(Connection& connection, Instant now) const override {
    // The result of the write is handed back as it is, so a failed write reaches the caller.
    return put_setting(connection, "batch_entity_supported", "0", now);
  }
};

TEST(EntityNotOffered, TheHandlerMarksItOnTheDatabase) {
  testing::TempDir dir;
  Database database(testing::open_core_database(dir / "till.db", kNow));
  // Made after the database is open, so that a line logged while opening it stays out of the exact
  // list compared below.
  const testing::LogCapture log;
  ASSERT_TRUE(entity_not_offered_job(database, MarkingHandler(), "server error (500): Unknown entity batch", kNow));
  const auto stored =
      database.run([](Connection& connection) { return read_setting(connection, "batch_entity_supported"); });
  EXPECT_EQ(stored.value(), "0");
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{
                "info server does not offer this entity: server error (500): Unknown entity batch entity=batch"});
}

}  // namespace
}  // namespace pos
