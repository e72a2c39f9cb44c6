/*
 * Reads back the server directory kept in rest_meta and checks it again as if it had just arrived.
 * Three outcomes are told apart: a usable copy, none at all (missing, empty or unreadable, the
 * last with a warning), and a database error.
 */
#include "restaurant-core/src/gateway/kept_directory.hpp"

#include <chrono>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class KeptDirectoryTest : public ::testing::Test {
 protected:
  // Overwrites an earlier copy, so a test can keep several values in turn under the one key.
  void keep(const std::string& value) {
    db.execute(
        "INSERT INTO rest_meta (key, value) VALUES ('server_directory', ?1) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
        value);
  }

  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir.path() / "till.db", sys_days{2026y / 12 / 27});
};

TEST_F(KeptDirectoryTest, TheKeptCopyCheckedAgain) {
  const pos::testing::LogCapture log;
  EXPECT_EQ(kept_server_directory(db).value(), std::nullopt);
  keep(R"({"servers":[{"name":" Main ","url":"https://ERP.example/"},{"name":"Old","url":"http://old.example"}],)"
       R"("fetchedAt":"2026-12-27T09:15:00Z"})");
  // The name is trimmed, the host is lowercased and the closing slash is dropped. The http entry
  // goes and the rest stays; entry=1 in the log counts from zero and means the second server.
  EXPECT_EQ(kept_server_directory(db).value(),
            (KeptServerDirectory{.servers = {{"Main", "https://erp.example"}}, .fetched_at = "2026-12-27T09:15:00Z"}));
  EXPECT_THAT(log.lines(), ElementsAre("warning server directory: entry dropped (not https) entry=1"));
}

TEST_F(KeptDirectoryTest, AnUnreadableOrEmptyCopyIsNone) {
  const struct {
    std::string value;
    std::string warning;  // "" for none
  } cases[] = {
      {R"({"servers":[{"name":"Main","url":"https://erp.example"}]})",
       "warning server directory kept on the device is unreadable: missing field `fetchedAt`"},
      {"not json", "warning server directory kept on the device is unreadable: "},
      {R"({"servers":[],"fetchedAt":"2026-12-27T09:15:00Z"})", ""},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so a warning from one does not count towards the next.
    const pos::testing::LogCapture log;
    keep(c.value);
    EXPECT_EQ(kept_server_directory(db).value(), std::nullopt) << c.value;
    if (c.warning.empty()) {
      EXPECT_THAT(log.lines(), IsEmpty());
    } else {
      EXPECT_THAT(log.lines(), ElementsAre(StartsWith(c.warning))) << c.value;
    }
  }
}

TEST_F(KeptDirectoryTest, ADatabaseFailureIsTheError) {
  // Without the table the read itself fails, which must not look like "nothing kept".
  db.execute("DROP TABLE rest_meta");
  const auto kept = kept_server_directory(db);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().code, ErrorCode::internal);
  EXPECT_THAT(kept.error().message, StartsWith("database error: "));
}

}  // namespace
}  // namespace restaurant
