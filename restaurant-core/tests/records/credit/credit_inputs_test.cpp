/*
 * Checks the readers for credit inputs and the writers for credit customer data. The input readers
 * take objects or positional arrays, but differ in strictness: the new customer refuses unknown
 * keys, while the facility input ignores them. On the writing side, the tests separate figures
 * that are left out when unknown from those written as null, and fix the order of the keys.
 */
#include "restaurant-core/src/records/credit/credit_inputs.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::failure_message;
using pos::testing::json;

// A text that must fail to read, with the exact message it must give.
struct Refusal {
  std::string_view text;
  std::string_view message;
};

TEST(NewCreditCustomerInput, ReadsNameAndMobileAloneWithDefaults) {
  // Two members are enough in either form; the other six take their defaults, so both results
  // equal a record built from name and mobile alone.
  EXPECT_EQ(read_new_credit_customer_input(json(R"({"customerName":"Sara","mobileNo":"0501"})")).value(),
            (NewCreditCustomerInput{"Sara", "0501"}));
  EXPECT_EQ(read_new_credit_customer_input(json(R"(["Sara","0501"])")).value(),
            (NewCreditCustomerInput{"Sara", "0501"}));
  // An explicit null for emailId counts as not given. The day count 4294967295 is the largest
  // value 32 unsigned bits can hold, so the upper limit itself must still read.
  const auto full = read_new_credit_customer_input(
      json(R"({"customerName":"Sara","mobileNo":"0501","location":"Block 4","emailId":null,)"
           R"("creditFacility":{"action":"credit_facility","approver":"mgr","at":"2026-12-26T10:00:00.000Z"},)"
           R"("allowDuplicateMobile":true,"creditLimit":"500.00","creditDays":4294967295})"));
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->location, "Block 4");
  EXPECT_EQ(full->email_id, std::nullopt);
  ASSERT_TRUE(full->credit_facility);
  EXPECT_EQ(full->credit_facility->approver, "mgr");
  EXPECT_TRUE(full->allow_duplicate_mobile);
  EXPECT_EQ(full->credit_limit, "500.00");
  EXPECT_EQ(full->credit_days, 4294967295u);
  EXPECT_EQ(read_new_credit_customer_input(json(R"({"customerName":"S","mobileNo":"1","creditDays":null})"))
                .value()
                .credit_days,
            std::nullopt);
}

