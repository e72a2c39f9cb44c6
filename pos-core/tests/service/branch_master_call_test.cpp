#include "pos-core/src/service/branch_master_call.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "pos-core/tests/sync/push_till.hpp"

namespace pos::testing {
namespace {

// Finds the master at another place, where `moved` answers.
class MovingFinder final : public BranchMasterFinder {
 public:
  explicit MovingFinder(std::shared_ptr<ScriptedErp> moved) : moved_(std::move(moved)) {}
  bool rediscover_branch_master(PosApp& app) override {
    app.set_erp_link(ErpClient(moved_));
    app.set_server_online(true);
    return true;
  }

 private:
  std::shared_ptr<ScriptedErp> moved_;
};

class MasterCall : public ::testing::Test, public PushTill {
 protected:
  void make_terminal() {
    db.execute("UPDATE device_profile SET role = 'terminal'");
    app().set_erp_link(ErpClient(erp));
  }
  std::optional<ErpResult<JsonValue>> call() {
    const LogCapture quiet;
    return call_branch_master(app(), "hub.credit_unsynced", JsonValue::object());
  }
};

TEST_F(MasterCall, EachAnswerKeepsOrChangesTheLinkState) {
  make_terminal();
  // What the master answers; whether the call gives none, the answer, or
  // this error kind; the online flag and the revoked mark after it.
  const struct {
    std::optional<ErpError> refusal;
    std::optional<ErpErrorKind> error;
    bool none;
    bool online;
    bool revoked;
  } cases[] = {
      {std::nullopt, std::nullopt, false, true, false},
      {ErpError::auth(401, "Invalid API key or secret"), ErpErrorKind::auth, false, true, false},
      {ErpError::auth(403, "A waiter device may not call this"), ErpErrorKind::auth, false, true, false},
      {ErpError::not_found("Failed to get method"), ErpErrorKind::not_found, false, true, false},
      // The removal refusal is known by its type, not its words.
      {ErpError{.kind = ErpErrorKind::auth,
                .message = "This till was removed from the branch master; pair it again",
                .status = 403,
                .exception_type = "TerminalRemovedError"},
       ErpErrorKind::auth, false, true, true},
      // A 401 afterwards keeps the mark.
      {ErpError::auth(401, "Invalid API key or secret"), ErpErrorKind::auth, false, true, true},
      // An answer clears it: the master serves this till again.
      {std::nullopt, std::nullopt, false, true, false},
      {ErpError::timeout(), std::nullopt, true, false, false},
  };
  app().set_server_online(true);
  for (const auto& c : cases) {
    if (c.refusal) {
      erp->then_fail(*c.refusal);
    } else {
      erp->then_answer(R"({"unsynced":"0.000"})");
    }
    const auto answer = call();
    ASSERT_EQ(!answer.has_value(), c.none);
    if (answer && c.error) {
      ASSERT_FALSE(answer->has_value());
      EXPECT_EQ(answer->error().kind, *c.error);
    } else if (answer) {
      EXPECT_TRUE(answer->has_value());
    }
    EXPECT_EQ(app().sync_status().is_server_online(), c.online);
    EXPECT_EQ(db.query<std::string>("SELECT key FROM settings WHERE key = 'terminal_revoked'").size(),
              c.revoked ? 1u : 0u);
  }
  // Only answers count as contact.
  EXPECT_TRUE(app().sync_status().last_server_contact().has_value());
  EXPECT_EQ(erp->requests().size(), 8u);

  // Known to be away: none at once, nothing sent.
  EXPECT_FALSE(call().has_value());
  EXPECT_EQ(erp->requests().size(), 8u);
}

TEST_F(MasterCall, AMasterThatMovedIsCalledOnceMoreWhereItIsNow) {
  const auto moved = std::make_shared<ScriptedErp>();
  finder = std::make_shared<MovingFinder>(moved);
  make_terminal();
  erp->then_fail(ErpError::offline("no route"));
  moved->then_answer(R"({"unsynced":"12.500"})");
  const auto answer = call();
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ(write_json(**answer), R"({"unsynced":"12.500"})");
  EXPECT_EQ(moved->requests().size(), 1u);
  EXPECT_TRUE(app().sync_status().is_server_online());
}

TEST_F(MasterCall, NoLinkSendsNothing) {
  EXPECT_FALSE(call().has_value());
  EXPECT_TRUE(erp->requests().empty());
}

}  // namespace
}  // namespace pos::testing
