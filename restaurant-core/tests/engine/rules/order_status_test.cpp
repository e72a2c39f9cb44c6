/*
 * Checks the rules that move an order between statuses, change its header fields, and decide
 * whether a waiter, a platform or a delivery contact is acceptable. Most tests build an OrderState
 * in memory, apply one op to it with the fixture's context, and compare the state, the notices or
 * the error. The database serves the cashier lookups, and the environment supplies the clock, the
 * provider list and the cashier names. The rules change the state they are given, so a test that
 * needs the starting values copies them first.
 */
#include "restaurant-core/src/engine/rules/order_status.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using Text = std::optional<std::string>;

const pos::Instant kNow = sys_days{2026y / 12 / 26} + 10h;
constexpr const char* kNowText = "2026-12-26T10:00:00Z";  // as the engine writes it
// Half an hour before kNow and written with milliseconds, a form that differs from kNowText, so a
// billing time that was kept is easy to tell from a new one.
constexpr const char* kEarlier = "2026-12-26T09:30:00.000Z";
// This is 10:10 UTC, ten minutes after kNow. It is expected back with its offset unchanged, which
// shows that the given time is stored and the clock is not used.
constexpr const char* kBillAt = "2026-12-26T15:40:00+05:30";

HeaderField text_field(HeaderKind kind, Text value) { return {kind, std::move(value), std::nullopt}; }
// An empty number stands for covers sent as none, which the header rule treats differently from a
// text sent as none.
HeaderField covers_field(std::optional<std::int64_t> covers) { return {HeaderKind::covers, std::nullopt, covers}; }

class OrderStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.now = kNow;
    // The first parameter is bound to both user and full_name. One cashier is enabled and one is
    // disabled; guest@outlet has no record on purpose, because an unknown user is judged
    // differently from a disabled one.
    const auto cashier = [&](const char* user, int enabled) {
      db_.execute(
          "INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES (?1, ?1, ?2, '[]', 'x')", user,
          enabled);
    };
    cashier("amal@outlet", 1);
    cashier("omar@outlet", 0);
  }

  // A dine_in order gets table T1, since header changes to a dine_in order without a table are
  // refused. The order is not saved; the rules work on the object itself.
  static OrderState order(std::string status, std::string order_type = "dine_in") {
    OrderState state;
    state.local_id = "o1";
    state.status = std::move(status);
    state.order_type = std::move(order_type);
    state.source = "pos";
    state.covers = 2;
    if (state.order_type == "dine_in") state.table = "T1";
    return state;
  }

  pos::testing::TempDir dir_;
  pos::Connection db_ = testing::open_restaurant_database(dir_ / "tovira-restaurant.db", kNow);
  // The provider list is left unset here, which means that no platform name is refused until a
  // test fills it.
  OutletEnv env_;
  RuleContext ctx_{db_, env_};
  Notices notices_;
};

