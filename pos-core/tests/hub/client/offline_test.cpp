#include "pos-core/src/hub/client/offline.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/erp/transfer_stop.hpp"
#include "pos-core/tests/sync/push_till.hpp"

namespace pos::testing {
namespace {

class HubDown : public ::testing::Test, public PushTill {
 protected:
  void make_terminal() {
    db.execute("UPDATE device_profile SET role = 'terminal'");
    app().set_erp_link(ErpClient(erp));
  }
  Result<PushNowOutcome> push_now(std::string_view type = "Sales Invoice") {
    const LogCapture quiet;
    return push_document_now(app(), type, "inv-1");
  }
};

TEST_F(HubDown, EachCallSetsTheOnlineFlagAndOnlyAnAnswerIsAContact) {
  const struct {
    HubCallResult call;
    bool online;
    bool contact;
  } calls[] = {
      {{.answered = false, .succeeded = false}, false, false},
      {{.answered = true, .succeeded = false}, true, false},
      {{.answered = true, .succeeded = true}, true, true},
      {{.answered = false, .succeeded = false}, false, true},
  };
  for (const auto& c : calls) {
    note_hub_reachability(app(), c.call);
    EXPECT_EQ(app().sync_status().is_server_online(), c.online);
    EXPECT_EQ(app().sync_status().last_server_contact().has_value(), c.contact);
  }
  EXPECT_TRUE(app().sync_status().take_went_offline());
}

TEST_F(HubDown, PushesOneDocumentNowOrSaysWhyNot) {
  seed_event(db, {.event_id = "e1", .next_attempt_at = "2026-03-07T10:00:00.000Z"});
  auto refused = push_now();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "This till is not paired with a branch master");
  make_terminal();
  refused = push_now("Stock Entry");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Unknown document type \"Stock Entry\"");

  // The master away: the event is made due, sent, and stays queued.
  erp->then_fail(ErpError::offline("no route"));
  EXPECT_EQ(push_now(), PushNowOutcome{MasterUnreachable{1}});
  EXPECT_EQ(erp->requests().size(), 1u);
  EXPECT_NE(state("e1").substr(0, 4), "done");

  // Once the change went out, nothing is left and nothing is sent.
  db.execute("UPDATE sync_outbox SET state = 'done', lease_owner = NULL, lease_until = NULL");
  EXPECT_EQ(push_now(), PushNowOutcome{NothingLeft{}})
      << state("e1")
      << std::get<0>(
             *db.query_row<std::string>("SELECT COALESCE(last_error_text,'') FROM sync_outbox WHERE event_id='e1'"));
  EXPECT_EQ(erp->requests().size(), 1u);

  // A blocked change is named and nothing is sent.
  seed_event(db, {.event_id = "e2"});
  seed_event(db, {.event_id = "e3", .state = "blocked", .last_error_text = "Rate changed"});
  EXPECT_EQ(push_now(), (PushNowOutcome{BlockedChange{"e3", "Rate changed"}}));
  EXPECT_EQ(erp->requests().size(), 1u);
}

TEST_F(HubDown, TellsWhoseOrderItIs) {
  db.execute(
      "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, revoked, paired_at, "
      "updated_at) VALUES ('T1', 'Old bar', 's', 'h', 'dev-9', 1, '2026-03-07T09:00:00.000Z', ''), "
      "('T2', 'Bar', 's', 'h', 'DEV-9', 0, '2026-03-01T09:00:00.000Z', '')");
  const std::string upper = " " + device_id + " ";
  std::string shouted = upper;
  for (char& c : shouted) c = ascii_upper(c);
  const struct {
    std::string role;
    std::optional<std::string> owner;
    OrderOwner expected;
  } cases[] = {
      {"standalone", std::nullopt, {}},
      {"standalone", "  ", {}},
      {"standalone", shouted, {.kind = OrderOwner::Kind::this_device, .device_id = {}, .name = {}}},
      {"standalone", "dev-9", {.kind = OrderOwner::Kind::other_device, .device_id = "dev-9", .name = std::nullopt}},
      {"terminal", " dev-9 ", {.kind = OrderOwner::Kind::other_device, .device_id = "dev-9", .name = std::nullopt}},
      {"hub", "dev-9", {.kind = OrderOwner::Kind::other_device, .device_id = "dev-9", .name = std::string("Bar")}},
      {"hub", "dev-7", {.kind = OrderOwner::Kind::other_device, .device_id = "dev-7", .name = std::nullopt}},
  };
  for (const auto& c : cases) {
    db.execute("UPDATE device_profile SET role = ?1", c.role);
    EXPECT_EQ(run_offline_db_task(app(), c.owner), c.expected) << c.role << " " << c.owner.value_or("-");
  }
}

