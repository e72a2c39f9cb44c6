// The fake back office read through the real client over loopback HTTPS:
// each method's answer reads as the record the sync expects, each fault as
// the error kind the sync tells apart, and the key exchange leaves the new
// key the only one accepted.

#include "pos-core/tests/support/fake_back_office.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/erp/device_methods.hpp"
#include "pos-core/src/erp/pull_page.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/sales/fawtara_status.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kDevice = "DEV-0007";
const BackOfficeKey kUserKey{"k3y", "s3cret", "user"};

// Connects with the office's own CA file, which lets the client verify the loopback certificate.
// The key pair belongs to the returned client, so a test that changes keys needs a second client.
// An error is thrown because gtest's ASSERT macros cannot be used in a function that returns a
// value; gtest reports the exception as a failure of the running test.
ErpClient client_of(const FakeBackOffice& office, std::string_view key = kUserKey.key,
                    std::string_view secret = kUserKey.secret) {
  const ErpConnector connector(MethodPrefixes{}, TlsConfig{.ca_file = office.ca_file()},
                               ErpHttpOptions{.total_timeout = 10s, .connect_timeout = 5s});
  auto client = connector.connect(office.base_url(), key, secret);
  if (!client) throw std::runtime_error(client.error().message);
  return *client;
}

// The text must be valid JSON, since the parse result is dereferenced without a check. Arrays are
// read as well as objects, as for local_ids below.
JsonValue object_of(std::string_view text) { return *parse_json(text); }

// Folds the three outcomes into one string, so that a failed comparison prints the server's error:
// "error: ..." for a failed call, "none" when key_kind is absent or not a string, else the kind
// itself.
std::string key_kind_of(const ErpResult<JsonValue>& bootstrap) {
  if (!bootstrap) return "error: " + erp_error_text(bootstrap.error());
  const JsonValue* kind = bootstrap->find("key_kind");
  return kind != nullptr && kind->is_string() ? kind->as_string() : "none";
}

// Calls the method by name to get the bare JSON answer, in which key_kind_of looks for its member.
ErpResult<JsonValue> call_bootstrap(const ErpClient& client) {
  JsonValue params = JsonValue::object();
  params.set("device_id", kDevice);
  return client.call("device.get_bootstrap", params);
}

// Asks for one page. Without a cursor the member is still sent, holding a default JsonValue, which
// starts from the beginning. An answer that does not read as a page becomes a decode error, so
// callers handle a single error type.
ErpResult<PullPage> pull(const ErpClient& client, std::string_view entity, std::optional<std::string> cursor,
                         int limit) {
  JsonValue params = JsonValue::object();
  params.set("device_id", kDevice);
  params.set("entity", entity);
  params.set("cursor", cursor ? JsonValue(*cursor) : JsonValue());
  params.set("limit", limit);
  auto answer = client.call("sync.pull_changes", params);
  if (!answer) return std::unexpected(answer.error());
  auto page = read_pull_page(*answer);
  if (!page) return std::unexpected(ErpError::decode(page.error().text()));
  return std::move(*page);
}

TEST(FakeBackOffice, AnswersTheBootstrapCapabilitiesAndFawtaraAsTheirRecords) {
  const TempDir dir;
  FakeBackOffice office(dir.path());
  office.set_capabilities(Features{.sales = true, .fawtara = true, .verify_page = true}, "Asia/Amman");
  office.set_fawtara_status("inv-1", "Accepted", "FW-0001");
  const ErpClient client = client_of(office);

  // Any key is taken and no key kind named until the site has one.
  EXPECT_EQ(key_kind_of(call_bootstrap(client)), "none");
  // From here on the key must match; the client was already built with this same pair, so it goes
  // on working.
  office.set_key(kUserKey);
  const auto bootstrap = get_bootstrap(client, kDevice);
  ASSERT_TRUE(bootstrap) << erp_error_text(bootstrap.error());
  EXPECT_EQ(key_kind_of(call_bootstrap(client)), "user");

  const auto capabilities = get_sync_capabilities(client);
  ASSERT_TRUE(capabilities) << erp_error_text(capabilities.error());
  EXPECT_EQ(capabilities->user, kBackOfficeUser);
  EXPECT_EQ(capabilities->site_timezone, "Asia/Amman");
  EXPECT_EQ(capabilities->features, (Features{.sales = true, .fawtara = true, .verify_page = true}));

  JsonValue asked = JsonValue::object();
  asked.set("device_id", kDevice);
  asked.set("local_ids", object_of(R"(["inv-1","inv-2"])"));
  const auto statuses = client.call("fawtara.get_status", asked);
  ASSERT_TRUE(statuses) << erp_error_text(statuses.error());
  const auto records = read_fawtara_status_answer(*statuses);
  ASSERT_TRUE(records) << records.error().text();
  // inv-2 was asked for too, but no status was set for it at the office, so the answer leaves it
  // out instead of giving an empty record.
  EXPECT_EQ(*records, (std::vector<FawtaraStatusRecord>{{"inv-1", std::nullopt, "Accepted", "FW-0001"}}));

  // A site without the method answers as for any method it never had.
  office.remove_method("fawtara.get_status");
  const auto missing = client.call("fawtara.get_status", asked);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErpErrorKind::not_found);
  EXPECT_NE(missing.error().message.find("Failed to get method"), std::string::npos) << missing.error().message;

  // get_bootstrap and call_bootstrap ask the same method, hence three entries for it. The last
  // entry is the call to the removed method: a refused call is recorded too.
  EXPECT_EQ(office.asked(),
            (std::vector<std::string>{"device.get_bootstrap", "device.get_bootstrap", "device.get_bootstrap",
                                      "sync.get_sync_capabilities", "fawtara.get_status", "fawtara.get_status"}));
}

