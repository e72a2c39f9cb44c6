/*
 * Tests what a till does when its branch master is away: it tracks reachability, pushes one
 * document on demand, works out whose order it is looking at and finds the master at a new
 * address. The first three run on a till fixture with a database and a scripted ERP. They change
 * rows directly, call the function and compare the whole result. State carries over from one step
 * to the next within a test, so the steps cannot be reordered freely. The address search works on
 * plain values and needs no fixture.
 */
#include "pos-core/src/hub/offline.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/tests/sync/push_till.hpp"

namespace pos::testing {
namespace {

class HubDown : public ::testing::Test, public PushTill {
 protected:
  void make_terminal() {
    db.execute("UPDATE device_profile SET role = 'terminal'");
    app().set_erp_link(ErpClient(erp));
  }
  // The document is fixed as "inv-1", so only the type varies. The log capture lives until the
  // push has returned.
  Result<PushNowOutcome> push_now(std::string_view type = "Sales Invoice") {
    const LogCapture quiet;
    return push_document_now(app(), type, "inv-1", nullptr);
  }
};

// All rows run against one app. The last repeats the first call but expects a contact, because the
// time noted by the third call survives going offline.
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
  // The step from the third call to the fourth is the change from online to offline that is
  // reported here.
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
  // The count is cumulative: this failed attempt is the one request, and the later checks still
  // expect 1.
  EXPECT_EQ(erp->requests().size(), 1u);
  EXPECT_NE(state("e1").substr(0, 4), "done");

  // Once the change went out, nothing is left and nothing is sent.
  db.execute("UPDATE sync_outbox SET state = 'done', lease_owner = NULL, lease_until = NULL");
  EXPECT_EQ(push_now(), PushNowOutcome{NothingLeft{}});
  EXPECT_EQ(erp->requests().size(), 1u);

  // A blocked change is named and nothing is sent.
  seed_event(db, {.event_id = "e2"});
  seed_event(db, {.event_id = "e3", .state = "blocked", .last_error_text = "Rate changed"});
  // e2 is queued as well and was seeded first, yet the blocked e3 decides the outcome.
  EXPECT_EQ(push_now(), (PushNowOutcome{BlockedChange{"e3", "Rate changed"}}));
  EXPECT_EQ(erp->requests().size(), 1u);
}

TEST_F(HubDown, TellsWhoseOrderItIs) {
  // Both rows match dev-9 when case is ignored. T1 was paired later and matches exactly but is
  // revoked, so the hub has to answer "Bar" from T2.
  db.execute(
      "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, revoked, paired_at, "
      "updated_at) VALUES ('T1', 'Old bar', 's', 'h', 'dev-9', 1, '2026-03-07T09:00:00.000Z', ''), "
      "('T2', 'Bar', 's', 'h', 'DEV-9', 0, '2026-03-01T09:00:00.000Z', '')");
  const std::string upper = " " + device_id + " ";
  std::string shouted = upper;
  // With spaces around it and in capitals, the till's own id must still count as this device.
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

TEST(HubDownDiscovery, FindsThePairedMasterAtANewAddress) {
  const std::string fingerprint(64, 'A');
  const std::vector<FoundMaster> found = {
      {"Short", "192.168.1.40:8456", std::string(63, 'A')}, {"Other", "192.168.1.41:8456", std::string(64, 'B')},
      {"Same place", "192.168.1.20:8456", fingerprint},     {"Bad address", "not an address", fingerprint},
      {"Moved", "192.168.1.30:8456", std::string(64, 'a')}, {"Later", "192.168.1.31:8456", fingerprint},
  };
  // Short, Other, Same place and Bad address are passed over for a 63-character fingerprint, a
  // different one, the known address and an unusable address. Moved matches although its
  // fingerprint is in lower case, and wins over Later by coming first.
  const auto moved = find_moved_master(found, fingerprint, "192.168.1.20:8456");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->address, "192.168.1.30:8456");
  // The first four entries are just the unusable ones, so nothing is found.
  EXPECT_FALSE(find_moved_master(std::span(found).first(4), fingerprint, "192.168.1.20:8456"));
}

}  // namespace
}  // namespace pos::testing
