/*
 * Checks that an item group needs a name, takes its tree bounds from text or defaults them to 0,
 * and reports where in the text a refusal happened.
 */
#include "pos-core/src/records/masters/item_group.hpp"

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace pos {
namespace {

using testing::failure_message;
using testing::failure_text;
using testing::json;

TEST(ItemGroupRecord, Reads) {
  const auto group = read_item_group_record(json(R"({"name":"Drinks","lft":"12","item_group_name_ar":"مشروبات"})"));
  ASSERT_TRUE(group);
  EXPECT_EQ(group->lft, 12);
  EXPECT_EQ(group->rgt, 0);
  EXPECT_EQ(group->parent_item_group, std::nullopt);
  EXPECT_EQ(group->item_group_name_ar, "مشروبات");
  EXPECT_EQ(failure_message(read_item_group_record(json(R"({"lft":1})"))), "missing field `name`");
  // Reading from text adds the position to the message: "Drinks" with its quotes is 8 characters
  // long, so the error stands at column 8, the end of the value.
  EXPECT_EQ(failure_text(read_json_text(R"("Drinks")", read_item_group_record)),
            R"(invalid type: string "Drinks", expected struct ItemGroupRecord at line 1 column 8)");
}

}  // namespace
}  // namespace pos