// One fault to play and what the client should make of it. The two retry_after fields are kept
// apart: one is what the office is told to send, the other what the error must carry, so 17 set
// reads back as 17 and none set as none.
struct FaultCase {
  BackOfficeFault fault;
  bool for_method;  // queued for the capabilities, else for whatever comes next
  std::optional<std::uint64_t> retry_after_set;
  ErpErrorKind kind;
  std::optional<std::uint64_t> retry_after_read;
};

// In each case the fault is followed by a call that succeeds, which shows the queue is empty again
// before the same office and client go on to the next case.
TEST(FakeBackOffice, FaultsReadAsTheKindsTheSyncTellsApart) {
  const FaultCase cases[] = {
      {BackOfficeFault::rekey_required, true, std::nullopt, ErpErrorKind::rekey_required, std::nullopt},
      {BackOfficeFault::rekey_required, false, std::nullopt, ErpErrorKind::rekey_required, std::nullopt},
      {BackOfficeFault::rate_limited, true, 17, ErpErrorKind::rate_limited, 17},
      {BackOfficeFault::rate_limited, false, std::nullopt, ErpErrorKind::rate_limited, std::nullopt},
      {BackOfficeFault::validation_error, true, std::nullopt, ErpErrorKind::frappe, std::nullopt},
      {BackOfficeFault::server_error, false, std::nullopt, ErpErrorKind::server, std::nullopt},
      {BackOfficeFault::hang_up_before, true, std::nullopt, ErpErrorKind::offline, std::nullopt},
  };
  const TempDir dir;
  FakeBackOffice office(dir.path());
  const ErpClient client = client_of(office);
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", back_office_fault_name(c.fault), c.for_method ? "for a method" : "next"));
    // Set in every case, also to none: otherwise the 17 of the first rate_limited case would still
    // be in force for the second, which expects no retry_after.
    office.set_retry_after(c.retry_after_set);
    if (c.for_method) {
      office.queue_fault("sync.get_sync_capabilities", c.fault);
      // Another method passes the fault by.
      EXPECT_TRUE(get_bootstrap(client, kDevice).has_value());
    } else {
      // Bound to no method, this fault hits whatever is called next, so no other call may come
      // between here and get_sync_capabilities.
      office.queue_fault(c.fault);
    }
    const auto failed = get_sync_capabilities(client);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, c.kind) << erp_error_text(failed.error());
    EXPECT_EQ(failed.error().retry_after, c.retry_after_read);
    // Played once.
    EXPECT_TRUE(get_sync_capabilities(client).has_value());
  }
  EXPECT_EQ(office.calls().back().fault, std::nullopt);
  // The last case made two final calls, the one that was hung up on and its successful repeat. The
  // hung-up call is in the record with its fault although the client got no answer.
  EXPECT_EQ(office.calls()[office.calls().size() - 2].fault, BackOfficeFault::hang_up_before);
}

// Codes count from I-1 on every call, so a second call names the same items again, as a later
// change to them would.
std::vector<JsonValue> items(int count) {
  std::vector<JsonValue> records;
  for (int n = 1; n <= count; ++n) records.push_back(object_of(fmt::format(R"({{"item_code":"I-{}"}})", n)));
  return records;
}

// Records come first, then tombstones marked with "-", each followed by a space. A page with I-4,
// I-5 and the deleted OLD-1 gives "I-4 I-5 -OLD-1 ", and an empty page gives "".
std::string codes(const PullPage& page) {
  std::string text;
  for (const JsonValue& record : page.records) text += record.find("item_code")->as_string() + " ";
  for (const std::string& name : page.tombstones) text += "-" + name + " ";
  return text;
}