TEST(NewCreditCustomerInput, RefusesWhatTheTableDoesNotAllow) {
  // The day count fails just outside its range, at -1 and at 4294967296, and as a fraction. Null
  // is refused for allowDuplicateMobile although creditDays accepts it, because the flag is a
  // plain boolean with a default, not an optional value. Arrays are limited at both ends: one
  // value is too few for the two required members, and nine exceed the eight there are.
  const Refusal cases[] = {
      {R"({"customerName":"S","mobileNo":"1","note":"x"})",
       "unknown field `note`, expected one of `customerName`, `mobileNo`, `location`, `emailId`, `creditFacility`, "
       "`allowDuplicateMobile`, `creditLimit`, `creditDays`"},
      {R"({"customerName":"S","mobileNo":"1","creditDays":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"customerName":"S","mobileNo":"1","creditDays":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"customerName":"S","mobileNo":"1","creditDays":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"customerName":"S","mobileNo":"1","allowDuplicateMobile":null})", "invalid type: null, expected a boolean"},
      {R"({"customerName":"S"})", "missing field `mobileNo`"},
      {R"({"customerName":"S","customerName":"T","mobileNo":"1"})", "duplicate field `customerName`"},
      {R"(["S"])", "invalid length 1, expected struct NewCreditCustomerInput with 8 elements"},
      {R"(["S","1",null,null,null,false,null,null,0])", "invalid length 9, expected fewer elements in array"},
      {R"("Sara")", R"(invalid type: string "Sara", expected struct NewCreditCustomerInput)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_message(read_new_credit_customer_input(json(c.text))), c.message);
}

TEST(CreditInputs, SmallRecordsReadTheirFormsAndRefuseShortOnes) {
  // The unknown "extra" is skipped here, unlike in the new customer input, and the member between
  // key and days stays empty.
  EXPECT_EQ(read_enable_facility_input(json(R"({"customerKey":"C-1","extra":1,"creditDays":30})")).value(),
            (EnableFacilityInput{"C-1", std::nullopt, 30u}));
  EXPECT_EQ(read_day_open_approval(json(R"(["mgr","1234"])")).value(), (DayOpenApproval{"mgr", "1234", std::nullopt}));
  EXPECT_EQ(read_expense_approval(json(R"({"approver":"mgr","pin":"1234"})")).value(),
            (ExpenseApproval{"mgr", "1234"}));
  // A null tender is a successful read that holds nothing, so it is value() that equals nullopt.
  EXPECT_EQ(read_credit_tender(json("null")).value(), std::nullopt);
  EXPECT_EQ(read_credit_tender(json(R"({"customerKey":"C-1","amount":"12.50"})")).value(),
            (CreditTender{"C-1", "12.50"}));
  // The message for a numeric pin names only the type and does not repeat the number.
  const Refusal refused[] = {
      {R"(["mgr"])", "invalid length 1, expected struct DayOpenApproval with 3 elements"},
      {R"(["mgr","1234","late",1])", "invalid length 4, expected fewer elements in array"},
      {R"({"approver":"mgr","pin":1234})", "invalid type: integer, expected a string"},
  };
  for (const auto& c : refused) EXPECT_EQ(failure_message(read_day_open_approval(json(c.text))), c.message);
  EXPECT_EQ(failure_message(read_credit_tender(json(R"({"customerKey":"C-1"})"))), "missing field `amount`");
  EXPECT_EQ(failure_message(read_enable_facility_input(json("{}"))), "missing field `customerKey`");
}

// A customer with only an id, a name and a sync state, so every other member shows how it is
// written when unset.
pos::CreditCustomerView sara() {
  pos::CreditCustomerView view;
  view.local_id = "c-1";
  view.customer_name = "Sara";
  view.sync_state = pos::SyncState::queued;
  return view;
}

TEST(CreditCustomerView, UnknownFiguresAreLeftOut) {
  // erpName, mobileNo and taxId stay as null when unset; creditEnabled, location, overdue and
  // oldestUnpaid have no key at all.
  EXPECT_EQ(
      pos::write_json(credit_customer_view_json(sara())),
      R"({"localId":"c-1","erpName":null,"customerName":"Sara","mobileNo":null,"taxId":null,"syncState":"queued"})");
  pos::CreditCustomerView full = sara();
  full.erp_name = "CUST-1";
  // A known false differs from unknown: it has to appear in the text.
  full.credit_enabled = false;
  full.location = "Block 4";
  full.overdue = "10.00";
  full.oldest_unpaid = "2026-11-01";
  pos::JsonValue answer = pos::JsonValue::object();
  put_credit_so_far_entry(answer, CreditSoFar{full, "25.00"});
  // An unknown flag adds no entry, so the answer below holds creditSoFar alone.
  put_credit_enabled_entry(answer, std::nullopt);
  // Within this entry the keys are sorted, so amount comes before customer and creditEnabled
  // before customerName, unlike the order credit_customer_view_json gives above.
  EXPECT_EQ(pos::write_json(answer),
            R"({"creditSoFar":{"amount":"25.00","customer":{"creditEnabled":false,"customerName":"Sara",)"
            R"("erpName":"CUST-1","localId":"c-1","location":"Block 4","mobileNo":null,"oldestUnpaid":"2026-11-01",)"
            R"("overdue":"10.00","syncState":"queued","taxId":null}}})");
  pos::JsonValue none = pos::JsonValue::object();
  // An absent credit so far still gets its key, with null, in contrast to the absent flag above.
  put_credit_so_far_entry(none, std::nullopt);
  put_credit_enabled_entry(none, true);
  EXPECT_EQ(pos::write_json(none), R"({"creditSoFar":null,"creditEnabled":true})");
}

TEST(ShareMap, LabelsAreWrittenAscending) {
  ShareMap shares;
  // Labels are added out of order to show the sorting, which goes by character code: the capital B
  // comes before the small s. The numbers in a list keep their given order and sign, and an empty
  // list is still written.
  shares["seat 2"] = {-2, 3};
  shares["seat 1"] = {1};
  shares["Bar"] = {};
  EXPECT_EQ(pos::write_json(share_map_json(shares)), R"({"Bar":[],"seat 1":[1],"seat 2":[-2,3]})");
  EXPECT_EQ(pos::write_json(share_map_json({})), "{}");
}

}  // namespace
}  // namespace restaurant
