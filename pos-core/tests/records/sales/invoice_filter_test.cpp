/*
 * Checks the reader that turns a JSON object into an InvoiceFilter, and the separate function that
 * turns the filter's limit into a listing size. The reader keeps a limit of 0 as sent; the bounds
 * are applied later by invoice_filter_limit. Refusals are compared by their whole message, so a
 * change of wording in the reader fails here.
 */
#include "pos-core/src/records/sales/invoice_filter.hpp"

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"

namespace pos {
namespace {

using testing::failure_message;
using testing::json;

TEST(InvoiceFilter, ReadsEveryField) {
  const auto filter = read_invoice_filter(
      json(R"({"scope":"branch","query":" 100% ","kind":"sales","syncState":"at_hub","limit":20})"));
  ASSERT_TRUE(filter) << filter.error().text();
  // The query keeps its outer spaces and its percent sign: reading neither trims nor escapes it.
  EXPECT_EQ(*filter, (InvoiceFilter{InvoiceScope::branch, " 100% ", InvoiceKind::sales, SyncState::at_hub, 20}));

  // A null scope or syncState and a missing query read as none. A kind may also be an object whose
  // one key is the variant and whose value is null.
  const auto bare = read_invoice_filter(json(R"({"scope":null,"kind":{"returns":null},"syncState":null,"limit":0})"));
  ASSERT_TRUE(bare) << bare.error().text();
  EXPECT_EQ(*bare, (InvoiceFilter{std::nullopt, std::nullopt, InvoiceKind::returns, std::nullopt, 0}));
}

TEST(InvoiceFilter, RefusesWhatIsNotStrictlyItsForm) {
  struct Case {
    const char* text;
    const char* message;
  };
  // 4294967296 is 2^32, one past the largest u32, and is refused rather than wrapped to 0.
  const Case cases[] = {
      {R"({"kind":{"returns":1},"limit":1})", "invalid type: integer `1`, expected unit"},
      {R"({"kind":{"all":null,"sales":null},"limit":1})", "invalid value: map, expected map with a single key"},
      {R"({"kind":{},"limit":1})", "invalid value: map, expected map with a single key"},
      {R"({"kind":"Sales","limit":1})", "unknown variant `Sales`, expected one of `all`, `sales`, `returns`"},
      {R"({"kind":["sales"],"limit":1})", "invalid type: sequence, expected string or map"},
      {R"({"limit":1})", "missing field `kind`"},
      {R"({"kind":"all","limit":2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"kind":"all","limit":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"all","limit":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"scope":"shop","kind":"all","limit":1})", "unknown variant `shop`, expected `till` or `branch`"},
      {R"({"kind":"all","syncState":"done","limit":1})",
       "unknown variant `done`, expected one of `local`, `queued`, `at_hub`, `synced`, `error`, `blocked`, `refused`"},
      {R"({"kind":"all","query":5,"limit":1})", "invalid type: integer `5`, expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_message(read_invoice_filter(json(c.text))), c.message) << c.text;
}

TEST(InvoiceFilter, LimitIsHeldToOneToFiveHundred) {
  // Both bounds are included: 0 is raised to 1, 37 passes unchanged and 10000 is cut to 500.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {1, 1}, {37, 37}, {500, 500}, {10000, 500}};
  for (const auto& [limit, listed] : cases) {
    EXPECT_EQ(invoice_filter_limit({std::nullopt, std::nullopt, InvoiceKind::all, std::nullopt, limit}), listed)
        << limit;
  }
}

}  // namespace
}  // namespace pos