// Five records and two tombstones make seven changes, so a limit of 3 gives pages of 3, 3 and 1.
// The second page holds the last records and the first tombstone, which shows that both count
// towards the same limit.
TEST(FakeBackOffice, PullPagesAnEntitysChangesByTheCursorItHandsOut) {
  const TempDir dir;
  FakeBackOffice office(dir.path());
  office.add_changes("item", items(5), {"OLD-1", "OLD-2"});
  const ErpClient client = client_of(office);

  struct Seen {
    std::string changes;
    bool has_more;
  };
  std::vector<Seen> seen;
  std::optional<std::string> cursor;
  // Three pages are expected; the bound of five ends the loop even if has_more never turned false,
  // and the size check below then fails.
  for (int page = 0; page < 5; ++page) {
    const auto read = pull(client, "item", cursor, 3);
    ASSERT_TRUE(read) << erp_error_text(read.error());
    EXPECT_EQ(read->entity, "item");
    ASSERT_TRUE(read->next_cursor.has_value());
    // The cursor has to move with each page that holds changes, or the loop would read the same
    // page again. On the first round it is compared with none.
    EXPECT_NE(read->next_cursor, cursor);
    seen.push_back({codes(*read), read->has_more});
    cursor = read->next_cursor;
    if (!read->has_more) break;
  }
  ASSERT_EQ(seen.size(), 3U);
  EXPECT_EQ(seen[0].changes, "I-1 I-2 I-3 ");
  EXPECT_EQ(seen[1].changes, "I-4 I-5 -OLD-1 ");
  EXPECT_EQ(seen[2].changes, "-OLD-2 ");
  EXPECT_TRUE(seen[0].has_more && seen[1].has_more && !seen[2].has_more);

  // At the end: an empty page with the same cursor, until the site changes more.
  const auto caught_up = pull(client, "item", cursor, 3);
  ASSERT_TRUE(caught_up);
  EXPECT_EQ(codes(*caught_up), "");
  EXPECT_EQ(caught_up->next_cursor, cursor);
  // I-1 changes again. The cursor kept from the end must give this one change and none of the
  // seven already read.
  office.add_changes("item", items(1));
  const auto changed = pull(client, "item", cursor, 3);
  ASSERT_TRUE(changed);
  EXPECT_EQ(codes(*changed), "I-1 ");
  EXPECT_FALSE(changed->has_more);

  // An entity the site lacks, and a cursor it never handed out for this
  // entity, are refused as a validation error, which the pull reads as an
  // entity not offered.
  office.add_changes("uom", {});
  // uom was just added without changes, so the office knows it and the refusal comes from the
  // cursor, which was handed out for item. batch was never added and is refused even without a
  // cursor.
  for (const auto& [entity, sent] : {std::pair{"batch", std::optional<std::string>()}, std::pair{"uom", cursor}}) {
    SCOPED_TRACE(entity);
    const auto refused = pull(client, entity, sent, 3);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErpErrorKind::frappe);
    EXPECT_EQ(refused.error().exception_type, "ValidationError");
  }
  EXPECT_NE(pull(client, "batch", std::nullopt, 3).error().message.find("Unknown entity"), std::string::npos);
}

// The old client keeps the pair it was built with, so after the exchange it stands for a till that
// missed the new key, while a client built from the answer must be let in.
TEST(FakeBackOffice, KeyExchangeLeavesTheNewKeyTheOnlyOneAccepted) {
  const TempDir dir;
  FakeBackOffice office(dir.path());
  office.set_key(kUserKey);
  const ErpClient old_client = client_of(office);

  // The key is right and the secret wrong, so this shows that both halves are compared.
  const auto stranger = get_bootstrap(client_of(office, "k3y", "guess"), kDevice);
  ASSERT_FALSE(stranger);
  EXPECT_EQ(stranger.error().kind, ErpErrorKind::auth);
  EXPECT_EQ(stranger.error().status, 401);

  const auto exchanged = exchange_device_key(old_client, kDevice);
  ASSERT_TRUE(exchanged) << erp_error_text(exchanged.error());
  EXPECT_EQ(exchanged->key_kind, "device");
  EXPECT_EQ(exchanged->user, kBackOfficeUser);
  EXPECT_NE(exchanged->api_key, kUserKey.key);
  ASSERT_TRUE(office.key().has_value());
  // The office must now hold the very pair it gave out, in the form "token key:secret" that the
  // Authorization header uses.
  EXPECT_EQ(office.key()->authorization(), fmt::format("token {}:{}", exchanged->api_key, exchanged->api_secret));

  const auto refused = get_bootstrap(old_client, kDevice);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErpErrorKind::auth);
  const ErpClient new_client = client_of(office, exchanged->api_key, exchanged->api_secret);
  EXPECT_EQ(key_kind_of(call_bootstrap(new_client)), "device");
  EXPECT_TRUE(get_sync_capabilities(new_client).has_value());

  // Looks at the request as the server received it, to be sure that the calls that passed really
  // carried the new pair.
  const auto requests = office.server().requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().header("Authorization"), office.key()->authorization());
}

}  // namespace
}  // namespace pos::testing
