/*
 * Checks the JSON forms of QR request views and of the approval input and result, then the step
 * that turns a stored request into a view. The refusal tests start from one full view text and
 * remove or replace members, comparing the exact message. The view tests pair a stored request
 * with a clock time and an expiry window in minutes, and check the status, the local decision and
 * the defaults filled in for lines and modifiers.
 */
#include "restaurant-core/src/qr/qr_views.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::failure_message;
using pos::testing::json;

// Members stand in the order the writer gives them, since the round trip compares text. The lines
// member is at index 9, which line_without_modifiers relies on.
constexpr const char* kView =
    R"({"name":"QR-1","kind":"order","status":"pending","requestNo":4,"table":"T2","tableLabel":null,)"
    R"("guestName":null,"guestPhone":null,"language":"ar","lines":[{"lineNo":1,"itemCode":"TEA","itemName":"Tea",)"
    R"("itemNameAr":null,"qty":"2","uom":null,"rate":"1.5","amount":"3","modifiers":[{"group":"Size",)"
    R"("option":"L","name":null,"priceDelta":"0.5","itemCode":null,"qty":"1"}],"notes":null}],"subtotal":"3",)"
    R"("total":"3","receivedAt":"2026-12-01T10:00:00.000Z","decidedBy":null,"rejectReason":null,)"
    R"("orderLocalId":null,"pendingSync":false})";

// Positional form of a view, cut or padded to the given count. The base text holds 17 values:
// asking for 18 adds one null, and asking for 16 drops the closing false, which is pendingSync.
std::string array_of(std::size_t values) {
  std::string text = R"(["QR-1","order","pending",4,null,null,null,null,null,[],"3","3","2026-12-01T10:00:00.000Z",)"
                     R"(null,null,null,false)";
  for (std::size_t i = 17; i < values; ++i) text += ",null";
  text += "]";
  if (values < 17) {
    // Drop values from the end.
    auto parsed = json(text);
    parsed.items().resize(values);
    return pos::write_json(parsed);
  }
  return text;
}

TEST(QrViews, ReadAndWriteTheirJsonForms) {
  const auto view = read_qr_request_view(json(kView));
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(pos::write_json(qr_request_view_json(*view)), kView);
  EXPECT_EQ(read_qr_request_view(json(array_of(17))).value().received_at, "2026-12-01T10:00:00.000Z");

  // Members may come in any order, a repeated one takes its last value and an unknown one is
  // ignored. Optional members such as table and language are simply left out here.
  const auto repeated = read_qr_request_view(json(R"({"status":"x","kind":"call","requestNo":1,"lines":[],)"
                                                  R"("subtotal":"0","total":"0","receivedAt":"t","pendingSync":true,)"
                                                  R"("name":"A","status":"done","name":"B","unknown":1})"));
  ASSERT_TRUE(repeated) << repeated.error().message;
  EXPECT_EQ(repeated->name, "B");
  EXPECT_EQ(repeated->status, "done");
}