// The check and the reopening are separate steps. The check lets draft, open and billed orders
// through, and reopen_billed_order then turns billed into open. Called on another status it
// changes nothing and adds no notice, so it does not replace the check.
TEST_F(OrderStatus, ChangeableCheckAndBillReopeningByStatus) {
  struct Case {
    const char* status;
    Text error;
    const char* reopened;  // status after reopen_billed_order
  };
  const Case cases[] = {
      {"draft", std::nullopt, "draft"},
      {"open", std::nullopt, "open"},
      {"billed", std::nullopt, "open"},
      {"paid", "Conflict: order o1 is paid; share items on a new order", "paid"},
      {"closed", "Conflict: order o1 is closed; it cannot be changed", "closed"},
      {"void", "Conflict: order o1 is void; it cannot be changed", "void"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    OrderState state = order(c.status);
    // The action text appears in the refusal of a paid order; for closed and void orders the
    // message is fixed.
    const auto checked = check_order_changeable(state, "share items");
    // Success is turned into an empty text, so one comparison covers both outcomes.
    EXPECT_EQ(checked ? Text() : checked.error().message, c.error);
    if (!checked) {
      EXPECT_EQ(checked.error().kind, EngineErrorKind::conflict);
    }

    Notices notices;
    reopen_billed_order(state, notices);
    EXPECT_EQ(state.status, c.reopened);
    // The notice belongs to the change from billed to open. The string_view compares the status by
    // content and not by pointer.
    EXPECT_EQ(notices, std::string_view(c.status) == "billed"
                           ? Notices{"Bill reopened: the order changed after the bill was printed"}
                           : Notices{});
  }
}

TEST_F(OrderStatus, ConfirmBillAndReopenFromEveryStatus) {
  // bill passes a time with the op, while bill_now leaves it out and so takes the time from the
  // clock.
  enum class Op { confirm, bill, bill_now, reopen };
  struct Case {
    Op op;
    const char* from;
    const char* to;  // unused when the op fails
    Text billed_at;  // after the op; every order starts billed at kEarlier
    Text error;
    Notices notices;
  };
  const Text kept = kEarlier;
  // Confirming moves a draft to open and leaves open, billed and paid orders as they are. Billing
  // a billed order again replaces its time, but billing a paid or closed one leaves status and
  // time alone and adds a notice. Reopening accepts open and billed orders and keeps the old
  // billed_at, so that field does not tell whether an order is billed now.
  const Case cases[] = {
      {Op::confirm, "draft", "open", kept, {}, {}},
      {Op::confirm, "open", "open", kept, {}, {}},
      {Op::confirm, "billed", "billed", kept, {}, {}},
      {Op::confirm, "paid", "paid", kept, {}, {}},
      {Op::confirm, "closed", "", kept, "Conflict: order o1 is closed; it cannot be confirmed", {}},
      {Op::confirm, "void", "", kept, "Conflict: order o1 is void; it cannot be confirmed", {}},
      {Op::bill, "draft", "", kept, "Conflict: order o1 waits for confirmation; confirm it before billing", {}},
      {Op::bill, "open", "billed", kBillAt, {}, {}},
      {Op::bill, "billed", "billed", kBillAt, {}, {}},
      {Op::bill_now, "billed", "billed", kNowText, {}, {}},
      {Op::bill, "paid", "paid", kept, {}, {"Bill printed again for a paid order"}},
      {Op::bill, "closed", "closed", kept, {}, {"Bill printed again for a paid order"}},
      {Op::bill, "void", "", kept, "Conflict: order o1 is void", {}},
      {Op::reopen, "draft", "", kept, "Conflict: order o1 is draft; only a billed order can be reopened", {}},
      {Op::reopen, "open", "open", kept, {}, {}},
      {Op::reopen, "billed", "open", kept, {}, {}},
      {Op::reopen, "paid", "", kept, "Conflict: order o1 is paid; only a billed order can be reopened", {}},
      {Op::reopen, "closed", "", kept, "Conflict: order o1 is closed; only a billed order can be reopened", {}},
      {Op::reopen, "void", "", kept, "Conflict: order o1 is void; only a billed order can be reopened", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.op) << " from " << c.from);
    OrderState state = order(c.from);
    state.billed_at = kEarlier;
    Notices notices;
    EngineResult<void> done;
    switch (c.op) {
      case Op::confirm: done = apply_confirm_op(state, ctx_, notices); break;
      case Op::bill: done = apply_bill_op(state, BillOp{kBillAt}, ctx_, notices); break;
      case Op::bill_now: done = apply_bill_op(state, BillOp{}, ctx_, notices); break;
      case Op::reopen: done = apply_reopen_op(state, ctx_, notices); break;
    }
    if (c.error) {
      ASSERT_FALSE(done);
      // Kind and message are compared together, so the right words under another error kind would
      // still fail.
      EXPECT_EQ(done.error(), EngineError(EngineErrorKind::conflict, *c.error));
      continue;
    }
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(state.status, c.to);
    EXPECT_EQ(state.billed_at, c.billed_at);
    EXPECT_EQ(notices, c.notices);
  }
}

