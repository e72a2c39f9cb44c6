// The copies of an order on the devices of a branch master H: a till T1 and
// a waiter phone T2 keep H's order in the very text H stores it in.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "restaurant-pos/tests/support/rig_live.hpp"

namespace tovira::testing {
namespace {

// Where two stored orders differ, member by member down to their texts, as
// "path: one | other".
void add_differences(const pos::JsonValue& one, const pos::JsonValue& other, const std::string& path,
                     std::vector<std::string>& out) {
  if (one.is_object() && other.is_object()) {
    for (const auto& [key, value] : one.members()) {
      add_differences(value, other.member_or_null(key), fmt::format("{}.{}", path, key), out);
    }
    for (const auto& [key, value] : other.members()) {
      if (one.find(key) == nullptr)
        out.push_back(fmt::format("{}.{}: missing | {}", path, key, pos::write_json(value)));
    }
    return;
  }
  if (one.is_array() && other.is_array() && one.items().size() == other.items().size()) {
    for (std::size_t i = 0; i < one.items().size(); ++i) {
      add_differences(one.items()[i], other.items()[i], fmt::format("{}[{}]", path, i), out);
    }
    return;
  }
  const std::string a = pos::write_json(one);
  const std::string b = pos::write_json(other);
  if (a != b) out.push_back(fmt::format("{}: {} | {}", path, a, b));
}

// Where `till`'s copy of the order differs from the hub's. The invoices that
// settled it are a till's own record, not in the hub's reply, so they are
// left out.
std::vector<std::string> stored_differences(const HeadlessTill& hub, const HeadlessTill& till,
                                            std::string_view local_id) {
  auto at_hub = pos::parse_json(order_state(hub, local_id));
  auto copy = pos::parse_json(order_state(till, local_id));
  if (!at_hub || !copy) return {"unreadable or missing"};
  for (pos::JsonValue* order : {&*at_hub, &*copy}) order->set("settled_invoices", nullptr);
  std::vector<std::string> out;
  add_differences(*at_hub, *copy, "", out);
  return out;
}

// Amounts typed in several forms, a modifier, a shared line and a bill paid
// on T1: T1 and T2 hold H's order field by field in H's text.
TEST(LiveRigCopies, TheTerminalsKeepTheHubsOrderInItsText) {
  RigOutlet outlet;
  // The outlet's walk-in customer takes the bill.
  std::string bootstrap = pos::testing::profile_text(R"("restaurant":{"enabled":true,"schema_version":14})");
  const std::string_view precision = R"("currency_precision":3)";
  bootstrap.insert(bootstrap.find(precision) + precision.size(), R"(,"customer":"Walk-in Customer")");
  outlet.office.set_bootstrap(bootstrap);
  HeadlessTill hub(outlet.till("hub"));
  enable_rig_hub(hub, outlet);
  write_while_stopped(hub, std::string(kTeaSql));
  sign_in_rig_manager(hub);
  HeadlessTill t1(outlet.till("t1"));
  join_live_hub(hub, t1, "Till 1", "restaurant_pos");
  HeadlessTill t2(outlet.till("t2"));
  join_live_hub(hub, t2, "Waiter 1", "waiter");
  const Outcome created =
      t1.call("order_create", R"({"payload":{"local_id":"o1","order_type":"takeaway","items":[)"
                              R"({"line_id":"l1","item_code":"TEA","qty":"2.50","rate":"5","modifiers":[)"
                              R"({"group":"Milk","option":"oat","price_delta":"0.500","qty":"1.0"}]},)"
                              R"({"line_id":"l2","item_code":"TEA","qty":"3","rate":"1.25"}]}})");
  ASSERT_FALSE(created.failed) << created.json;
  const Outcome split =
      t1.call("order_update", R"({"payload":{"local_id":"o1","ops":[{"op":"split","line_id":"l2","shares":2}]}})");
  ASSERT_FALSE(split.failed) << split.json;
  EXPECT_THAT(order_state(hub, "o1"), ::testing::HasSubstr(R"("qty":"2.5","uom":null,"rate":"5.000")"));

  const auto copies_match = [&] {
    for (const HeadlessTill* till : {&t1, &t2}) {
      if (!stored_differences(hub, *till, "o1").empty()) return false;
    }
    return true;
  };
  const auto shown = [&](const HeadlessTill& till) {
    return fmt::format("{}", fmt::join(stored_differences(hub, till, "o1"), "\n"));
  };
  EXPECT_TRUE(rig_eventually(copies_match)) << shown(t1) << "\n--\n" << shown(t2);

  // 2.5 x (5 + 0.5) + 3 x 1.25 = 17.5, the outlet's rounded total 18.
  const Outcome day = t1.call("open_day", R"({"openingFloat":"50","approval":null})");
  ASSERT_FALSE(day.failed) << day.json;
  const Outcome settled = t1.call(
      "settle_bill", R"({"input":{"request":{"orderLocalId":"o1","split":{"mode":"none"}},"partId":"all",)"
                     R"("payments":[{"modeOfPayment":"Cash","amount":"18.000"}],"tendered":null,"credit":null}})");
  ASSERT_FALSE(settled.failed) << settled.json;
  ASSERT_TRUE(rig_eventually([&] {
    (void)t1.call("sync_now");
    return hub.query("SELECT json_extract(state_json, '$.invoiced_total') FROM rest_order") == "18.000\n";
  })) << order_state(hub, "o1");
  // The phone's list asks H for every order it holds that is still in play.
  EXPECT_TRUE(rig_eventually([&] {
    (void)t2.call("list_orders", R"({"scope":"inactive"})");
    return copies_match();
  })) << shown(t1)
      << "\n--\n"
      << shown(t2);
}

}  // namespace
}  // namespace tovira::testing
