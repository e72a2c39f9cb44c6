/*
 * Exercises the customer reader on JSON text, through helpers that return either the record or the
 * error message. The name member has to be there, though it may be null, and most other members
 * fall back to an empty value when absent. The credit and location members are read loosely, while
 * repeated members and values that are not a record are refused. The same record can also arrive
 * as an array, where position takes the place of the member name.
 */
#include "pos-core/src/records/masters/customer_record.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"

namespace pos {
namespace {

using Text = std::optional<std::string>;

// On failure the test is marked failed and an empty record is returned, so the caller's later
// checks still run without touching a missing value.
CustomerRecord customer(std::string_view text) {
  auto read = read_json_text(text, read_customer_record);
  EXPECT_TRUE(read) << text << ": " << (read ? std::string() : read.error().text());
  return read ? *read : CustomerRecord{};
}

// If the text is read after all, a fixed phrase is returned. It matches no expected message, so an
// unexpected success shows up as a plain mismatch.
std::string failure(std::string_view text) {
  auto read = read_json_text(text, read_customer_record);
  return read ? std::string("(read without failure)") : read.error().message;
}

TEST(CustomerRecordReader, ReadsEveryFieldAndItsDefaults) {
  // The credit limit stays text, so the zeros of "1500.00" survive, and the spaces around the
  // location are kept. The unknown loyalty_points member is ignored.
  const auto full = customer(
      R"({"name":"CUST-0001","customer_name":"Rana Haddad","customer_group":"Retail","mobile_no":"0790000000",)"
      R"("email_id":"rana@example.com","tax_id":"123","disabled":1,"tovira_local_id":"c-1",)"
      R"("modified":"2026-12-01 10:00:00.5","credit_limit":"1500.00","credit_enabled":"yes","location":" Abdoun ",)"
      R"("loyalty_points":40})");
  EXPECT_EQ(full.name, "CUST-0001");
  EXPECT_EQ(full.customer_name, "Rana Haddad");
  EXPECT_EQ(full.customer_group, "Retail");
  EXPECT_EQ(full.mobile_no, "0790000000");
  EXPECT_EQ(full.email_id, "rana@example.com");
  EXPECT_EQ(full.tax_id, "123");
  EXPECT_TRUE(full.disabled);
  EXPECT_EQ(full.tovira_local_id, "c-1");
  EXPECT_EQ(full.modified, "2026-12-01 10:00:00.5");
  EXPECT_EQ(full.credit_limit, "1500.00");
  EXPECT_EQ(full.credit_enabled, true);
  EXPECT_EQ(full.location, " Abdoun ");

  // A null name counts as present and reads as empty text, while leaving the member out is an
  // error. An absent credit_enabled stays unset, which is different from false, whereas an absent
  // disabled is simply false.
  const auto bare = customer(R"({"name":null})");
  EXPECT_EQ(bare.name, "");
  EXPECT_EQ(bare.customer_name, "");
  EXPECT_FALSE(bare.disabled);
  EXPECT_EQ(bare.customer_group, std::nullopt);
  EXPECT_EQ(bare.tovira_local_id, std::nullopt);
  EXPECT_EQ(bare.credit_limit, std::nullopt);
  EXPECT_EQ(bare.credit_enabled, std::nullopt);
  EXPECT_EQ(bare.location, std::nullopt);
}

// The limit is not checked as a number here, so "abc" passes through and code that uses it must
// expect that. A blank limit is unset, and 500 becomes "500". For credit_enabled, "no" and 0 mean
// false, but an array leaves it unset. The key tovira_location fills the same field as location.
TEST(CustomerRecordReader, LenientValues) {
  const struct {
    std::string_view members;
    Text credit_limit;
    std::optional<bool> credit_enabled;
    Text location;
  } cases[] = {
      {R"("credit_limit":500)", "500", std::nullopt, std::nullopt},
      {R"("credit_limit":"  ")", std::nullopt, std::nullopt, std::nullopt},
      {R"("credit_limit":"abc")", "abc", std::nullopt, std::nullopt},
      {R"("credit_enabled":null)", std::nullopt, std::nullopt, std::nullopt},
      {R"("credit_enabled":"no")", std::nullopt, false, std::nullopt},
      {R"("credit_enabled":0)", std::nullopt, false, std::nullopt},
      {R"("credit_enabled":[true])", std::nullopt, std::nullopt, std::nullopt},
      {R"("tovira_location":"Sweifieh")", std::nullopt, std::nullopt, "Sweifieh"},
      {R"("location":null)", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = customer(std::string(R"({"name":"C",)") + std::string(c.members) + "}");
    EXPECT_EQ(read.credit_limit, c.credit_limit) << c.members;
    EXPECT_EQ(read.credit_enabled, c.credit_enabled) << c.members;
    EXPECT_EQ(read.location, c.location) << c.members;
  }
}

// Because location and tovira_location share one field, sending both is a duplicate in either
// order, and the message names `location` each time. Without that rule the order of the members
// would decide which value wins. The array case has 13 elements, one more than the record takes.
TEST(CustomerRecordReader, Refusals) {
  const struct {
    std::string_view text, message;
  } cases[] = {
      {R"({"customer_name":"Rana"})", "missing field `name`"},
      {R"("CUST-1")", "invalid type: string \"CUST-1\", expected struct CustomerRecord"},
      {"null", "invalid type: null, expected struct CustomerRecord"},
      {R"({"name":"C","location":"A","tovira_location":"B"})", "duplicate field `location`"},
      {R"({"name":"C","tovira_location":"B","location":"A"})", "duplicate field `location`"},
      {R"({"name":"C","name":"D"})", "duplicate field `name`"},
      {R"(["C","N","G","M","E","T",false,null,null,null,null,"L","X"])",
       "invalid length 13, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;
}

TEST(CustomerRecordReader, PositionalForm) {
  // Twelve elements: disabled is the seventh, tovira_local_id the eighth, and the credit limit,
  // credit flag and location are the last three. Adding or moving a field in the reader shifts
  // these places and would misread arrays already in use.
  const auto read = customer(R"(["C","Rana",null,null,null,null,true,"c-1",null,"10",false,"Abdoun"])");
  EXPECT_EQ(read.name, "C");
  EXPECT_TRUE(read.disabled);
  EXPECT_EQ(read.tovira_local_id, "c-1");
  EXPECT_EQ(read.credit_limit, "10");
  EXPECT_EQ(read.credit_enabled, false);
  EXPECT_EQ(read.location, "Abdoun");
}

}  // namespace
}  // namespace pos
