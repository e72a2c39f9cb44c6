/*
 * Creates customers and switches on their House Account at a test till, then reads the tables back
 * to judge the outcome. The fixture registers the till, caches an outlet profile with credit on
 * and seeds two customers. The approved paths follow one sequence: a validation call yields a
 * subject text, an approval for that text is granted in the running app, and the service call
 * spends it. A call that passes must leave a customer row, an outbox event and an audit record
 * that agree; one that fails must leave none of them. A last test covers loyalty arithmetic
 * without the fixture.
 */
#include "pos-core/src/service/customers.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/session_till.hpp"
#include "pos-core/tests/support/table_dump.hpp"

namespace pos {
namespace {

using Text = std::optional<std::string>;

// Spliced into the profile text. A switch-on needs both settings; OutletSwitchesGateTheSwitchOn
// takes away one at a time and expects a different refusal for each.
constexpr std::string_view kCredit =
    R"("credit":{"enabled":true,"new_customer_facility":true},"features":{"credit_terms":true})";

// A registered till selling in a currency of two decimals, with the House
// Account and credit terms on, a manager who may approve, and the customer
// "CUST-1" the back office knows; "Walk-in" is the profile's own customer.
class CustomersTest : public ::testing::Test {
 protected:
  // The saves are asserted because a test on a half-configured till would report a refusal that
  // has nothing to do with its subject. The link's user, erp.user, comes back later as the actor
  // of the customer_created audit row.
  void SetUp() override {
    Connection db = till.look();
    const Instant now = testing::at(8, 0);
    ASSERT_TRUE(save_server_link(db, "https://erp.example", "erp.user", "15", false, false, now));
    ASSERT_TRUE(save_registration(db, "T1", "Till 1", "Main Street POS", "T1", now));
    std::string text = testing::profile_text(kCredit);
    // The amounts below count on two decimals: 12.345 is refused and 250.5 is stored as 25050.
    // Neither would hold with three.
    replace(text, R"("currency_precision":3)", R"("currency_precision":2)");
    replace(text, R"("company":"Tovira Foods",)", R"("company":"Tovira Foods","customer":"Walk-in",)");
    ASSERT_TRUE(save_profile_cache(db, read_bootstrap_text(text).value(), parse_json(text).value(), now));
    till.add_cashier("maha", "Maha", true, std::nullopt, R"(["Tovira POS Manager"])");
    seed_customer("c-1", "CUST-1");
    seed_customer("c-walk", "Walk-in");
    till.open();
  }

  // Swaps the first occurrence. If `from` is missing, find gives npos and std::string::replace
  // throws std::out_of_range, so a change in the shared profile text stops the set-up instead of
  // running the tests on unedited settings.
  static void replace(std::string& text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
  }

  // Without erp_name the row is a customer the back office has not named yet, which the switch-on
  // refuses. The display name is built from local_id, so c-1 is called "Name c-1". The credit
  // columns are left out and start as NULL, which the undo check relies on.
  void seed_customer(std::string_view local_id, Text erp_name, bool disabled = false) {
    till.look().execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, disabled, sync_state, "
        "created_at, updated_at) VALUES (?1, ?2, 'Name ' || ?1, 'name ' || ?1, ?3, 'synced', 't0', 't0')",
        local_id, erp_name, disabled ? 1 : 0);
  }

  // An approval of the House Account for `subject`, granted now unless not.
  Approval approval(std::string subject, bool granted = true) {
    const Instant now = till.clock->now();
    Approval given{ApprovalAction::credit_facility, std::move(subject), "maha", format_utc_millis(now)};
    // With granted false the caller holds an approval with the right fields for which the app has
    // no grant.
    if (granted) till.app->granted_approvals().grant(given, now);
    return given;
  }

  // Builds a request whose approval fits it: the descriptor works out the subject from the same
  // key, limit and days that go into the request. The customer must be one that can be switched
  // on, because value() is taken without a check; refused customers are tested with a hand-made
  // approval instead.
  FacilityRequest switch_on(std::string key, Text limit = std::nullopt, std::optional<std::uint32_t> days = {}) {
    Connection db = till.look();
    const std::string subject = enable_facility_descriptor(db, key, limit, days).value();
    return {.customer_key = std::move(key), .credit_limit = limit, .credit_days = days, .approval = approval(subject)};
  }

