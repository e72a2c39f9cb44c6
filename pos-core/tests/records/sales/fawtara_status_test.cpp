/*
 * Checks that the different shapes of a status answer come out as one list of records: a bare
 * list, an object holding the list under "results", or null for nothing to report. Anything else
 * must fail with the exact message given in the table.
 */
#include "pos-core/src/records/sales/fawtara_status.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"

namespace pos {
namespace {

JsonValue json(std::string_view text) { return parse_json(text).value(); }

TEST(FawtaraStatusAnswer, Normalised) {
  // Shared by both accepted shapes. The blank document_id in one and its absence in the other both
  // read as no value.
  const std::vector<FawtaraStatusRecord> one = {{"L1", std::nullopt, "Accepted", std::nullopt}};
  const struct {
    std::string_view text;
    std::vector<FawtaraStatusRecord> records;
    // Empty marks a row that must succeed; otherwise the records column is not looked at.
    std::string_view error;
  } cases[] = {
      {"null", {}, ""},
      {R"([{"local_id":"L1","fawtara_status":"Accepted","document_id":" "}])", one, ""},
      {R"({"results":[{"local_id":"L1","fawtara_status":"Accepted"}]})", one, ""},
      {R"({"results":null})", {}, "invalid type: null, expected a sequence"},
      {R"({"other":[]})", {}, "invalid type: null, expected a sequence"},
      {R"([{"fawtara_status":"Accepted"}])", {}, "missing field `local_id`"},
      {R"("Accepted")", {}, R"(invalid type: string "Accepted", expected a sequence)"},
  };
  for (const auto& c : cases) {
    const auto read = read_fawtara_status_answer(json(c.text));
    if (c.error.empty()) {
      ASSERT_TRUE(read) << c.text << ": " << read.error().message;
      EXPECT_EQ(*read, c.records) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error().message, c.error) << c.text;
    }
  }
  // A null local_id becomes empty text, whereas an absent one fails the read. Callers therefore
  // cannot take a successful read to mean that the id is filled in.
  EXPECT_EQ(read_fawtara_status_answer(json(R"([{"local_id":null}])"))->at(0).local_id, "");
}

}  // namespace
}  // namespace pos
