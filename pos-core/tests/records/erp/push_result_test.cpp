/*
 * Checks the records that report what became of pushed documents, in both directions: reading
 * results and document statuses, and writing the forms a hub answers with. Reading is lenient
 * about some members and strict about others. A list of results fails as a whole on one bad entry,
 * whereas a list of statuses becomes empty. The writing tests compare exact text and then feed the
 * output to the matching reader, so writer and reader have to change together.
 */
#include "pos-core/src/records/erp/push_result.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/decimal_text.hpp"

namespace pos {
namespace {

using testing::dec;

JsonValue json(std::string_view text) {
  // EXPECT is used because ASSERT cannot be placed in a function that returns a value. On bad
  // input the test is marked failed and goes on with a default JsonValue.
  auto parsed = parse_json(text);
  EXPECT_TRUE(parsed) << parsed.error().text();
  return parsed ? *parsed : JsonValue();
}

// Gives a fixed phrase for a successful read, so error() is called only when there is an error.
template <class T>
std::string failure(const JsonResult<T>& result) {
  return result ? "(read without failure)" : result.error().message;
}

TEST(PushResultReader, AResultWithOnlyItsEventIdTakesTheDefaults) {
  const JsonValue value = json(R"({"event_id":"ev-1","later":[1]})");
  const auto result = read_push_result(value);
  ASSERT_TRUE(result) << result.error().text();
  // `raw` keeps the entire value as it came, including the unknown `later` member that no field
  // holds.
  EXPECT_EQ(*result, (PushResult{.event_id = "ev-1", .raw = value}));
}

TEST(PushResultReader, ReadsEveryField) {
  const auto result = read_json_text(
      R"({"event_id":"ev-1","status":"ok","doctype":"Sales Invoice","name":"ACC-SINV-1","docstatus":1,)"
      R"("modified":"2026-03-07 12:00:00.5","totals":{"grand_total":"12.50","rounded_total":12.5},)"
      R"("fawtara_status":"Accepted","error":{"code":"validation","message":"Bad","retryable":false},"at_hub":false})",
      read_push_result);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->status, "ok");
  EXPECT_EQ(result->doctype, "Sales Invoice");
  EXPECT_EQ(result->name, "ACC-SINV-1");
  EXPECT_EQ(result->docstatus, 1);
  EXPECT_EQ(result->modified, "2026-03-07 12:00:00.5");
  ASSERT_TRUE(result->totals);
  // Compared as text because the number of decimals must survive: "12.50" keeps its trailing zero
  // while the number 12.5 stays as written.
  EXPECT_EQ(result->totals->grand_total->to_string(), "12.50");
  EXPECT_EQ(result->totals->rounded_total->to_string(), "12.5");
  EXPECT_EQ(result->totals->outstanding_amount, std::nullopt);
  EXPECT_EQ(result->fawtara_status, "Accepted");
  EXPECT_EQ(result->error, (PushErrorBody{"validation", "Bad", false}));
  // The first 16 characters are enough to show that `raw` is filled when reading from text, too.
  EXPECT_EQ(write_json(result->raw).substr(0, 16), R"({"event_id":"ev-)");
}

TEST(PushResultReader, LenientFields) {
  // The defaults are the values expected when a member is absent or unusable, so a case states
  // only what differs.
  struct Case {
    std::string members;
    std::int64_t docstatus = 0;
    bool at_hub = false;
    std::optional<std::string> name = std::nullopt;
  };
  // Document status 2.9 is cut to 2, true counts as 1 and "one" falls back to 0. The flag accepts
  // "yes" and 1 but not "TRUE", so case matters. A name that is blank or a list is absent, while
  // the number 1234 becomes text.
  const Case cases[] = {
      {R"("docstatus":"1")", 1},  {R"("docstatus":"one")", 0},
      {R"("docstatus":null)", 0}, {R"("docstatus":2.9)", 2},
      {R"("docstatus":true)", 1}, {R"("at_hub":"yes")", 0, true},
      {R"("at_hub":1)", 0, true}, {R"("at_hub":"TRUE")", 0, false},
      {R"("name":"   ")"},        {R"("name":1234)", 0, false, "1234"},
      {R"("name":[ "x" ])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    // No case has an `event_id`, which shows that this reader does not require it.
    const auto result = read_push_result(json("{" + c.members + "}"));
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->docstatus, c.docstatus);
    EXPECT_EQ(result->at_hub, c.at_hub);
    EXPECT_EQ(result->name, c.name);
  }
}

TEST(PushResultReader, ErrorsAndTotals) {
  const auto empty_error = read_push_result(json(R"({"status":"error","error":{}})"));
  ASSERT_TRUE(empty_error) << empty_error.error().text();
  // An empty error object still counts as an error being present, with default contents; only null
  // or absence means there is none.
  EXPECT_EQ(empty_error->error, PushErrorBody{});

  const auto blank_total = read_push_result(json(R"({"totals":{"grand_total":"","outstanding_amount":null}})"));
  ASSERT_TRUE(blank_total) << blank_total.error().text();
  // An empty string is read as an amount of zero, while null leaves the amount absent.
  EXPECT_EQ(blank_total->totals, (PushTotals{.grand_total = dec("0")}));

  const auto null_parts = read_push_result(json(R"({"totals":null,"error":null})"));
  ASSERT_TRUE(null_parts);
  EXPECT_EQ(null_parts->totals, std::nullopt);
  EXPECT_EQ(null_parts->error, std::nullopt);
}

TEST(PushResultReader, Refusals) {
  struct Case {
    std::string text;
    std::string message;
  };
  // `retryable` is strict, unlike `at_hub`: the string "true" is refused. Results, totals and
  // errors have no positional form, so an array is the wrong type whatever its length.
  const Case cases[] = {
      {R"({"error":{"retryable":"true"}})", R"(invalid type: string "true", expected a boolean)"},
      {R"({"totals":{"grand_total":"abc"}})", R"(invalid decimal: "abc")"},
      {R"({"totals":[1,2,3]})", "invalid type: sequence, expected struct PushTotals"},
      {R"({"error":"failed"})", R"(invalid type: string "failed", expected struct PushErrorBody)"},
      {R"({"status":"ok","status":"error"})", "duplicate field `status`"},
      {R"({"totals":{"grand_total":1,"grand_total":2}})", "duplicate field `grand_total`"},
      {R"(["ev-1","ok"])", "invalid type: sequence, expected struct PushResult"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(failure(read_push_result(json(c.text))), c.message);
  }
}

TEST(PushResultReader, AListIsReadWholeOrNotAtAll) {
  const auto two = read_push_results(json(R"([{"event_id":"a"},{"event_id":"b","at_hub":true}])"));
  ASSERT_TRUE(two) << two.error().text();
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].event_id, "b");