  template <class T>
  T scalar(std::string_view sql) {
    return std::get<0>(*till.look().query_row<T>(sql));
  }
  // The argument is pasted after FROM, so callers may add a condition. With "customer WHERE
  // erp_name IS NULL" it counts the customers made by the test, since SetUp seeds both of its own
  // with a name.
  std::int64_t rows(std::string_view table) {
    return scalar<std::int64_t>(fmt::format("SELECT COUNT(*) FROM {}", table));
  }

  testing::SessionTill till;
};

NewCustomerInput named(std::string mobile = "0791234567") {
  return {.customer_name = "Rana Haddad", .mobile_no = std::move(mobile)};
}

// Shows how strict the text checks are. A mobile number may hold spaces, a plus, brackets and
// hyphens, but no letters or non-ASCII digits. An email needs something before the @ and a dot
// after it, so r@x.@ passes. A tax ID may hold hyphens and spaces, but not _ or /. U+2028 counts
// as a line break in a location.
TEST_F(CustomersTest, FieldsAndTermsAreCheckedBeforeAnythingIsStored) {
  const auto with = [](auto change) {
    NewCustomerInput input = named();
    change(input);
    return input;
  };
  const auto terms = [&](Text limit, std::optional<std::uint32_t> days = {}) {
    return with([&](NewCustomerInput& in) {
      in.credit_limit = limit;
      in.credit_days = days;
      in.credit_terms_requested = true;
    });
  };
  // At two decimals 12.300 drops its spare zero, travels as 12.30 and is stored as 1230, while
  // 12.345 would lose a digit and is refused. A limit of zero, written -0 or 0.000, travels as
  // 0.00 but leaves credit_limit_minor NULL. Credit days pass at 365 and fail at 366.
  struct Case {
    NewCustomerInput input;
    bool approved;
    const char* error;     // none: created
    Text stored_mobile{};  // what the row keeps
    Text payload_limit{};  // the limit the payload carries
    std::optional<std::int64_t> limit_minor{};
  } cases[] = {
      {named("12345"), false, "Mobile number is not valid"},
      {named(" +962 (6) 555-1234 "), false, nullptr, "+962 (6) 555-1234"},
      {named("07912a4567"), false, "Mobile number is not valid"},
      {named("\u0660\u0667\u0669\u0661\u0662\u0663\u0664\u0665\u0666\u0667"), false, "Mobile number is not valid"},
      {with([](auto& in) { in.customer_name = " \t "; }), false, "Customer name is required"},
      {with([](auto& in) { in.customer_name = std::string(141, 'a'); }), false,
       "Customer name is limited to 140 characters"},
      {with([](auto& in) { in.email_id = "@tovira.jo"; }), false, "Email address is not valid"},
      {with([](auto& in) { in.email_id = "rana@tovirajo"; }), false, "Email address is not valid"},
      {with([](auto& in) { in.email_id = "rana h@tovira.jo"; }), false, "Email address is not valid"},
      {with([](auto& in) { in.email_id = "r@x.@"; }), false, nullptr, "0791234567"},
      {with([](auto& in) { in.tax_id = "JO-12 34 ab"; }), false, nullptr, "0791234567"},
      {with([](auto& in) { in.tax_id = "JO_1234"; }), false, "Tax ID may only contain letters and digits"},
      {with([](auto& in) { in.tax_id = "JO/1234"; }), false, "Tax ID may only contain letters and digits"},
      {with([](auto& in) { in.location = "Amman\nZarqa"; }), false, "Location must be one line"},
      {with([](auto& in) { in.location = "Amman\u2028Zarqa"; }), false, "Location must be one line"},
      {terms("-0"), true, nullptr, "0791234567", "0.00"},
      {terms("0.000", 365), true, nullptr, "0791234567", "0.00"},
      {terms("-5"), true, "Credit limit cannot be negative"},
      {terms(std::nullopt, 366), true, "Credit days must be between 0 and 365"},
      {terms("12.345"), true, "Credit limit: more than 2 decimals"},
      {terms("12.300", 30), true, nullptr, "0791234567", "12.30", 1230},
      {terms("99999999999999999999"), true, "amount out of range"},
      {terms("100"), false, "Credit limit and days need the House Account"},
      {with([](auto& in) { in.mobile_no = " "; }), true, "Enter the mobile number to switch on the House Account"},
  };
  // The cases share one database, and five of them create the same name and mobile number, so this
  // also shows that such duplicates are not refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.customer_name + "|" + c.input.mobile_no.value_or("") + "|" +
                 c.input.credit_limit.value_or(""));
    std::optional<Approval> given;
    if (c.approved) {
      // Input that fails validation has no subject to approve. It gets an approval for "none", and
      // the expected messages show that the field error is reported, not the missing grant.
      const auto subject = validate_house_account_input(c.input);
      given = approval(subject ? *subject : "none");
    }
    const std::int64_t before = rows("customer");
    const auto created = create_customer(*till.app, *till.session, c.input, given);
    if (c.error != nullptr) {
      ASSERT_FALSE(created);
      EXPECT_EQ(created.error().kind, CoreErrorKind::validation);
      EXPECT_EQ(created.error().message, c.error);
      EXPECT_EQ(rows("customer"), before);
      continue;
    }
    ASSERT_TRUE(created) << created.error().message;
    EXPECT_EQ(created->mobile_no, c.stored_mobile);
    // Without an approval the credit switch is left unset, which is not the same as false.
    EXPECT_EQ(created->credit_enabled, c.approved ? std::optional(true) : std::nullopt);
    Connection db = till.look();
    const auto [payload, limit] = *db.query_row<std::string, std::optional<std::int64_t>>(
        "SELECT o.payload_json, c.credit_limit_minor FROM sync_outbox o JOIN customer c ON c.local_id = "
        "o.aggregate_local_id WHERE o.aggregate_local_id = ?1 AND o.aggregate_type = 'Customer'",
        created->local_id);
    EXPECT_EQ(limit, c.limit_minor);
    const JsonValue sent = parse_json(payload).value();
    const JsonValue* facility = sent.find("credit_facility");
    ASSERT_EQ(facility != nullptr, c.approved);
    if (facility != nullptr && c.payload_limit) {
      EXPECT_EQ(facility->find("credit_limit")->as_string(), *c.payload_limit);
    }
  }
}

