#include "pos-core/src/hub/client/hub_method.hpp"

#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "pos-core/tests/sync/push_till.hpp"

namespace pos::testing {
namespace {

class HubMethod : public ::testing::Test, public PushTill {
 protected:
  bool revoked() { return !db.query<std::string>("SELECT key FROM settings WHERE key = 'terminal_revoked'").empty(); }
};

// A paired till's own call to its hub keeps the removal mark as the sync
// does: set by the removal refusal, kept by other refusals and by a hub that
// does not answer, cleared by an answer.
TEST_F(HubMethod, EachAnswerKeepsOrChangesTheRemovalMark) {
  db.execute("UPDATE device_profile SET role = 'terminal'");
  const struct {
    std::optional<ErpError> refusal;
    std::optional<CoreErrorKind> error;
    bool online;
    bool revoked;
  } cases[] = {
      {ErpError{.kind = ErpErrorKind::auth,
                .message = "This till was removed from the branch master; pair it again",
                .status = 403,
                .exception_type = "TerminalRemovedError"},
       CoreErrorKind::permission, true, true},
      {ErpError::auth(403, "A waiter device may not call this"), CoreErrorKind::permission, true, true},
      {ErpError::timeout(), CoreErrorKind::offline, false, true},
      {std::nullopt, std::nullopt, true, false},
      {ErpError::not_found("Failed to get method"), CoreErrorKind::not_found, true, false},
  };
  const ErpClient link(erp);
  for (const auto& c : cases) {
    if (c.refusal) {
      erp->then_fail(*c.refusal);
    } else {
      erp->then_answer(R"({"events":[]})");
    }
    const LogCapture quiet;
    const auto answer = call_hub_method(app(), link, "hub.events", JsonValue::object());
    if (c.error) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().kind, *c.error);
    } else {
      EXPECT_TRUE(answer);
    }
    EXPECT_EQ(app().sync_status().is_server_online(), c.online);
    EXPECT_EQ(revoked(), c.revoked);
  }
}

// The master's refusals of the caller and of its right reach the till in the
// master's words, with no client text around them.
TEST_F(HubMethod, TheMastersRefusalsKeepItsWords) {
  db.execute("UPDATE device_profile SET role = 'terminal'");
  const ErpClient link(erp);
  const std::pair<ErpError, CoreError> cases[] = {
      {ErpError::auth(401, "Wrong PIN"), CoreError::auth("Wrong PIN")},
      {ErpError::auth(403, "mona may not approve this"), CoreError::permission("mona may not approve this")},
      {ErpError::frappe("Too many wrong PINs from this device, try again in 30 s", "ValidationError", 417),
       CoreError::validation("Too many wrong PINs from this device, try again in 30 s")},
  };
  for (const auto& [refusal, expected] : cases) {
    erp->then_fail(refusal);
    const LogCapture quiet;
    EXPECT_EQ(call_hub_method(app(), link, "tovira_restaurant.api.approve", JsonValue::object()),
              std::unexpected(expected));
  }
}

}  // namespace
}  // namespace pos::testing
