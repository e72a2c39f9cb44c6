#include "restaurant-core/src/records/reports/report.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::failure_message;
using pos::testing::json;

TEST(SalesReportKindReader, ReadsNullTextAndSingleKeyObjects) {
  struct Case {
    const char* json;
    std::optional<SalesReportKind> kind;
  };
  const Case cases[] = {
      {"null", std::nullopt},
      {R"("daily")", SalesReportKind::daily},
      {R"("providers")", SalesReportKind::providers},
      {R"({"cashiers":null})", SalesReportKind::cashiers},
  };
  for (const Case& c : cases) {
    const auto kind = read_sales_report_kind(json(c.json));
    ASSERT_TRUE(kind) << c.json << ": " << failure_message(kind);
    EXPECT_EQ(*kind, c.kind) << c.json;
  }
}

TEST(SalesReportKindReader, RefusesOtherSpellingsAndShapes) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"("Daily")",
       "unknown variant `Daily`, expected one of `daily`, `items`, `categories`, `providers`, `payments`, `cashiers`"},
      {R"({"weekly":null})",
       "unknown variant `weekly`, expected one of `daily`, `items`, `categories`, `providers`, `payments`, `cashiers`"},
      {R"({"items":1})", "invalid type: integer `1`, expected unit"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"items":null,"daily":null})", "invalid value: map, expected map with a single key"},
      {"3", "invalid type: integer `3`, expected string or map"},
      {"true", "invalid type: boolean `true`, expected string or map"},
      {R"(["daily"])", "invalid type: sequence, expected string or map"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_message(read_sales_report_kind(json(c.json))), c.message) << c.json;
}

TEST(ReportAnswerReader, ConfirmedOnlyWithAType) {
  struct Case {
    const char* json;
    std::optional<std::string> confirmed_type;
  };
  const Case cases[] = {
      {"{}", std::nullopt},
      {R"({"confirmedType":null})", std::nullopt},
      {R"({"confirmedType":"waiter","checkedAt":"x"})", "waiter"},
      {R"(["kds"])", "kds"},
      {"[null]", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto answer = read_report_answer(json(c.json));
    ASSERT_TRUE(answer) << c.json << ": " << failure_message(answer);
    EXPECT_EQ(answer->confirmed_type, c.confirmed_type) << c.json;
    EXPECT_EQ(answer->confirmed(), c.confirmed_type.has_value()) << c.json;
  }
}

TEST(ReportAnswerReader, RefusesRepeatsLengthsAndTypes) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"confirmedType":"a","confirmedType":"b"})", "duplicate field `confirmedType`"},
      {"[]", "invalid length 0, expected struct ReportAnswer with 1 element"},
      {R"(["a","b"])", "invalid length 2, expected fewer elements in array"},
      {R"("kds")", R"(invalid type: string "kds", expected struct ReportAnswer)"},
      {R"({"confirmedType":1})", "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_message(read_report_answer(json(c.json))), c.message) << c.json;
}

}  // namespace
}  // namespace restaurant