TEST_F(CustomersTest, NewCustomerWithHouseAccountStoresItsRowEventAndAudit) {
  // The number takes three forms: typed with outer spaces, trimmed to 079-123 4567 in the row and
  // the payload, and reduced to 0791234567 in the approval subject. An approval therefore binds
  // the digits, not their spacing.
  NewCustomerInput input = named(" 079-123 4567 ");
  input.customer_name = "  Rana Haddad ";
  input.location = " Amman ";
  input.credit_terms_requested = true;
  input.credit_limit = "250.5";
  input.credit_days = 30;
  // An approval asked for before the mobile number changed binds the old one.
  const auto stale = create_customer(*till.app, *till.session, input,
                                     approval("new_customer:Rana Haddad|0790000000|limit 250.5|days 30"));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind, CoreErrorKind::permission);
  // The refusal carries the subject that would have been accepted. It writes the limit as 250.5,
  // where the payload has 250.50.
  EXPECT_EQ(stale.error().message, "credit_facility@new_customer:Rana Haddad|0791234567|limit 250.5|days 30");

  const Approval given = approval("new_customer:Rana Haddad|0791234567|limit 250.5|days 30");
  const CreditCustomerView view = create_customer(*till.app, *till.session, input, given).value();
  EXPECT_EQ(view.customer_name, "Rana Haddad");
  EXPECT_EQ(view.mobile_no, "079-123 4567");
  EXPECT_EQ(view.location, "Amman");
  EXPECT_EQ(view.sync_state, SyncState::queued);
  EXPECT_EQ(view.erp_name, std::nullopt);
  // The view returned is the row as stored.
  Connection db = till.look();
  EXPECT_EQ(view, customer_row_to_view(find_customer(db, view.local_id).value()));
  EXPECT_EQ((*db.query_row<std::string, std::int64_t>(
                "SELECT customer_name_lc, credit_limit_minor FROM customer WHERE local_id = ?1", view.local_id)),
            (std::tuple<std::string, std::int64_t>{"rana haddad", 25050}));
  const auto [label, payload, depends] = *db.query_row<std::string, std::string, Text>(
      "SELECT label, payload_json, depends_on_event_id FROM sync_outbox WHERE aggregate_local_id = ?1", view.local_id);
  EXPECT_EQ(label, "Customer · Rana Haddad");
  EXPECT_EQ(depends, std::nullopt);
  // Compared as whole text, so the key order, the nulls for empty fields and the two-decimal limit
  // belong to the expectation. Doubled braces are how fmt writes a single one.
  EXPECT_EQ(payload, fmt::format(R"({{"credit_facility":{{"approved_at":"{}","approved_by":"maha","credit_days":30,)"
                                 R"("credit_limit":"250.50"}},"customer_group":null,"customer_name":"Rana Haddad",)"
                                 R"("email_id":null,"local_id":"{}","location":"Amman","mobile_no":"079-123 4567",)"
                                 R"("tax_id":null,"territory":null}})",
                                 given.at, view.local_id));
  const auto [actor, detail] = *db.query_row<std::string, std::string>(
      "SELECT actor, detail_json FROM audit_event WHERE event_type = 'customer_created' AND entity_id = ?1",
      view.local_id);
  // The actor is the user of the server link saved in SetUp, not the manager who gave the
  // approval.
  EXPECT_EQ(actor, "erp.user");
  EXPECT_NE(detail.find(R"("credit_facility":{"approved_at":")"), std::string::npos) << detail;
}