// The order starts as billed and is expected to stay billed with no notice, so a header change
// does not reopen the bill the way a change to the items would.
TEST_F(OrderStatus, HeaderSetsAndClearsFieldsInTheOrderGiven) {
  struct Case {
    const char* name;
    std::vector<HeaderField> fields;
    std::function<void(OrderState&)> expect;  // from the starting order
  };
  // A text sent as none clears its field, but covers sent as none keep the starting value of 2.
  // The order type is a plain string, so none leaves it empty. Fields are applied one after
  // another: with notes "a" followed by notes none, the notes end up cleared. Sending table T1
  // again is accepted because the order is already there.
  const std::vector<Case> cases = {
      {"texts set and cleared",
       {text_field(HeaderKind::order_number, "A-7"), text_field(HeaderKind::customer, std::nullopt),
        text_field(HeaderKind::waiter, "amal@outlet"), text_field(HeaderKind::notes, "window")},
       [](OrderState& s) {
         s.order_number = "A-7";
         s.customer.reset();
         s.waiter = "amal@outlet";
         s.notes = "window";
       }},
      {"covers none keeps covers", {covers_field(std::nullopt)}, [](OrderState&) {}},
      {"covers set", {covers_field(5)}, [](OrderState& s) { s.covers = 5; }},
      {"the same table is no move", {text_field(HeaderKind::table, "T1")}, [](OrderState&) {}},
      {"order type none is empty",
       {text_field(HeaderKind::order_type, std::nullopt)},
       [](OrderState& s) { s.order_type = ""; }},
      {"waiter without cashier record",
       {text_field(HeaderKind::waiter, "guest@outlet")},
       [](OrderState& s) { s.waiter = "guest@outlet"; }},
      {"waiter cleared", {text_field(HeaderKind::waiter, std::nullopt)}, [](OrderState& s) { s.waiter.reset(); }},
      {"a later field wins",
       {text_field(HeaderKind::notes, "a"), text_field(HeaderKind::notes, std::nullopt)},
       [](OrderState& s) { s.notes.reset(); }},
      {"platform without provider list",
       {text_field(HeaderKind::source_platform, "Anything")},
       [](OrderState& s) { s.source_platform = "Anything"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrderState state = order("billed");
    state.customer = "CUST-1";
    // This waiter is disabled, yet the cases that do not send a waiter pass. The user is checked
    // when the field is set, not each time the header changes.
    state.waiter = "omar@outlet";
    state.notes = "old";
    // The copy is taken before the op runs, and the case then applies its changes to it, so an
    // unexpected change in another field fails the comparison.
    OrderState expected = state;
    c.expect(expected);
    const auto done = apply_header_op(state, HeaderOp{c.fields}, ctx_, notices_);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(state, expected);
  }
  // The notice list is shared by the cases, so a single check after the loop covers them all.
  EXPECT_TRUE(notices_.empty());
}

TEST_F(OrderStatus, HeaderRefusals) {
  // Zoom is listed but switched off and Other is not listed; both are refused with the same
  // message.
  env_.provider_enabled = std::map<std::string, bool>{{"Foodie", true}, {"Zoom", false}};
  struct Case {
    const char* name;
    const char* status;
    const char* order_type;
    std::vector<HeaderField> fields;
    const char* error;
    // Just the paid order is a conflict with the order's state. The other refusals concern the
    // values sent, so they keep this default.
    EngineErrorKind kind = EngineErrorKind::validation;
  };
  // A header change cannot move an order. Giving a table to a takeaway that has none is refused
  // just like changing T1 to T2, and clearing the table of a dine_in order gets its own message.
  // Changing the type is checked against what the order already holds, so turning a takeaway into
  // dine_in fails for want of a table.
  const Case cases[] = {
      {"paid order",
       "paid",
       "dine_in",
       {text_field(HeaderKind::notes, "x")},
       "Conflict: order o1 is paid; change the details on a new order",
       EngineErrorKind::conflict},
      {"disabled waiter",
       "open",
       "dine_in",
       {text_field(HeaderKind::waiter, "omar@outlet")},
       "waiter omar@outlet is not an enabled user"},
      {"dine_in table cleared",
       "open",
       "dine_in",
       {text_field(HeaderKind::table, std::nullopt)},
       "a dine_in order needs a table"},
      {"to dine_in without table",
       "open",
       "takeaway",
       {text_field(HeaderKind::order_type, "dine_in")},
       "a dine_in order needs a table"},
      {"table changed",
       "open",
       "dine_in",
       {text_field(HeaderKind::table, "T2")},
       "use the transfer operation to move the order to another table"},
      {"table given to a takeaway",
       "open",
       "takeaway",
       {text_field(HeaderKind::table, "T2")},
       "use the transfer operation to move the order to another table"},
      {"disabled provider",
       "open",
       "takeaway",
       {text_field(HeaderKind::source_platform, "Zoom")},
       "unknown service provider Zoom"},
      {"provider not listed",
       "open",
       "takeaway",
       {text_field(HeaderKind::source_platform, "Other")},
       "unknown service provider Other"},
      {"to delivery without contact",
       "open",
       "takeaway",
       {text_field(HeaderKind::order_type, "delivery")},
       "a delivery order needs the customer's name and phone"},
      {"phone alone",
       "open",
       "delivery",
       {text_field(HeaderKind::customer_phone, "555")},
       "a delivery order needs the customer's name and phone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrderState state = order(c.status, c.order_type);
    // An empty name counts as no name, so the delivery cases fail even when a phone is sent.
    state.customer_name = "";
    const auto done = apply_header_op(state, HeaderOp{c.fields}, ctx_, notices_);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), EngineError(c.kind, c.error));
  }
}

// A delivery order that has no contact yet can still take a note, because the contact rule runs
// when one of its own fields is sent.
TEST_F(OrderStatus, HeaderDeliveryContactIsCheckedOnlyWhenAContactFieldChanges) {
  OrderState state = order("open", "delivery");
  ASSERT_TRUE(apply_header_op(state, HeaderOp{{text_field(HeaderKind::notes, "ring twice")}}, ctx_, notices_));

  // An order from a platform needs no contact of its own, so a phone without a name is accepted.
  state.source_platform = "Foodie";
  EXPECT_TRUE(apply_header_op(state, HeaderOp{{text_field(HeaderKind::customer_phone, "555")}}, ctx_, notices_));

  // A platform made of spaces counts as none, so the name is required again. The number differs
  // from the stored 555, so the field really changes.
  state.source_platform = "  ";
  EXPECT_FALSE(apply_header_op(state, HeaderOp{{text_field(HeaderKind::customer_phone, "556")}}, ctx_, notices_));

  // A customer record stands in for the name. The customer comes first in the op, and a check
  // straight after it would find no phone, so the contact is judged once both fields are in place.
  OrderState named = order("open", "delivery");
  EXPECT_TRUE(apply_header_op(
      named, HeaderOp{{text_field(HeaderKind::customer, "CUST-1"), text_field(HeaderKind::customer_phone, "555")}},
      ctx_, notices_));
}

// An external order id ties the order to its platform. Sending the same platform again passes
// because nothing changes.
TEST_F(OrderStatus, PlatformOrderKeepsItsPlatform) {
  OrderState state = order("open", "delivery");
  state.external_order_id = "X9";
  state.source_platform = "Foodie";
  const auto changed =
      apply_header_op(state, HeaderOp{{text_field(HeaderKind::source_platform, "Zoom")}}, ctx_, notices_);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message, "order o1 is Foodie order X9; its source_platform cannot change");
  EXPECT_TRUE(apply_header_op(state, HeaderOp{{text_field(HeaderKind::source_platform, "Foodie")}}, ctx_, notices_));

  // With the platform gone, naming one is a change too and is refused. The empty name is what
  // leaves two spaces in the message.
  state.source_platform.reset();
  const auto named =
      apply_header_op(state, HeaderOp{{text_field(HeaderKind::source_platform, "Foodie")}}, ctx_, notices_);
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().message, "order o1 is  order X9; its source_platform cannot change");
}