  // The first entry is fine, but the second one's error becomes the outcome and no partial list is
  // returned.
  EXPECT_EQ(failure(read_push_results(json(R"([{"event_id":"a"},{"error":{"retryable":1}}])"))),
            "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(failure(read_push_results(json(R"({"results":[]})"))), "invalid type: map, expected a sequence");
}

TEST(HubDocStatusReader, ReadsAndRefuses) {
  // `result` is kept as a JSON value without being interpreted, and the null `error_message` reads
  // as absent.
  const auto status = read_hub_doc_status(
      json(R"({"local_id":"inv-1","status":"synced","name":"ACC-1","totals":{"grand_total":"3.500"},)"
           R"("result":{"status":"ok"},"error_message":null,"extra":1})"));
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(*status, (HubDocStatus{.local_id = "inv-1",
                                   .status = "synced",
                                   .name = "ACC-1",
                                   .totals = PushTotals{.grand_total = dec("3.500")},
                                   .result = json(R"({"status":"ok"})")}));

  // `local_id` is the required member here, in contrast to the `event_id` of a push result.
  EXPECT_EQ(failure(read_hub_doc_status(json(R"({"status":"synced"})"))), "missing field `local_id`");
  EXPECT_EQ(failure(read_hub_doc_status(json(R"({"local_id":"a","local_id":"b"})"))), "duplicate field `local_id`");
  EXPECT_EQ(read_hub_doc_status(json(R"({"local_id":"a","result":null})"))->result, std::nullopt);
}

TEST(HubDocStatusReader, AnUnreadableAnswerIsNoStatuses) {
  EXPECT_EQ(read_hub_doc_statuses(json(R"([{"local_id":"a"},{"local_id":"b"}])")).size(), 2u);
  // The second entry lacks its `local_id`, which discards the valid first one as well. The
  // function returns a plain list, so the caller cannot tell this from an answer with no statuses.
  EXPECT_TRUE(read_hub_doc_statuses(json(R"([{"local_id":"a"},{"status":"synced"}])")).empty());
  EXPECT_TRUE(read_hub_doc_statuses(json(R"({"local_id":"a"})")).empty());
}

TEST(PushTotalsText, WrittenInDeclarationOrderAndReadBackLeniently) {
  const PushTotals totals{.grand_total = dec("12.50"), .outstanding_amount = dec("-0.005")};
  const std::string text = push_totals_json(totals);
  // Absent amounts are written as null rather than left out, and reading the text back turns them
  // into absent ones again.
  EXPECT_EQ(text, R"({"grand_total":"12.50","rounded_total":null,"outstanding_amount":"-0.005"})");
  EXPECT_EQ(push_totals_from_text(text), totals);
  EXPECT_EQ(push_totals_from_text(std::nullopt), std::nullopt);
  // Text cut off in the middle and text with a bad amount both give no totals instead of an error,
  // just like having no text.
  EXPECT_EQ(push_totals_from_text(R"({"grand_total":)"), std::nullopt);
  EXPECT_EQ(push_totals_from_text(R"({"grand_total":"x"})"), std::nullopt);
}

TEST(HubWireForms, PushResultsInTheirThreeShapes) {
  struct Case {
    std::string name;
    JsonValue written;
    std::string text;
  };
  // A repeat whose earlier status is "error" and which has no name is answered exactly like a
  // first acceptance: "ok" and still at the hub. Once synced with a name it becomes "duplicate",
  // carries the name and is no longer at the hub. A refusal is marked as not retryable.
  const Case cases[] = {
      {"accepted", hub_accepted_result("ev-1", "Sales Invoice"),
       R"({"at_hub":true,"docstatus":0,"doctype":"Sales Invoice","error":null,"event_id":"ev-1",)"
       R"("fawtara_status":null,"modified":null,"name":null,"status":"ok","totals":null})"},
      {"repeated, still at the hub", hub_repeated_result("ev-1", "Sales Invoice", "error", std::nullopt),
       R"({"at_hub":true,"docstatus":0,"doctype":"Sales Invoice","error":null,"event_id":"ev-1",)"
       R"("fawtara_status":null,"modified":null,"name":null,"status":"ok","totals":null})"},
      {"repeated, forwarded", hub_repeated_result("ev-1", "Sales Invoice", "synced", "ACC-1"),
       R"({"at_hub":false,"docstatus":0,"doctype":"Sales Invoice","error":null,"event_id":"ev-1",)"
       R"("fawtara_status":null,"modified":null,"name":"ACC-1","status":"duplicate","totals":null})"},
      {"refused", hub_refused_result("ev-2", "payload_conflict", "Conflict: payload differs"),
       R"({"at_hub":false,"docstatus":0,"doctype":null,)"
       R"("error":{"code":"payload_conflict","message":"Conflict: payload differs","retryable":false},)"
       R"("event_id":"ev-2","fawtara_status":null,"modified":null,"name":null,"status":"error","totals":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Members come out in alphabetical order, unlike the totals text above, which follows the
    // declaration.
    EXPECT_EQ(write_json(c.written), c.text);
    EXPECT_TRUE(read_push_result(c.written));
  }
}

TEST(HubWireForms, DocStatusesLeaveOutAnAbsentResult) {
  // The first status sets as little as possible and the second nearly everything, so the two show
  // which empty members are written as null. `result` is the one left out entirely.
  const std::vector<HubDocStatus> statuses = {
      {.local_id = "inv-1", .aggregate_type = "Sales Invoice", .status = "at_hub"},
      {.local_id = "inv-2",
       .aggregate_type = "Sales Invoice",
       .status = "synced",
       .name = "ACC-2",
       .modified = "2026-03-07 12:00:00",
       .totals = PushTotals{.rounded_total = dec("4")},
       .fawtara_status = "Accepted",
       .result = json(R"({"status":"ok"})")},
  };
  const JsonValue written = hub_doc_statuses_json(statuses);
  EXPECT_EQ(write_json(written),
            R"([{"aggregate_type":"Sales Invoice","error_message":null,"fawtara_status":null,"local_id":"inv-1",)"
            R"("modified":null,"name":null,"status":"at_hub","totals":null},)"
            R"({"aggregate_type":"Sales Invoice","error_message":null,"fawtara_status":"Accepted","local_id":"inv-2",)"
            R"("modified":"2026-03-07 12:00:00","name":"ACC-2","result":{"status":"ok"},"status":"synced",)"
            R"("totals":{"grand_total":null,"outstanding_amount":null,"rounded_total":"4"}}])");
  // A full round trip: nulls and the omitted `result` must both read back as absent for the lists
  // to be equal.
  EXPECT_EQ(read_hub_doc_statuses(written), statuses);
}

}  // namespace
}  // namespace pos