TEST_F(CustomersTest, AnApprovalCountsOnlyAsAGrantAndOnlyOnce) {
  const NewCustomerInput input = named();
  // No terms are requested here, yet an approval handed in is still checked, spent and put on
  // record.
  const std::string subject = validate_house_account_input(input).value();
  const std::string refusal = "credit_facility@" + subject;

  // The right texts, but no manager granted them.
  const auto forged = create_customer(*till.app, *till.session, input, approval(subject, false));
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error().message, refusal);
  EXPECT_EQ(rows("customer WHERE erp_name IS NULL"), 0);

  const Approval given = approval(subject);
  ASSERT_TRUE(create_customer(*till.app, *till.session, input, given));
  const auto again = create_customer(*till.app, *till.session, input, given);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, CoreErrorKind::permission);
  EXPECT_EQ(again.error().message, refusal);
  EXPECT_EQ(rows("customer WHERE erp_name IS NULL"), 1);

  // The same for switching on a known customer.
  const FacilityRequest request = switch_on("CUST-1");
  // Action, subject and time still match the grant, so the approver alone causes the refusal. The
  // failed try must not use up the grant, because the unchanged request has to succeed right after
  // it.
  FacilityRequest other = request;
  other.approval.approver = "someone";  // not what was granted
  const auto refused = enable_credit_facility(*till.app, *till.session, other);
  ASSERT_FALSE(refused);
  // The two dashes stand for a limit and days that were not given.
  EXPECT_EQ(refused.error().message, "credit_facility@credit_terms:CUST-1|-|-");
  ASSERT_TRUE(enable_credit_facility(*till.app, *till.session, request));
  EXPECT_EQ(enable_credit_facility(*till.app, *till.session, request).error().message,
            "credit_facility@credit_terms:CUST-1|-|-");
  EXPECT_EQ(rows("sync_outbox WHERE aggregate_type = 'Customer Credit Facility'"), 1);

  // Each approval spent is on record once, naming what it approved.
  const auto used = till.look().query<std::string>(
      "SELECT json_extract(detail_json, '$.subject') FROM audit_event WHERE event_type = 'approval_used' "
      "ORDER BY rowid");
  EXPECT_EQ(used, (std::vector<std::tuple<std::string>>{{subject}, {"credit_terms:CUST-1|-|-"}}));

  // A change that was stored stands when its approval cannot be put on record.
  till.look().execute_batch(
      "CREATE TRIGGER refuse BEFORE INSERT ON audit_event WHEN NEW.event_type = 'approval_used' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The trigger's WHEN clause stops approval_used rows and lets the change's other audit rows
  // through, so the change itself can be stored. A new grant is needed because the earlier one is
  // spent.
  const FacilityRequest unrecorded = switch_on("CUST-1", "10");
  const testing::LogCapture logs;
  ASSERT_TRUE(enable_credit_facility(*till.app, *till.session, unrecorded));
  EXPECT_EQ(rows("sync_outbox WHERE aggregate_type = 'Customer Credit Facility'"), 2);
  const NewCustomerInput later = named("0797654321");
  const CreditCustomerView created =
      create_customer(*till.app, *till.session, later, approval(validate_house_account_input(later).value())).value();
  EXPECT_EQ(rows("audit_event WHERE event_type = 'approval_used'"), 2);
  const std::vector<std::string> logged = logs.lines();
  // The local id ties the warning to the new customer, so a similar line from the switch-on would
  // not be counted.
  EXPECT_EQ(std::ranges::count(logged, fmt::format("warning customer {}: credit facility used but not recorded: "
                                                   "database error: refused",
                                                   created.local_id)),
            1)
      << fmt::format("{}", fmt::join(logged, "\n"));
}

