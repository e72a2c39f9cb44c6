/*
 * Checks one-time approval tokens kept in a database table: a token is issued to a till for an
 * approver, can be consumed once by that pair within twelve hours, and can be looked up while
 * open. The calls get their time as an argument, so the tests move the clock at will, even
 * backwards. Fixture helpers turn a database error into an exception, which keeps a refused token
 * apart from a failed call.
 */
#include "restaurant-core/src/engine/hub_approvals.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

// Times are UTC on one fixed day, so a token issued at(8) ends at(20).
pos::Instant at(int hour, int minute = 0, int second = 0, int millis = 0) {
  return sys_days{2026y / 12 / 21} + hours(hour) + minutes(minute) + seconds(second) + milliseconds(millis);
}

class HubApprovalsTest : public ::testing::Test {
 protected:
  std::string issue(std::string_view device, std::string_view approver, pos::Instant now) {
    auto token = issue_hub_approval(db, device, approver, now);
    // The ASSERT macros return without a value and cannot be used in a function that returns a
    // string, so a failure is thrown and ends the test.
    if (!token) throw std::runtime_error(token.error().message);
    return *token;
  }

  // False means the token was refused; a failing database throws instead.
  bool consume(const std::string& token, std::string_view device, std::string_view approver, pos::Instant now) {
    auto used = consume_hub_approval(db, token, device, approver, "void ord-1", now);
    if (!used) throw std::runtime_error(used.error().message);
    return *used;
  }

  std::optional<std::string> oldest(std::string_view device, std::string_view approver, pos::Instant now) {
    return oldest_open_hub_approval(db, device, approver, now).value();
  }

  std::vector<std::string> tokens() {
    std::vector<std::string> all;
    for (auto& [token] : db.query<std::string>("SELECT token FROM rest_hub_approval ORDER BY token")) {
      all.push_back(token);
    }
    return all;
  }

  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "tovira-restaurant.db", at(7));
};

TEST_F(HubApprovalsTest, IssuedTokenIsARandomUuidStoredOpenForTwelveHours) {
  const auto token = issue("till-1", "manager", at(8, 0, 0, 250));
  // 36 characters with a 4 at index 14 fit the form of a version 4 UUID; its letters must be lower
  // case.
  EXPECT_EQ(token.size(), 36u);
  EXPECT_EQ(token[14], '4');
  EXPECT_TRUE(std::ranges::none_of(token, [](char c) { return c >= 'A' && c <= 'Z'; }));
  using Row = std::tuple<std::string, std::string, std::string, std::string, std::optional<std::string>,
                         std::optional<std::string>>;
  EXPECT_EQ(
      (db.query_row<std::string, std::string, std::string, std::string, std::optional<std::string>,
                    std::optional<std::string>>(
          "SELECT device_id, approver, created_at, expires_at, used_at, used_for FROM rest_hub_approval "
          "WHERE token = ?1",
          token)),
      (Row{"till-1", "manager", "2026-12-21T08:00:00.250Z", "2026-12-21T20:00:00.250Z", std::nullopt, std::nullopt}));
}

TEST_F(HubApprovalsTest, TokenIsUsedOnceByItsTillAndApproverBeforeItExpires) {
  const auto token = issue("till-1", "manager", at(8));
  struct Attempt {
    const char* name;
    std::string token;
    const char* device;
    const char* approver;
    pos::Instant now;
    bool used;
  };
  // The attempts run in this order on one token. The refused ones must not use it up, since the
  // fourth, one millisecond before the expiry at 20:00, still succeeds; the same attempt again is
  // then refused.
  const Attempt attempts[] = {
      {"unknown token", "no-such-token", "till-1", "manager", at(9), false},
      {"another till", token, "till-2", "manager", at(9), false},
      {"another approver", token, "till-1", "owner", at(9), false},
      {"last millisecond", token, "till-1", "manager", at(19, 59, 59, 999), true},
      {"second use", token, "till-1", "manager", at(19, 59, 59, 999), false},
  };
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(consume(a.token, a.device, a.approver, a.now), a.used);
  }
  // Concatenating with NULL gives NULL in SQL, so this also shows that both columns were set.
  EXPECT_EQ(
      db.query_row<std::string>("SELECT used_at || ' ' || used_for FROM rest_hub_approval WHERE token = ?1", token),
      std::make_tuple(std::string("2026-12-21T19:59:59.999Z void ord-1")));

  const auto late = issue("till-1", "manager", at(8));
  // At exactly 20:00 the token has expired, and the refusal leaves used_at unset.
  EXPECT_FALSE(consume(late, "till-1", "manager", at(20)));
  EXPECT_EQ(db.query_row<std::optional<std::string>>("SELECT used_at FROM rest_hub_approval WHERE token = ?1", late),
            std::make_tuple(std::optional<std::string>()));
}

TEST_F(HubApprovalsTest, IssueDeletesTheExpiredTokensOfEveryTill) {
  issue("till-1", "manager", at(7));
  issue("till-2", "owner", at(8));
  const auto used = issue("till-2", "owner", at(10));
  const auto open = issue("till-1", "manager", at(10));
  ASSERT_TRUE(consume(used, "till-2", "owner", at(11)));

  // The tokens from 7:00 and 8:00 end at 19:00 and 20:00, so this issue deletes both, though they
  // belong to other tills. Those from 10:00 last until 22:00 and stay, the used one as well.
  const auto fresh = issue("till-3", "manager", at(20));

  std::vector<std::string> kept = {used, open, fresh};
  std::ranges::sort(kept);
  EXPECT_EQ(tokens(), kept);
  EXPECT_FALSE(consume(used, "till-2", "owner", at(21)));
}

TEST_F(HubApprovalsTest, OldestOpenTokenComesFirst) {
  const auto first = issue("till-1", "manager", at(8));
  const auto second = issue("till-1", "manager", at(9));
  EXPECT_NE(first, second);
  EXPECT_EQ(oldest("till-1", "manager", at(10)), first);
  EXPECT_EQ(oldest("till-1", "owner", at(10)), std::nullopt);
  EXPECT_EQ(oldest("till-2", "manager", at(10)), std::nullopt);
  // The first expires before the second.
  EXPECT_EQ(oldest("till-1", "manager", at(20)), second);

  ASSERT_TRUE(consume(first, "till-1", "manager", at(10)));
  EXPECT_EQ(oldest("till-1", "manager", at(10)), second);
  ASSERT_TRUE(consume(second, "till-1", "manager", at(10)));
  EXPECT_EQ(oldest("till-1", "manager", at(10)), std::nullopt);

  // Issued in the same millisecond: by token.
  const auto a = issue("till-2", "manager", at(11));
  const auto b = issue("till-2", "manager", at(11));
  // The tokens are random, so which one comes first is known only by comparing them.
  EXPECT_EQ(oldest("till-2", "manager", at(11)), std::min(a, b));
}

// The dropped table makes each call fail in SQL; the error must come back as a value that carries
// the database's own text.
TEST_F(HubApprovalsTest, DatabaseFailuresAreInternal) {
  db.execute_batch("DROP TABLE rest_hub_approval");
  const RestaurantError failed(ErrorCode::internal, "database error: no such table: rest_hub_approval");
  EXPECT_EQ(issue_hub_approval(db, "till-1", "manager", at(8)).error(), failed);
  EXPECT_EQ(consume_hub_approval(db, "t", "till-1", "manager", "void", at(8)).error(), failed);
  EXPECT_EQ(oldest_open_hub_approval(db, "till-1", "manager", at(8)).error(), failed);
}

}  // namespace
}  // namespace restaurant
