#include "pos-core/src/records/device/printer_profile.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace pos {
namespace {

TEST(PrinterProfile, DefaultSlotsAreFourWithoutCp850AndEachCallOwnsItsList) {
  const std::vector<CodepageSlot> expected = {
      {Codepage::cp437, 0}, {Codepage::cp858, 19}, {Codepage::cp1252, 16}, {Codepage::cp866, 17}};
  std::vector<CodepageSlot> first = default_codepage_slots();
  EXPECT_EQ(first, expected);
  first[0].number = 5;
  EXPECT_EQ(default_codepage_slots(), expected);
}

}  // namespace
}  // namespace pos
