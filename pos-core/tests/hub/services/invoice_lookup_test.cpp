/*
 * Looks up single branch invoices by local id, calling hub_get_invoice directly on a database in a
 * temporary directory, with no hub running. Before each test a profile is cached and one invoice,
 * "inv-7" of the till "T2", is stored. The tests send their parameters as JSON text through ask()
 * and compare either the exact error or parts of the answer.
 */
#include "pos-core/src/hub/services/invoice_lookup.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/branch/branch_documents.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using testing::at;

class HubGetInvoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string text = testing::profile_text();
    ASSERT_TRUE(save_profile_cache(db, read_bootstrap_text(text).value(), parse_json(text).value(), at(8, 0)));
    // The optional columns are left empty, so the lookup also has to manage an invoice without
    // customer, cashier or shift.
    const BranchInvoiceRow row{.local_id = "inv-7",
                               .device_id = "dev-2",
                               .device_short = "T2",
                               .event_id = std::nullopt,
                               .offline_number = "T2-000007",
                               .is_return = false,
                               .return_against_local_id = std::nullopt,
                               .return_against_erp = std::nullopt,
                               .customer = std::nullopt,
                               .customer_local_id = std::nullopt,
                               .customer_name = std::nullopt,
                               .cashier = std::nullopt,
                               .shift_local_id = std::nullopt,
                               .currency = "JOD",
                               .grand_total = "1",
                               .rounded_total = "1",
                               .posting_date = "2026-03-07",
                               .posting_time = "10:00:00",
                               .sync_state = SyncState::at_hub,
                               .payload_json = R"({"items":[]})"};
    ASSERT_TRUE(insert_branch_invoice(db, row, at(9, 0)));
  }
  Result<JsonValue> ask(std::string_view params) { return hub_get_invoice(db, parse_json(params).value()); }

  // Declared before the connection, which is opened in it. Members are destroyed in reverse, so
  // the database closes before its directory goes.
  testing::TempDir dir;
  Connection db = testing::open_core_database(dir);
};

TEST_F(HubGetInvoiceTest, TheIdIsCheckedAsSent) {
  const std::string long_id = fmt::format(R"({{"local_id":"{}"}})", std::string(65, 'a'));
  // A missing id and one that is not a string count as not given, while an empty string counts as
  // given but invalid. The id with a leading space would find "inv-7" if it were trimmed, so its
  // refusal shows that it is not. "inv-8" is well formed and merely unknown.
  const struct {
    std::string params;
    CoreError error;
  } cases[] = {
      {"{}", CoreError::validation("invoice id is required")},
      {R"({"local_id":7})", CoreError::validation("invoice id is required")},
      {long_id, CoreError::validation("Invalid invoice id")},
      {R"({"local_id":" inv-7"})", CoreError::validation("Invalid invoice id")},
      {R"({"local_id":""})", CoreError::validation("Invalid invoice id")},
      {R"({"local_id":"inv-8"})", CoreError::not_found("Invoice not found")},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.params).error(), c.error) << c.params;
}

TEST_F(HubGetInvoiceTest, AnyTillsInvoiceIsAnsweredWithItsShortCode) {
  const auto answer = ask(R"({"local_id":"inv-7"})");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->find("device_short")->as_string(), "T2");
  // Inside the invoice the key is "localId", unlike the "local_id" of the request.
  EXPECT_EQ(answer->find("invoice")->find("localId")->as_string(), "inv-7");
}

}  // namespace
}  // namespace pos