// A user is refused when a cashier record says disabled. A user without a record passes, which is
// why the differently cased name is accepted.
TEST_F(OrderStatus, EnabledUsers) {
  EXPECT_TRUE(is_enabled_user(db_, "amal@outlet"));
  EXPECT_FALSE(is_enabled_user(db_, "omar@outlet"));
  EXPECT_TRUE(is_enabled_user(db_, "guest@outlet"));
  EXPECT_TRUE(is_enabled_user(db_, "AMAL@outlet"));  // exact match only: unknown
  // Without the table no record can be found, so even the disabled cashier is accepted.
  db_.execute("DROP TABLE cashier");
  EXPECT_TRUE(is_enabled_user(db_, "omar@outlet"));
}

// The outlet's enabled cashiers answer for themselves; a user they do not
// list is still read, so a disabled one stays refused.
TEST_F(OrderStatus, EnabledUsersWithinARule) {
  // Amal is answered from this list. Omar is not on it, so his record in the table decides, and
  // the guest has neither and passes.
  env_.cashier_names = {{"amal@outlet", {}}};
  EXPECT_TRUE(is_enabled_user(ctx_, "amal@outlet"));
  EXPECT_FALSE(is_enabled_user(ctx_, "omar@outlet"));
  EXPECT_TRUE(is_enabled_user(ctx_, "guest@outlet"));
  // The waiter field goes through the same lookup, so the header rule refuses the user that the
  // direct call refused.
  OrderState state = order("open");
  const auto refused =
      apply_header_op(state, HeaderOp{{text_field(HeaderKind::waiter, "omar@outlet")}}, ctx_, notices_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "waiter omar@outlet is not an enabled user");
}