TEST(QrViews, RefuseWhatTheirRulesRefuse) {
  const auto without = [](std::string_view key) {
    auto value = json(kView);
    value.remove(key);
    return value;
  };
  const auto with = [](std::string_view key, std::string_view member) {
    auto value = json(kView);
    value.set(key, json(member));
    return value;
  };
  const auto line_without_modifiers = [] {
    auto value = json(kView);
    value.members()[9].second.items()[0].remove("modifiers");
    return value;
  };
  // When several required members are absent, the first in field order is named: the object
  // holding just a status reports name. Amounts are read as text, so the number 3 is refused for
  // total.
  const struct {
    pos::JsonValue value;
    const char* message;
  } cases[] = {
      {json(array_of(16)), "invalid length 16, expected struct QrRequestView with 17 elements"},
      {json(array_of(18)), "invalid length 18, expected fewer elements in array"},
      {line_without_modifiers(), "missing field `modifiers`"},
      {json(R"({"status":"pending"})"), "missing field `name`"},
      {without("pendingSync"), "missing field `pendingSync`"},
      {with("requestNo", R"("4")"), R"(invalid type: string "4", expected i64)"},
      {with("requestNo", "4.5"), "invalid type: floating point `4.5`, expected i64"},
      {with("total", "3"), "invalid type: integer `3`, expected a string"},
      {with("pendingSync", R"("true")"), R"(invalid type: string "true", expected a boolean)"},
      {json("\"QR-1\""), R"(invalid type: string "QR-1", expected struct QrRequestView)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_message(read_qr_request_view(c.value)), c.message) << c.message;
  EXPECT_EQ(failure_message(read_qr_request_views(json("{}"))), "invalid type: map, expected a sequence");
  // For an optional field, null and an absent member read alike.
  EXPECT_EQ(read_qr_request_view(with("table", "null")).value().table, std::nullopt);
  EXPECT_EQ(read_qr_request_view(without("table")).value().table, std::nullopt);
}

TEST(QrViews, ReadTheApprovalInputAndResult) {
  const auto input = read_qr_approve_input(json(R"({"request":"QR-1","lines":[{"lineNo":1,"qty":"3"}],"covers":2})"));
  ASSERT_TRUE(input) << input.error().message;
  EXPECT_EQ(
      *input,
      (QrApproveInput{
          .request = "QR-1", .lines = std::vector<QrLineEdit>{{1, "3"}}, .target_order = std::nullopt, .covers = 2}));
  // A null edit list reads as no list, unlike printed below, which may be left out but not be
  // null.
  EXPECT_EQ(read_qr_approve_input(json(R"({"request":"QR-1","lines":null})")).value().lines, std::nullopt);

  const std::string order =
      R"({"name":"qr-QR-1","local_id":"qr-QR-1","status":"open","source":"qr","order_type":"dine_in"})";
  const auto result =
      read_qr_approve_result(json(std::string(R"({"request":)") + kView + R"(,"order":)" + order + "}"));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(result->printed.empty());
  EXPECT_EQ(result->fire_error, std::nullopt);
  EXPECT_EQ(result->order.local_id, "qr-QR-1");
  EXPECT_EQ(failure_message(read_qr_approve_result(
                json(std::string(R"({"request":)") + kView + R"(,"order":)" + order + R"(,"printed":null})"))),
            "invalid type: null, expected a sequence");
}

// The two middle modifiers, one with the option true and one a bare string, do not reach the view.
// The other two do, with the group 7 turned into text. The record itself has no status, as that is
// set beside it.
QrStoredRequest stored(std::string status, std::optional<std::string> local_status = std::nullopt) {
  QrStoredRequest out;
  out.record = read_qr_record(json(R"({"name":"QR-1","kind":"order","decided_by":"site","lines":[)"
                                   R"({"line_no":1,"item_code":"TEA","modifiers":[)"
                                   R"({"group":"Size","option":"Large","price_delta":1.5},)"
                                   R"({"group":"Milk","option":true},"plain",)"
                                   R"({"group":7,"option":"x","qty":"2","item_code":"OAT","name":"Oat"}]}]})"))
                   .value();
  out.status = std::move(status);
  out.local_status = std::move(local_status);
  out.first_seen = "2026-12-01T10:00:00.000Z";
  return out;
}

TEST(QrViews, BuildTheViewOfAStoredRequest) {
  // The same instant as first_seen in stored(), so each offset below is the age of the request.
  const pos::Instant seen = sys_days{2026y / 12 / 1} + 10h;
  // Pending up to the window itself, to the nanosecond.
  EXPECT_EQ(build_qr_request_view(stored("pending"), seen + 30min, 30).status, "pending");
  EXPECT_EQ(build_qr_request_view(stored("pending"), seen + 30min + 1ns, 30).status, "expired");
  // Neither a local decision nor a decided back office status turns into expired, even a day
  // later.
  EXPECT_EQ(build_qr_request_view(stored("pending", "approved"), seen + 24h, 30).status, "approved");
  EXPECT_EQ(build_qr_request_view(stored("rejected"), seen + 24h, 30).status, "rejected");
  // This many minutes no longer fits in 64 bits once converted to seconds, so the window must not
  // wrap round to a short or negative one.
  EXPECT_EQ(
      build_qr_request_view(stored("pending"), seen + 1000 * 24h, std::numeric_limits<std::int64_t>::max()).status,
      "pending");
  QrStoredRequest unreadable = stored("pending");
  // Without a readable first_seen there is no age to measure, and the request stays pending.
  unreadable.first_seen = "yesterday";
  EXPECT_EQ(build_qr_request_view(unreadable, seen + 1000h, 30).status, "pending");
  for (const std::optional<std::int64_t> setting :
       {std::optional<std::int64_t>(0), std::optional<std::int64_t>(-5), std::optional<std::int64_t>()}) {
    EXPECT_EQ(qr_expire_minutes(setting), 30);
  }
  EXPECT_EQ(qr_expire_minutes(45), 45);

  QrStoredRequest decided = stored("pending", "rejected");
  decided.decision = QrDecision{.status = "rejected",
                                .by = std::nullopt,
                                .at = "t",
                                .order_local_id = std::nullopt,
                                .line_ids = {},
                                .reason = "No fish"};
  // The decision names nobody, so decided_by falls back to the record's own value, while the
  // reason comes from the decision. pending_sync is true because the back office still says
  // pending after a local decision.
  const QrRequestView view = build_qr_request_view(decided, seen, 30);
  EXPECT_TRUE(view.pending_sync);
  EXPECT_EQ(view.decided_by, "site");
  EXPECT_EQ(view.reject_reason, "No fish");
  EXPECT_EQ(view.received_at, "2026-12-01T10:00:00.000Z");
  ASSERT_EQ(view.lines.size(), 1u);
  // The record gives no item name, so the item code is shown in its place.
  EXPECT_EQ(view.lines[0].item_name, "TEA");
  // Missing values get defaults: qty 1 for the first modifier and price_delta 0 for the second.
  // The number 1.5 becomes text.
  EXPECT_EQ(view.lines[0].modifiers,
            (std::vector<QrModifierView>{
                {.group = "Size",
                 .option = "Large",
                 .name = std::nullopt,
                 .price_delta = "1.5",
                 .item_code = std::nullopt,
                 .qty = "1"},
                {.group = "7", .option = "x", .name = "Oat", .price_delta = "0", .item_code = "OAT", .qty = "2"}}));
}

}  // namespace
}  // namespace restaurant
