/*
 * Sends the House Account commands good and bad arguments in one table and compares each answer as
 * a whole. A single till is shared by the cases: it has an outlet, a credit profile and one synced
 * customer, but no registered device. Errors come in two forms, plain strings when arguments
 * cannot be read and objects with a code when the command itself refuses.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "restaurant-core/tests/support/credit_till.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using testing::Outcome;
using testing::ShellOnDisk;

// The cases run in order on one database. Neither create case adds a customer, as one ends in a
// duplicate and the other in a reader error, so the single record stays valid throughout.
TEST(CreditCommands, TheHouseAccountCommandsReadTheirArgumentsAndAnswerTheirRecords) {
  ShellOnDisk shell;
  shell.disk.set_up_outlet();
  shell.disk.on_database([](pos::Connection& db) {
    // With this profile customers can be searched and a new one attempted, but enabling an account
    // is refused; both credit_candidates and enable_credit_customer meet that refusal.
    restaurant::testing::cache_outlet_profile(
        db, restaurant::testing::credit_profile_json(R"("restaurant_credit":true,"till_new_customer":true)",
                                                     R"("enabled":true)"));
    // The lower-case name is stored beside the real one, and the query RAN is expected to find it
    // whatever its case. The mobile is kept in its local form, 0512345678, for the duplicate
    // check.
    db.execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, mobile_no, sync_state, "
        "created_at, updated_at) VALUES ('c-1', 'CUST-1', 'Rana', 'rana', '0512345678', 'synced', 't0', 't0')");
  });
  // The customer as the commands answer it, with a missing tax id given as null. The search and
  // the duplicate answer both have to return exactly this record.
  const std::string rana =
      R"({"localId":"c-1","erpName":"CUST-1","customerName":"Rana","mobileNo":"0512345678","taxId":null,)"
      R"("syncState":"synced"})";
  struct Case {
    const char* command;
    std::string_view body;
    Outcome expected;
  };
  // +966 512 345 678 counts as the stored 0512345678: spaces dropped, and a leading 0 where the
  // country code stood. So the create answers successfully with the existing customer instead of
  // adding a second. Blank ids, such as two spaces, count as missing. An approval may name a new
  // customer or an existing one; naming both is refused. A null shift id reads as none given and
  // lists nothing, while a_b is refused as malformed.
  const Case cases[] = {
      {"credit_customers", R"({"query":"RAN"})", {false, "[" + rana + "]"}},
      {"credit_candidates",
       R"({"query":""})",
       {true, R"({"code":"validation","message":"Enabling a House Account is not available at this outlet"})"}},
      {"create_credit_customer",
       R"({"input":{"customerName":"Rana H","mobileNo":"+966 512 345 678"}})",
       {false, R"({"outcome":"duplicate_mobile","customer":)" + rana + "}"}},
      {"create_credit_customer",
       R"({"input":{"customerName":"Rana H","mobileNo":"1","nickname":"R"}})",
       {true,
        "\"invalid args `input` for command `create_credit_customer`: unknown field `nickname`, expected one of "
        "`customerName`, `mobileNo`, `location`, `emailId`, `creditFacility`, `allowDuplicateMobile`, "
        "`creditLimit`, `creditDays`\""}},
      {"approve_credit",
       R"({"action":"credit_facility","approver":"maha","pin":"1234","customer":["C1","0791"],)"
       R"("existing":{"customerKey":"CUST-1"}})",
       {true, R"({"code":"validation","message":"Approve a new customer or an existing one, not both"})"}},
      {"approve_credit",
       R"({"action":"settings","subject":null,"approver":"maha","pin":"1234","customer":null,"existing":null})",
       {true, R"({"code":"validation","message":"settings is not a House Account approval"})"}},
      {"enable_credit_customer",
       R"({"input":{"customerKey":"CUST-1"},"approval":{"action":"credit_facility","subject":"x","approver":"m",)"
       R"("at":"2026-03-14T12:00:00.000Z"}})",
       {true, R"({"code":"validation","message":"Enabling a House Account is not available at this outlet"})"}},
      {"bill_credit_customer",
       R"({"orderLocalId":"  "})",
       {true, R"({"code":"validation","message":"The bill is missing"})"}},
      {"credit_account",
       R"({"customerKey":"CUST-1","limit":-1})",
       {true, "\"invalid args `limit` for command `credit_account`: invalid value: integer `-1`, expected u32\""}},
      // This shell's core has no cashier session of its own: the core refuses.
      {"credit_bills",
       R"({"customerKey":"CUST-404"})",
       {true, R"({"code":"not_configured","message":"the House Account records are not available"})"}},
      {"credit_receipts", R"({"shiftLocalId":"a_b"})", {true, R"({"code":"validation","message":"Invalid shift id"})"}},
      {"credit_receipts", R"({"shiftLocalId":null})", {false, "[]"}},
      {"print_credit_receipt",
       R"({"localId":" "})",
       {true, R"({"code":"validation","message":"The receipt is missing"})"}},
      {"receive_credit_payment",
       R"({"input":{"customerKey":"CUST-1","modeOfPayment":"Cash","amount":"0"}})",
       {true, R"({"code":"not_configured","message":"This till is not registered yet"})"}},
  };
  // The body is printed along with the command, since some commands appear more than once in the
  // table.
  for (const Case& c : cases) EXPECT_EQ(shell.call_json(c.command, c.body), c.expected) << c.command << " " << c.body;
}

}  // namespace
}  // namespace tovira