// Finds the master at another place once asked: the link moves to `moved`
// and, as a move does, the events waiting for a retry are due at once.
class MovingFinder final : public BranchMasterFinder {
 public:
  explicit MovingFinder(std::shared_ptr<ScriptedErp> moved) : moved_(std::move(moved)) {}
  bool rediscover_branch_master(PosApp& app) override {
    ++looks;
    const std::string now = format_utc_millis(app.clock().now());
    (void)app.db_task([&](Connection& connection) -> Result<void> {
      connection.execute("UPDATE sync_outbox SET next_attempt_at = ?1 WHERE state = 'retry'", now);
      return {};
    });
    app.set_erp_link(ErpClient(moved_));
    app.set_server_online(true);
    return true;
  }
  int looks = 0;

 private:
  std::shared_ptr<ScriptedErp> moved_;
};

TEST_F(HubDown, HoldsBackTakesADeadTillsLeaseAndFollowsAMovedMaster) {
  const auto moved = std::make_shared<ScriptedErp>();
  const auto moving = std::make_shared<MovingFinder>(moved);
  finder = moving;
  make_terminal();
  seed_event(db, {.event_id = "e1"});
  const auto sent_to = [](const ScriptedErp& office) {
    std::string ids;
    for (const auto& request : office.requests()) {
      for (const JsonValue& event : request.params.find("events")->items()) ids += event.find("event_id")->as_string();
    }
    return ids;
  };

  // Asked to hold back for a minute: nothing goes out.
  app().sync_status().set_backoff_until(clock->now() + std::chrono::minutes(1));
  EXPECT_EQ(push_now(), PushNowOutcome{StillQueued{1}});
  EXPECT_TRUE(erp->requests().empty());
  app().sync_status().clear_backoff_deadline();

  // A till killed in the middle of its push left the sync lease and the
  // event's lease behind; both ran out, so this push takes them back and
  // sends the event. (The test has no invoice row for the answer, so the
  // event ends blocked on that.)
  const std::string past = format_utc_millis(clock->now() - std::chrono::minutes(3));
  db.execute("UPDATE sync_lease SET owner = 'till-dead', lease_until = ?1 WHERE id = 1", past);
  db.execute("UPDATE sync_outbox SET state = 'leased', lease_owner = 'till-dead', lease_until = ?1", past);
  EXPECT_TRUE(std::holds_alternative<BlockedChange>(*push_now()));
  EXPECT_EQ(sent_to(*erp), "e1");
  EXPECT_EQ(std::get<0>(*db.query_row<std::optional<std::string>>("SELECT owner FROM sync_lease")), std::nullopt);

  // The master stopped answering where it was; found elsewhere, the push
  // goes there.
  seed_event(db, {.event_id = "e2", .local_id = "inv-2"});
  erp->then_fail(ErpError::offline("no route"));
  {
    const LogCapture quiet;
    EXPECT_TRUE(std::holds_alternative<BlockedChange>(*push_document_now(app(), "Sales Invoice", "inv-2")));
  }
  EXPECT_EQ(sent_to(*erp), "e1e2");
  EXPECT_EQ(sent_to(*moved), "e2");
  EXPECT_EQ(moving->looks, 1);
}

// The leaving cuts a push to a master already known to be away: it ends
// there, without looking for the master elsewhere.
TEST_F(HubDown, ACutPushLooksForNoMovedMaster) {
  const auto moved = std::make_shared<ScriptedErp>();
  const auto moving = std::make_shared<MovingFinder>(moved);
  finder = moving;
  make_terminal();
  seed_event(db, {.event_id = "e1"});
  app().set_server_online(false);
  erp->then([&](const JsonValue&) -> ErpResult<JsonValue> {
    EXPECT_TRUE(app().transfer_cuts().cut());
    return std::unexpected(ErpError::offline(std::string(kTransferStopped)));
  });
  EXPECT_EQ(push_now(), PushNowOutcome{MasterUnreachable{1}});
  EXPECT_EQ(moving->looks, 0);
  EXPECT_TRUE(moved->requests().empty());
}

TEST(HubDownDiscovery, FindsThePairedMasterAtANewAddress) {
  const std::string fingerprint(64, 'A');
  const std::vector<FoundMaster> found = {
      {"Short", "192.168.1.40:8456", std::string(63, 'A')}, {"Other", "192.168.1.41:8456", std::string(64, 'B')},
      {"Same place", "192.168.1.20:8456", fingerprint},     {"Bad address", "not an address", fingerprint},
      {"Moved", "192.168.1.30:8456", std::string(64, 'a')}, {"Later", "192.168.1.31:8456", fingerprint},
  };
  const auto moved = find_moved_master(found, fingerprint, "192.168.1.20:8456");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->address, "192.168.1.30:8456");
  EXPECT_FALSE(find_moved_master(std::span(found).first(4), fingerprint, "192.168.1.20:8456"));
}

}  // namespace
}  // namespace pos::testing