TEST_F(CustomersTest, SwitchOnRefusesCustomersThatCannotHaveIt) {
  seed_customer("c-new", std::nullopt);
  seed_customer("c-off", "CUST-OFF", true);
  // "credit-facility:" is 16 characters.
  seed_customer("c-124", std::string(124, 'n'));
  // With the prefix, 124 characters make an id of 140, which passes; 125 make 141, which does not.
  seed_customer("c-125", std::string(125, 'n'));
  struct Case {
    std::string key;
    const char* error;  // none: switched on
    CoreErrorKind kind = CoreErrorKind::validation;
  } cases[] = {
      {"nobody", "Customer not found", CoreErrorKind::not_found},
      {"c-new", "Sync the customer first"},
      {"Walk-in", "The walk-in customer cannot have a House Account"},
      {"CUST-OFF", "Customer is disabled"},
      {"c-125", "This customer's name is too long to enable at the till; enable it on the web"},
      {" c-124 ", nullptr},
  };
  for (const Case& c : cases) {
    Connection db = till.look();
    const auto descriptor = enable_facility_descriptor(db, c.key, std::nullopt, std::nullopt);
    if (c.error != nullptr) {
      ASSERT_FALSE(descriptor) << c.key;
      EXPECT_EQ(descriptor.error().kind, c.kind) << c.key;
      EXPECT_EQ(descriptor.error().message, c.error);
      // This approval fits no customer, yet the error is about the customer, so the customer
      // checks come before the approval is looked at.
      const auto refused =
          enable_credit_facility(*till.app, *till.session, {.customer_key = c.key, .approval = approval("any")});
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().message, c.error);
      continue;
    }
    // The key is a local id with spaces around it, so it is trimmed before the lookup. The length
    // check measures the long back-office name, not this short key.
    ASSERT_TRUE(descriptor) << descriptor.error().message;
    const auto view = enable_credit_facility(*till.app, *till.session, switch_on(c.key)).value();
    EXPECT_EQ(view.credit_enabled, true);
    // No condition is needed: the refused cases queued nothing, so this is the one event in the
    // outbox.
    EXPECT_EQ(scalar<std::string>("SELECT aggregate_local_id FROM sync_outbox").size(), 140U);
  }
}