TEST_F(OrderStatus, ServiceProviders) {
  using Providers = std::optional<std::map<std::string, bool>>;
  struct Case {
    Providers providers;
    const char* name;
    bool accepted;
  };
  // No list and an empty list are opposites: without a list a name passes unchecked, while an
  // empty list refuses Foodie. Names are compared with their case, so "foodie" does not match
  // "Foodie".
  const Providers listed = std::map<std::string, bool>{{"Foodie", true}, {"Zoom", false}};
  const Case cases[] = {
      {std::nullopt, "Anything", true},
      {listed, "Foodie", true},
      {listed, "Zoom", false},
      {listed, "foodie", false},
      {std::map<std::string, bool>{}, "Foodie", false},
  };
  for (const Case& c : cases) {
    env_.provider_enabled = c.providers;
    EXPECT_EQ(service_provider_state(env_, c.name), c.accepted) << c.name;
  }
}

// The type must be exactly "delivery"; "Delivery" asks for no contact. A phone is needed together
// with a name or a customer, and empty strings count as missing.
TEST(DeliveryContact, NameOrCustomerAndPhoneUnlessFromAPlatform) {
  struct Case {
    const char* order_type;
    Text customer, name, phone, platform;
    bool missing;
  };
  // Blank text is judged in two ways. A name and phone of one space count as given, but a platform
  // of a space and a tab counts as none, so that last order still lacks its contact.
  const Case cases[] = {
      {"takeaway", {}, {}, {}, {}, false},          {"Delivery", {}, {}, {}, {}, false},
      {"delivery", {}, {}, {}, {}, true},           {"delivery", {}, "Amal", "555", {}, false},
      {"delivery", "CUST-1", "", "555", {}, false}, {"delivery", "", "", "555", {}, true},
      {"delivery", {}, "Amal", "", {}, true},       {"delivery", {}, " ", " ", {}, false},  // not trimmed
      {"delivery", {}, {}, {}, "Foodie", false},    {"delivery", {}, {}, {}, " \t", true},
  };
  for (const Case& c : cases) {
    const Text missing = delivery_contact_missing(c.order_type, c.customer, c.name, c.phone, c.platform);
    EXPECT_EQ(missing, c.missing ? Text("a delivery order needs the customer's name and phone") : Text())
        << c.order_type << " " << c.name.value_or("-") << " " << c.phone.value_or("-");
  }
}

}  // namespace
}  // namespace restaurant
