/*
 * Checks that a unit of measure needs a name and that its whole-number flag and optional stamp are
 * read loosely.
 */
#include "pos-core/src/records/masters/uom.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace pos {
namespace {

using testing::failure_message;
using testing::json;

TEST(UomRecord, Reads) {
  const auto box = read_json_text(R"({"name":"Box","must_be_whole_number":1,"modified":null})", read_uom_record);
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (UomRecord{"Box", true, std::nullopt}));
  // The flag is on for the number 1 above, but "TRUE" in capitals is not a known spelling and
  // quietly reads as false.
  EXPECT_FALSE(read_uom_record(json(R"({"name":"Kg","must_be_whole_number":"TRUE"})"))->must_be_whole_number);
  EXPECT_EQ(failure_message(read_uom_record(json("{}"))), "missing field `name`");
}

}  // namespace
}  // namespace pos
