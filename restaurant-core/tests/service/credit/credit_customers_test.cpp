/*
 * Checks how a till creates credit customers, switches on House Accounts for existing ones and
 * grants the manager approvals both need. An approval carries a subject built from the request,
 * and the later call must produce the same subject and can spend the approval once. The fixture's
 * helpers ask for approvals as the manager maha and pass them on to the create or enable call.
 * Results are read back from the till's database, including the outbox, undo and audit rows, and
 * one test pushes the outbox to a fake back office that refuses the change.
 */
#include "restaurant-core/src/service/credit/credit_customers.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/sync/outbox_push.hpp"
#include "pos-core/tests/support/fake_back_office.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/tests/support/credit_till.hpp"

namespace restaurant {
namespace {

using pos::ApprovalAction;

// Object members without the braces around them, the form in which use_profile takes features and
// switches.
constexpr std::string_view kNewCustomersOnly = R"("restaurant_credit":true,"till_new_customer":true)";

// The message names the exact subject the till wanted, so comparing the whole error also checks
// how the subject was built.
RestaurantError approval_required(std::string_view subject) {
  return {ErrorCode::approval_required, fmt::format("credit_facility@{}", subject)};
}

// By default there is no approval and no insisting on a duplicate number, which is the plain case
// of a customer without a House Account.
NewCreditCustomerInput customer(std::string name, std::string mobile, std::optional<pos::Approval> facility = {},
                                bool allow_duplicate = false) {
  NewCreditCustomerInput input;
  input.customer_name = std::move(name);
  input.mobile_no = std::move(mobile);
  input.credit_facility = std::move(facility);
  input.allow_duplicate_mobile = allow_duplicate;
  return input;
}

// Runs a query of the sqlite3 tool on the till's database file, one output
// line per row with "|" between columns.
std::string sqlite3_cli(const std::string& file, std::string_view sql) {
  // The query stands in double quotes for the shell, so the JSON paths in the queries below write
  // the dollar sign with a backslash that the shell removes. The tool is a separate process and
  // sees only what the till has committed.
  const std::string command = fmt::format("sqlite3 -readonly '{}' \"{}\"", file, sql);
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  // The text matches no expected output, so a tool that cannot be started fails the comparison
  // with a readable reason.
  if (!pipe) return "sqlite3 did not start";
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
  return out;
}

TEST(CreditPhoneNumbers, LocalFormsDropTheTrunkTheInternationalPrefixAndTheCountryCode) {
  struct Case {
    std::string_view digits;
    std::string_view prefix;
    std::string_view local;
  };
  // Leading zeros go first and the country code after them: 00966512345678 becomes 966512345678
  // and then 512345678. The code is dropped from 9661234567, which leaves seven digits, but kept
  // in 966123456, where only six would remain. With no prefix only the zeros go.
  const Case cases[] = {
      {"0512345678", "966", "512345678"},
      {"00966512345678", "966", "512345678"},
      {"966512345678", "966", "512345678"},
      {"00966512345678", "", "966512345678"},
      {"966123456", "966", "966123456"},
      {"9661234567", "966", "1234567"},
      {"0000", "966", ""},
      {"00012", "", "12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(local_phone_number(c.digits, c.prefix), c.local) << c.digits << " " << c.prefix;
  }

  struct Prefix {
    std::optional<std::string> code;
    std::string_view prefix;
  };
  // Signs, spaces and leading zeros are removed, so " +9 62 " gives 962. Five digits are too many
  // for a country code and "+0" leaves none, so both count as no prefix, like a missing code.
  const Prefix prefixes[] = {{"+966", "966"}, {"00966", "966"}, {"+1", "1"},        {"+12345", ""},
                             {"+0", ""},      {"", ""},         {std::nullopt, ""}, {" +9 62 ", "962"}};
  for (const Prefix& p : prefixes) {
    pos::Bootstrap profile;
    profile.company.phone_country_code = p.code;
    EXPECT_EQ(phone_country_prefix(profile), p.prefix) << p.code.value_or("none");
  }
}

class CreditCustomersTest : public ::testing::Test {
 protected:
  std::int64_t customers() { return till.scalar<std::int64_t>("SELECT COUNT(*) FROM customer"); }

  Result<CreatedCreditCustomer> create(const NewCreditCustomerInput& input) {
    return create_credit_customer(till.service(), input);
  }

  // Fills in maha and her PIN only where the request leaves them empty. A test about an empty PIN
  // must therefore call approve_credit itself, as this helper would replace it.
  Result<pos::Approval> approve(CreditApprovalRequest request) {
    if (request.approver.empty()) request.approver = "maha";
    if (request.pin.empty()) request.pin = "1234";
    return approve_credit(till.service(), request);
  }

  // When the approval is refused the test is marked failed and goes on with an empty approval, so
  // the calls after it still run.
  pos::Approval new_customer_approval(const NewCreditCustomerInput& input) {
    auto granted = approve({.action = ApprovalAction::credit_facility, .customer = input});
    EXPECT_TRUE(granted) << granted.error().message;
    return granted.value_or(pos::Approval{});
  }

  pos::Approval existing_approval(EnableFacilityInput input) {
    auto granted = approve({.action = ApprovalAction::credit_facility, .existing = std::move(input)});
    EXPECT_TRUE(granted) << granted.error().message;
    return granted.value_or(pos::Approval{});
  }

  testing::CreditTill till;
};

TEST_F(CreditCustomersTest, AKnownMobileNumberAnswersItsCustomerInsteadOfASecondOne) {
  // The walk-in and the disabled customer share one number, and c-local and c-synced share another
  // in two spellings. The names Aaa and Zzz are set against the expected choice, so picking the
  // first by name would be noticed.
  till.add({"c-old", "CUST-OLD", "Rana Old", "0512345678"});
  till.add({"c-walk", "Walk-in", "Walk In", "0799999999"});
  till.add({"c-off", "CUST-OFF", "Off", "0799999999", std::nullopt, true});
  till.add({"c-local", std::nullopt, "Aaa Local", "0788888888"});
  till.add({"c-synced", "CUST-SYNCED", "Zzz Synced", "+966 78 888 8888"});
  const std::int64_t before = customers();

  struct Case {
    const char* mobile;
    const char* found;
  };
  // The first two spellings both reduce to 512345678, the same as the stored 0512345678. The last
  // number fits two customers, and the one that has an ERP name is answered.
  const Case duplicates[] = {
      {"00966512345678", "c-old"},
      {" +966 51 234 5678 ", "c-old"},
      {"0788888888", "c-synced"},
  };
  for (const Case& c : duplicates) {
    const auto answer = create(customer("Rana New", c.mobile));
    ASSERT_TRUE(answer) << c.mobile << ": " << answer.error().message;
    EXPECT_TRUE(answer->duplicate_mobile) << c.mobile;
    EXPECT_EQ(answer->customer.local_id, c.found) << c.mobile;
  }
  EXPECT_EQ(customers(), before);

  // Neither the walk-in nor a disabled customer holds a number.
  const auto created = create(customer("Rana New", "0799999999"));
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_FALSE(created->duplicate_mobile);
  // The first 23 characters reach through the outcome and just into the next key, which leaves the
  // rest of the customer's data out of the comparison.
  EXPECT_EQ(pos::write_json(created_credit_customer_json(*created)).substr(0, 23), R"({"outcome":"created","c)");

  // Insisting creates a second customer with the number.
  const auto insisted = create(customer("Rana Again", "0512345678", std::nullopt, true));
  ASSERT_TRUE(insisted);
  EXPECT_FALSE(insisted->duplicate_mobile);
  EXPECT_EQ(customers(), before + 2);
  // Two customers were created and two wakeups are expected, so answering with an existing
  // customer does not wake the sync.
  EXPECT_EQ(till.disk.stand_ins.events->sync_wakeups, 2);
}

TEST_F(CreditCustomersTest, TheCountryCodeOnlyCountsWhereTheOutletHasOne) {
  till.add({"c-old", "CUST-OLD", "Rana Old", "0512345678"});
  // The last argument takes the country code away. 00966512345678 then reduces only to
  // 966512345678, which differs from the stored 512345678, so a new customer is created.
  till.use_profile(testing::kAllCreditFeatures, testing::kAllCreditSwitches, std::nullopt);
  const auto created = create(customer("Rana New", "00966512345678"));
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_FALSE(created->duplicate_mobile);
}

TEST_F(CreditCustomersTest, NumbersTooShortOrTooLongToCompareAreLeftToTheCoreAndABlankOneIsRefused) {
  // Both numbers are already stored exactly as they are entered below. Were they compared, the
  // answer would be a duplicate and not a validation error.
  till.add({"c-five", "CUST-FIVE", "Five", "12345"});
  till.add({"c-long", "CUST-LONG", "Long", std::string(21, '7')});
  for (const std::string& mobile : {std::string("12345"), std::string(21, '7')}) {
    const auto refused = create(customer("Rana", mobile));
    ASSERT_FALSE(refused) << mobile;
    EXPECT_EQ(refused.error().code, ErrorCode::validation) << mobile;
    EXPECT_NE(refused.error().message, "Enter the customer's mobile number") << mobile;
  }
  // Insisting on a duplicate does not get past the check for a blank number, and the approval is
  // refused with the same error, so no manager approves a customer who could not be created.
  const RestaurantError blank{ErrorCode::validation, "Enter the customer's mobile number"};
  EXPECT_EQ(create(customer("Rana", " \t ", std::nullopt, true)).error(), blank);
  EXPECT_EQ(approve({.action = ApprovalAction::credit_facility, .customer = customer("Rana", " ")}).error(), blank);
}

TEST_F(CreditCustomersTest, AHouseAccountFromTheStartTakesTheApprovalForExactlyItsSubjectOnce) {
  till.use_profile(kNewCustomersOnly, testing::kAllCreditSwitches);
  // The action, approver and time all fit, and only the last digit of the number in the subject
  // differs. The refusal therefore comes from the subject alone.
  const pos::Approval unfit{ApprovalAction::credit_facility, "new_customer:C1|966500000009", "maha",
                            pos::format_utc_millis(till.disk.clock->now())};
  EXPECT_EQ(create(customer("C1", "966500000001", unfit)).error(), approval_required("new_customer:C1|966500000001"));

  // The name is trimmed and the number reduced to its digits before the subject is built. That
  // lets the approval for " C1 " and "+966 500 000 001" serve the creation below, which spells
  // both differently. The country code stays in the subject, unlike in the duplicate check.
  const pos::Approval approval = new_customer_approval(customer(" C1 ", "+966 500 000 001"));
  EXPECT_EQ(approval.subject, "new_customer:C1|966500000001");
  EXPECT_EQ(approval.approver, "maha");
  const auto created = create(customer("C1", "966500000001", approval));
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(created->customer.credit_enabled, true);
  // Duplicates are allowed here because C1 now holds the number. Without that the till would
  // answer with C1, and the spent approval would not be tested.
  EXPECT_EQ(create(customer("C1", "966500000001", approval, true)).error(),
            approval_required("new_customer:C1|966500000001"));

  // A creation the database refuses gives the approval back.
  const pos::Approval second = new_customer_approval(customer("C2", "966500000002"));
  // The trigger makes the insert itself fail, after the request has passed the checks on its
  // input. Its text comes back in the error, which shows that the database refused and not an
  // earlier check.
  till.disk.on_database([](pos::Connection& db) {
    db.execute_batch("CREATE TRIGGER refuse BEFORE INSERT ON customer BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
  const auto refused = create(customer("C2", "966500000002", second));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), RestaurantError(ErrorCode::internal, "database error: refused"));
  till.disk.on_database([](pos::Connection& db) { db.execute_batch("DROP TRIGGER refuse"); });
  // The same approval works a second time only because the failed creation left it unspent.
  const auto retried = create(customer("C2", "966500000002", second));
  ASSERT_TRUE(retried) << retried.error().message;
  EXPECT_EQ(retried->customer.customer_name, "C2");

  // These switches no longer include the one for new customers. The approval passed along is spent
  // and made out for C2, yet the answer is that the House Account is off, so the switch is checked
  // before the approval.
  till.use_profile(kNewCustomersOnly, R"("enabled":true)");
  const RestaurantError off{ErrorCode::validation, "House Account is not switched on at this outlet"};
  EXPECT_EQ(create(customer("C3", "966500000003", second)).error(), off);
  EXPECT_EQ(approve({.action = ApprovalAction::credit_facility, .customer = customer("C3", "966500000003")}).error(),
            off);
}

TEST_F(CreditCustomersTest, ApprovalRequestsAreRefusedInOrder) {
  till.add({"c-1", "CUST-1", "Rana"});
  const EnableFacilityInput existing{.customer_key = "CUST-1"};
  const auto refusal = [&](CreditApprovalRequest request) -> std::string {
    const auto answer = approve(std::move(request));
    return answer ? "granted" : answer.error().message;
  };
  // This request has two things wrong with it, a customer beside an existing one and an action
  // that does not belong here, and the first is reported. The requests that follow take the faults
  // away one by one.
  EXPECT_EQ(
      refusal({.action = ApprovalAction::settings, .customer = customer("C1", "966500000001"), .existing = existing}),
      "Approve a new customer or an existing one, not both");
  EXPECT_EQ(refusal({.action = ApprovalAction::settings}), "settings is not a House Account approval");
  EXPECT_EQ(refusal({.action = ApprovalAction::settings, .existing = existing}),
            "settings is not approved for a customer's House Account");
  EXPECT_EQ(refusal({.action = ApprovalAction::credit_facility}),
            "The House Account of a new customer is approved with the customer's details");
  EXPECT_EQ(refusal({.action = ApprovalAction::credit_facility, .subject = "CUST-1", .existing = existing}),
            "The House Account of a customer is approved without a subject");
  // Sami is signed in, so an empty PIN does not prove Maha.
  EXPECT_EQ(approve_credit(till.service(), {.action = ApprovalAction::credit_sale, .approver = "maha", .pin = ""})
                .error()
                .message,
            "Choose a manager and enter the PIN");

  // The spaces around the approver's name are trimmed before it is looked up and recorded. The
  // time can be compared exactly because it is read from the till's own test clock.
  const auto sale = approve({.action = ApprovalAction::credit_sale, .subject = "CUST-1", .approver = " maha "});
  ASSERT_TRUE(sale) << sale.error().message;
  EXPECT_EQ(pos::write_json(pos::approval_json(*sale)),
            fmt::format(R"({{"action":"credit_sale","subject":"CUST-1","approver":"maha","at":"{}"}})",
                        pos::format_utc_millis(till.disk.clock->now())));
  // A subject of spaces counts as none, so it passes where "CUST-1" was refused above. The dashes
  // in the subject stand for terms that were not given.
  const auto blank_subject =
      approve({.action = ApprovalAction::credit_facility, .subject = "  ", .existing = existing});
  ASSERT_TRUE(blank_subject) << blank_subject.error().message;
  EXPECT_EQ(blank_subject->subject, "credit_terms:CUST-1|-|-");

  // The request also lacks its customer, but the switched-off outlet is reported first.
  till.use_profile(testing::kAllCreditFeatures, R"("enabled":false)");
  EXPECT_EQ(approve({.action = ApprovalAction::credit_facility}).error(),
            RestaurantError(ErrorCode::credit_off, "House Account is not switched on for this outlet"));
}

TEST_F(CreditCustomersTest, SwitchingOnTakesTheApprovalForExactlyTheTermsAsked) {
  till.add({"c-1", "CUST-1", "Rana"});
  till.add({"c-2", "CUST-2", "Omar"});
  till.add({"c-3", "CUST-3", "Dina"});
  // CUST-3 starts with a limit of 20000 minor units, so the later checks can tell a kept limit
  // from an overwritten one.
  till.disk.on_database([](pos::Connection& db) {
    db.execute(
        "UPDATE customer SET credit_limit_minor = 20000, credit_limit_updated_at = 'before' WHERE local_id = 'c-3'");
  });

  const pos::Approval for_500 = existing_approval({.customer_key = "CUST-1", .credit_limit = "500"});
  // The refusal for 600 does not spend the approval, which is used for the 500 it was given for in
  // the next call.
  EXPECT_EQ(enable_credit_customer(till.service(), {.customer_key = "CUST-1", .credit_limit = "600"}, for_500).error(),
            approval_required("credit_terms:CUST-1|600|-"));
  const auto enabled =
      enable_credit_customer(till.service(), {.customer_key = "CUST-1", .credit_limit = "500"}, for_500);
  ASSERT_TRUE(enabled) << enabled.error().message;
  EXPECT_EQ(enabled->credit_enabled, true);
  // The customer is named by the local id this time, but the subject still carries CUST-1.
  // Changing the kind of key does not make a spent approval usable again.
  EXPECT_EQ(enable_credit_customer(till.service(), {.customer_key = "c-1", .credit_limit = "500"}, for_500).error(),
            approval_required("credit_terms:CUST-1|500|-"));

  // A customer disabled after the approval cannot have it; enabled again, the
  // approval still serves.
  const pos::Approval for_omar = existing_approval({.customer_key = "CUST-2"});
  till.disk.on_database(
      [](pos::Connection& db) { db.execute("UPDATE customer SET disabled = 1 WHERE local_id = 'c-2'"); });
  EXPECT_EQ(enable_credit_customer(till.service(), {.customer_key = "CUST-2"}, for_omar).error(),
            RestaurantError(ErrorCode::validation, "Customer is disabled"));
  till.disk.on_database(
      [](pos::Connection& db) { db.execute("UPDATE customer SET disabled = 0 WHERE local_id = 'c-2'"); });
  EXPECT_TRUE(enable_credit_customer(till.service(), {.customer_key = "CUST-2"}, for_omar));

  // A limit of 0 switches the account on and keeps the stored limit.
  const pos::Approval for_zero = existing_approval({.customer_key = "CUST-3", .credit_limit = "0"});
  // A limit of 0 is written into the subject as 0 and not as a dash, so an approval without a
  // limit does not cover it.
  EXPECT_EQ(for_zero.subject, "credit_terms:CUST-3|0|-");
  ASSERT_TRUE(enable_credit_customer(till.service(), {.customer_key = "CUST-3", .credit_limit = "0"}, for_zero));

  const std::string file = till.database_file();
  // 500 is stored as 50000 minor units for c-1, while c-3 keeps its 20000 after being switched on
  // with 0.
  EXPECT_EQ(sqlite3_cli(file,
                        "SELECT local_id, credit_enabled, quote(credit_limit_minor) FROM customer "
                        "WHERE local_id IN ('c-1', 'c-3') ORDER BY local_id"),
            "c-1|1|50000\nc-3|1|20000\n");
  // The payload writes the limit with its decimals, while the subject keeps it as it was typed.
  // CUST-2 sends no limit and CUST-3 sends 0.00 although its stored limit stays. Three rows for
  // three successes show that the refused calls queued nothing.
  EXPECT_EQ(sqlite3_cli(file,
                        "SELECT aggregate_type, operation, aggregate_local_id, json_extract(payload_json, "
                        "'\\$.credit_limit'), json_extract(payload_json, '\\$.approval.subject') FROM sync_outbox "
                        "WHERE aggregate_type = 'Customer Credit Facility' ORDER BY sequence_no"),
            "Customer Credit Facility|submit|credit-facility:CUST-1|500.00|credit_terms:CUST-1|500|-\n"
            "Customer Credit Facility|submit|credit-facility:CUST-2||credit_terms:CUST-2|-|-\n"
            "Customer Credit Facility|submit|credit-facility:CUST-3|0.00|credit_terms:CUST-3|0|-\n");
  // The undo rows hold the values from before the change. An account never decided on is kept as
  // NULL, not as 0, so that putting it back restores exactly that.
  EXPECT_EQ(sqlite3_cli(file,
                        "SELECT u.customer_local_id, quote(u.prev_credit_enabled), quote(u.prev_limit_minor) "
                        "FROM facility_undo u ORDER BY u.customer_local_id"),
            "c-1|NULL|NULL\nc-2|NULL|NULL\nc-3|NULL|20000\n");
  // The subject contains bars of its own, so the last column is what follows the final bar. It is
  // sami, who is signed in, and not maha, who approved. Enabling is recorded before the use of its
  // approval.
  EXPECT_EQ(sqlite3_cli(file,
                        "SELECT event_type, entity_id, json_extract(detail_json, '\\$.credit_limit'), "
                        "json_extract(detail_json, '\\$.subject'), actor FROM audit_event "
                        "WHERE event_type IN ('customer_facility_enabled', 'approval_used') ORDER BY id"),
            "customer_facility_enabled|c-1|500.00||\napproval_used|approval_used||credit_terms:CUST-1|500|-|sami\n"
            "customer_facility_enabled|c-2|||\napproval_used|approval_used||credit_terms:CUST-2|-|-|sami\n"
            "customer_facility_enabled|c-3|0.00||\napproval_used|approval_used||credit_terms:CUST-3|0|-|sami\n");
}

TEST_F(CreditCustomersTest, AHouseAccountTheBackOfficeRefusesIsPutBackAsItWas) {
  till.add({"c-1", "CUST-1", "Rana"});
  // The earlier limit gives the undo something to restore: enabling raises it from 20000 to 50000,
  // and the refusal must bring it back.
  till.disk.on_database(
      [](pos::Connection& db) { db.execute("UPDATE customer SET credit_limit_minor = 20000 WHERE local_id = 'c-1'"); });
  const pos::Approval approval = existing_approval({.customer_key = "CUST-1", .credit_limit = "500"});
  ASSERT_TRUE(enable_credit_customer(till.service(), {.customer_key = "CUST-1", .credit_limit = "500"}, approval));
  // quote() turns NULL into the text NULL. Joined on directly, a NULL would make the whole result
  // NULL and hide the limit.
  const std::string credit = "SELECT quote(credit_enabled) || '|' || credit_limit_minor FROM customer";
  EXPECT_EQ(till.scalar<std::string>(credit), "1|50000");

  pos::testing::FakeBackOffice office(till.disk.dir.path());
  // The refusal applies to this one document type and carries a text that must be found again on
  // the outbox row.
  office.refuse_type("Customer Credit Facility", "Credit limit is above the company's maximum");
  const pos::ErpConnector connector(pos::MethodPrefixes{}, pos::TlsConfig{.ca_file = office.ca_file()});
  const auto client = connector.connect(office.base_url(), "till-key", "till-secret");
  ASSERT_TRUE(client) << client.error().message;
  {
    const pos::testing::LogCapture quiet;
    pos::push_outbox(till.app(), *client, "till-7f3a");
  }
  // The account is undecided again rather than switched off, and the limit from before the change
  // is back.
  EXPECT_EQ(till.scalar<std::string>(credit), "NULL|20000");
  // The refused entry ends as done with the reason kept beside it, and its undo row is gone once
  // it has been applied.
  EXPECT_EQ(till.scalar<std::string>("SELECT state || '|' || last_error_text FROM sync_outbox "
                                     "WHERE aggregate_type = 'Customer Credit Facility'"),
            "done|Credit limit is above the company's maximum");
  EXPECT_EQ(till.scalar<std::int64_t>("SELECT COUNT(*) FROM facility_undo"), 0);
}

TEST_F(CreditCustomersTest, NoPinTextReachesALogAnErrorOrTheAudit) {
  till.add({"c-1", "CUST-1", "Rana"});
  const pos::testing::LogCapture log;
  // The PIN is not the one the fixture uses for maha, and its digits are distinctive enough to
  // search for in the error, the log and the audit.
  const auto refused = approve_credit(till.service(), {.action = ApprovalAction::credit_facility,
                                                       .approver = "maha",
                                                       .pin = "98765",
                                                       .existing = EnableFacilityInput{.customer_key = "CUST-1"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.find("98765"), std::string::npos);
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("98765"), std::string::npos) << line;
  EXPECT_EQ(till.scalar<std::int64_t>("SELECT COUNT(*) FROM audit_event WHERE detail_json LIKE '%98765%'"), 0);
  // The refusal is recorded once, so the search above had an audit row of this attempt to look
  // through.
  EXPECT_EQ(till.scalar<std::int64_t>("SELECT COUNT(*) FROM audit_event WHERE event_type = 'approval_refused'"), 1);
}

}  // namespace
}  // namespace restaurant
