/*
 * Checks that a credit print leaves out the new balance and its time when they are not known,
 * writing no null for them, and that both the full and the bare record read back equal from the
 * written value.
 */
#include "restaurant-core/src/records/credit/credit_print.hpp"

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"

namespace restaurant {
namespace {

TEST(CreditPrint, WrittenWithWhatIsKnownAndReadBack) {
  const CreditPrint full{"Rana", "12.34", "52.34", "2026-12-21 17:55"};
  const CreditPrint bare{"Omar", "3.00"};
  EXPECT_EQ(pos::write_json(credit_print_json(full)),
            R"({"customer":"Rana","onAccount":"12.34","newOutstanding":"52.34","asOf":"2026-12-21 17:55"})");
  EXPECT_EQ(pos::write_json(credit_print_json(bare)), R"({"customer":"Omar","onAccount":"3.00"})");
  for (const CreditPrint& print : {full, bare}) EXPECT_EQ(read_credit_print(credit_print_json(print)), print);
}

}  // namespace
}  // namespace restaurant