TEST_F(CustomersTest, ASecondSwitchOnWaitsForTheFirstAndKeepsWhatTheRowHeld) {
  // The two calls name one customer in two ways, first by local id and then by back-office name.
  // Both must resolve to the same customer, or the second event would not wait for the first.
  const CreditCustomerView first =
      enable_credit_facility(*till.app, *till.session, switch_on("c-1", "500", 30)).value();
  EXPECT_EQ(first.credit_enabled, true);
  // A zero limit is sent but leaves the stored limit alone.
  ASSERT_TRUE(enable_credit_facility(*till.app, *till.session, switch_on("CUST-1", "-0.00")));

  Connection db = till.look();
  const auto events = db.query<std::string, Text, std::string, std::string>(
      "SELECT event_id, depends_on_event_id, label, payload_json FROM sync_outbox ORDER BY sequence_no");
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(std::get<1>(events[0]), std::nullopt);
  EXPECT_EQ(std::get<1>(events[1]), std::get<0>(events[0]));
  EXPECT_EQ(std::get<2>(events[0]), "House Account · Name c-1");
  EXPECT_NE(std::get<3>(events[0]).find(R"("credit_days":30,"credit_limit":"500.00","customer":"CUST-1",)"
                                        R"("local_id":"credit-facility:CUST-1")"),
            std::string::npos)
      << std::get<3>(events[0]);
  // The typed -0.00 becomes 0 in the subject and 0.00 in the payload; the minus sign is gone from
  // both.
  EXPECT_NE(std::get<3>(events[1]).find(R"("subject":"credit_terms:CUST-1|0|-")"), std::string::npos);
  EXPECT_NE(std::get<3>(events[1]).find(R"("credit_limit":"0.00")"), std::string::npos);
  EXPECT_EQ(scalar<std::int64_t>("SELECT credit_limit_minor FROM customer WHERE local_id = 'c-1'"), 50000);

  // What each change found before it, and the row as it left it.
  const auto undo = db.query<Text, Text, Text>(
      "SELECT quote(prev_credit_enabled), quote(prev_limit_minor), applied_updated_at FROM facility_undo u "
      "JOIN sync_outbox o ON o.event_id = u.event_id ORDER BY o.sequence_no");
  // Both undo rows bear this one time because the test does not move the clock. quote() turns a
  // stored NULL into the text NULL, so an empty old value can be compared like the others.
  const std::string stamp = format_utc_millis(till.clock->now());
  ASSERT_EQ(undo.size(), 2U);
  EXPECT_EQ(undo[0], (std::tuple<Text, Text, Text>{"NULL", "NULL", stamp}));
  // The second change found what the first had left: credit on and a limit of 500.00.
  EXPECT_EQ(undo[1], (std::tuple<Text, Text, Text>{"1", "50000", stamp}));
  EXPECT_NE(scalar<std::string>("SELECT detail_json FROM audit_event WHERE event_type = 'customer_facility_enabled' "
                                "AND detail_json LIKE '%\"credit_limit\":\"500.00\"%'")
                .find(R"("approved_by":"maha","credit_days":30,"credit_limit":"500.00","customer":"CUST-1",)"),
            std::string::npos);

  // Once both are done, the next change waits for nothing.
  db.execute("UPDATE sync_outbox SET state = 'done'");
  ASSERT_TRUE(enable_credit_facility(*till.app, *till.session, switch_on("c-1")));
  EXPECT_EQ(rows("sync_outbox WHERE state = 'pending' AND depends_on_event_id IS NULL"), 1);
}

TEST_F(CustomersTest, AFailedWriteLeavesTheDatabaseAsItWasAndTheApprovalGranted) {
  NewCustomerInput input = named();
  input.credit_terms_requested = true;
  input.credit_limit = "100";
  const std::string subject = validate_house_account_input(input).value();
  // The same two approvals serve all the failing cases, so one failure that kept its approval
  // spent would make the later cases fail with a permission error.
  const Approval created = approval(subject);
  const FacilityRequest request = switch_on("c-1", "75");

  // Each entry names a write the call must make. If a path stopped touching its table, the trigger
  // would not fire, the call would succeed and the case would fail, so this list has to follow the
  // service code. The UPDATE entries for customer when creating, and for facility_undo, show that
  // these tables are also updated within the call.
  struct Case {
    const char* table;
    const char* event;
    bool creating;  // the new customer, else the switch-on
  } cases[] = {
      {"customer", "INSERT", true},     {"customer", "UPDATE", true},       {"sync_outbox", "INSERT", true},
      {"audit_event", "INSERT", true},  {"local_counter", "UPDATE", true},  {"customer", "UPDATE", false},
      {"sync_outbox", "INSERT", false}, {"facility_undo", "INSERT", false}, {"facility_undo", "UPDATE", false},
      {"audit_event", "INSERT", false},
  };
  // The counters exist once one event was drawn.
  ASSERT_TRUE(create_customer(*till.app, *till.session, named("0790000001"), std::nullopt));
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.event, c.table, c.creating));
    Connection db = till.look();
    db.execute_batch(fmt::format("CREATE TRIGGER refuse BEFORE {} ON {} BEGIN SELECT RAISE(ABORT, 'refused'); END",
                                 c.event, c.table));
    // A full dump catches leftovers that a check of one table would miss, such as a customer row
    // without its event.
    const std::string before = testing::dump_tables(db);
    const Result<CreditCustomerView> outcome = c.creating ? create_customer(*till.app, *till.session, input, created)
                                                          : enable_credit_facility(*till.app, *till.session, request);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, CoreErrorKind::database);
    EXPECT_EQ(testing::dump_tables(db), before);
    // The next case creates a trigger of the same name, which would fail while this one exists.
    db.execute_batch("DROP TRIGGER refuse");
  }
  // The approvals were given back each time, so each still works once.
  EXPECT_TRUE(create_customer(*till.app, *till.session, input, created));
  EXPECT_TRUE(enable_credit_facility(*till.app, *till.session, request));
}

TEST_F(CustomersTest, OutletSwitchesGateTheSwitchOn) {
  struct Case {
    std::string_view more;
    const char* error;
  } cases[] = {
      {R"("credit":{"enabled":false},"features":{"credit_terms":true})",
       "House Account is not switched on at this outlet"},
      {R"("credit":{"enabled":true},"features":{})", "Enabling a House Account is not available at this outlet"},
  };
  for (const Case& c : cases) {
    const std::string text = testing::profile_text(c.more);
    Connection db = till.look();
    // Replaces the profile from SetUp; the calls below go by the new one although the session
    // stays open.
    ASSERT_TRUE(save_profile_cache(db, read_bootstrap_text(text).value(), parse_json(text).value(), testing::at(8, 0)));
    const auto refused =
        enable_credit_facility(*till.app, *till.session, {.customer_key = "c-1", .approval = approval("any")});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, c.error);
    // The second outlet lacks the credit_terms feature. There a new customer asking for terms is
    // refused too, even with no limit, days or approval given.
    if (c.more.find("credit_terms") == std::string_view::npos) {
      NewCustomerInput input = named();
      input.credit_terms_requested = true;
      EXPECT_EQ(create_customer(*till.app, *till.session, input, std::nullopt).error().message,
                "Credit limit and days are not available at this outlet");
    }
  }
  EXPECT_EQ(rows("sync_outbox"), 0);
}

TEST(LoyaltyAfterRedemption, LowersBothFiguresToNoLessThanZero) {
  LoyaltySnapshot snapshot;
  snapshot.local_id_key = "c-1";
  snapshot.points_available = 120;
  snapshot.max_redeemable = Decimal::parse("12.50").value();
  snapshot.value_per_point = Decimal::parse("0.1").value();
  // 120 points less 100 leaves 20, and 12.50 less 10 leaves 2.50. Points and money are passed in
  // separately, and each lowers its own figure.
  const LoyaltySnapshot some = loyalty_after_redemption(snapshot, 100, Decimal::parse("10").value());
  EXPECT_EQ(some.points_available, 20);
  EXPECT_EQ(some.max_redeemable.to_string(), "2.50");
  EXPECT_EQ(some.value_per_point, snapshot.value_per_point);
  EXPECT_EQ(some.local_id_key, "c-1");
  // 500 points and 20 in money are more than the snapshot holds, so both figures stop at zero
  // instead of going negative.
  const LoyaltySnapshot all = loyalty_after_redemption(snapshot, 500, Decimal::parse("20").value());
  EXPECT_EQ(all.points_available, 0);
  EXPECT_TRUE(all.max_redeemable.is_zero());
}

}  // namespace
}  // namespace pos
