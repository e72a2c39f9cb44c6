/*
 * Applies pages of pulled customer records, given as JSON text, to a database file and checks the
 * rows they leave. Test pages go through apply, which parses the text, opens a transaction, calls
 * apply_customer_page and commits on success; ok does the same and expects it to succeed. A page
 * with records needs a cached POS Profile, because its currency precision turns credit limits into
 * minor units, so tests call cache_profile first. The cases cover how a record finds its row, how
 * values are normalised, what tombstones do and what a failing page leaves behind.
 */
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using Text = std::optional<std::string>;
using Limit = std::optional<std::int64_t>;

const Instant kNow = sys_days{2026y / 12 / 21} + 9h;
// A second pull time, one hour on, for applying the same customer again.
const Instant kLater = kNow + 1h;

// A till database file; each page is applied in its own transaction,
// committed only when the apply succeeds, as the pull does.
class CustomerPageTest : public ::testing::Test {
 protected:
  // db is an optional so that it can be opened here in the body, while the log capture is alive;
  // the capture ends with the constructor.
  CustomerPageTest() {
    const testing::LogCapture quiet;
    db.emplace(testing::open_core_database(dir / "till.db", kNow));
  }

  Result<void> apply(std::string_view json, std::vector<std::string> tombstones = {}, Instant now = kNow) {
    const auto parsed = parse_json(json);
    EXPECT_TRUE(parsed && parsed->is_array()) << json;
    // Text that does not parse has already been reported as a failure above; the call then goes on
    // with an empty page.
    const auto records = parsed ? parsed->items() : std::vector<JsonValue>{};
    Transaction transaction(*db, TransactionKind::immediate);
    auto applied = apply_customer_page(*db, records, tombstones, now);
    // On an error the transaction goes out of scope without a commit, which undoes the records of
    // the page that were already written.
    if (applied) transaction.commit();
    return applied;
  }
  // A failed ASSERT leaves only this helper, so the calling test still runs its remaining lines.
  void ok(std::string_view json, std::vector<std::string> tombstones = {}, Instant now = kNow) {
    const auto applied = apply(json, std::move(tombstones), now);
    ASSERT_TRUE(applied) << applied.error().message;
  }
  // The row's id is fixed at 1, so calling this again replaces the profile and changes the
  // precision for later pages.
  void cache_profile(int precision) {
    db->execute(
        "INSERT OR REPLACE INTO profile_cache (id, pos_profile, company, warehouse, price_list, currency, "
        "currency_precision, bootstrap_json, fetched_at) VALUES (1, 'Main', 'Co', 'Stores', 'Standard Selling', "
        "'JOD', ?1, '{}', 'x')",
        precision);
  }
  // A customer the till created, not pushed yet.
  void local_customer(std::string_view local_id, Text erp_name = std::nullopt) {
    // The error, the credit switch and the limit of 700 are there to be overwritten: a pull that
    // adopts this row must clear them.
    db->execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, sync_error, "
        "created_at, updated_at, credit_enabled, credit_limit_minor) "
        "VALUES (?1, ?2, 'Local', 'local', 'error', 'offline', '2026-12-20T08:00:00.000Z', "
        "'2026-12-20T08:00:00.000Z', 1, 700)",
        local_id, erp_name);
  }
  std::int64_t count() { return std::get<0>(*db->query_row<std::int64_t>("SELECT COUNT(*) FROM customer")); }
  // The customer must exist: the first value() unwraps the result of the query, the second the
  // optional row.
  CustomerRow by_name(std::string_view erp_name) { return customer_by_erp_name(*db, erp_name).value().value(); }
  // The types must be given in the order of the columns in the list.
  template <class... Columns>
  std::tuple<Columns...> columns(std::string_view erp_name, std::string_view list) {
    // The column list is the test's own constant.
    return db->query_row<Columns...>(fmt::format("SELECT {} FROM customer WHERE erp_name = ?1", list), erp_name)
        .value();
  }

  // Declared before db, so the directory exists when the database is opened and outlives the
  // connection.
  testing::TempDir dir;
  std::optional<Connection> db;
};

TEST_F(CustomerPageTest, ANewCustomerGetsAnIdOfItsOwn) {
  // With three decimals the limit of 500 is stored as 500000 minor units.
  cache_profile(3);
  ok(R"([{"name":"CUST-1","customer_name":"Émile ÇELIK Straße ΣΟΦΙΑ Дина","customer_group":"Retail","mobile_no":"0790",
          "email_id":"e@x.jo","tax_id":"77","disabled":0,"modified":"2026-12-01 10:00:00","credit_limit":500,
          "credit_enabled":"yes","tovira_location":"  Abdoun  "}])");
  const CustomerRow row = by_name("CUST-1");
  // The id is the 36-character text form of a UUID, whose character at index 14 is the version
  // digit.
  EXPECT_EQ(row.local_id.size(), 36u);
  EXPECT_EQ(row.local_id[14], '7');  // a time-ordered id
  // The generated id cannot be known beforehand, so it is taken from the row itself; the other
  // fields are compared in full. The "yes" reads as true and the location has lost its outer
  // spaces.
  EXPECT_EQ(row, (CustomerRow{row.local_id, "CUST-1", "Émile ÇELIK Straße ΣΟΦΙΑ Дина", "0790", "e@x.jo", "77", false,
                              SyncState::synced, true, "2026-12-01 10:00:00", "Abdoun"}));
  // Lower-casing covers accented Latin, Greek and Cyrillic letters, not just ASCII, and leaves ß
  // alone. The limit's stamp, created_at and updated_at come from the one time passed to the page.
  EXPECT_EQ((columns<std::string, Text, Limit, std::string, std::string, std::string, Text>(
                "CUST-1",
                "customer_name_lc, customer_group, credit_limit_minor, credit_limit_updated_at, created_at, "
                "updated_at, sync_error")),
            (std::tuple<std::string, Text, Limit, std::string, std::string, std::string, Text>{
                "émile çelik straße σοφια дина", "Retail", 500000, "2026-12-21T09:00:00.000Z",
                "2026-12-21T09:00:00.000Z", "2026-12-21T09:00:00.000Z", std::nullopt}));
}

TEST_F(CustomerPageTest, CustomersAreMatchedByErpNameThenByTheTillsLocalId) {
  cache_profile(2);
  local_customer("c-new");
  local_customer("c-taken", "CUST-OTHER");
  ok(R"([{"name":"CUST-1","customer_name":"Rana","tovira_local_id":"c-new"},
         {"name":"CUST-2","customer_name":"Omar","tovira_local_id":"c-taken"},
         {"name":"CUST-3","customer_name":"Huda","tovira_local_id":"c-missing"},
         {"name":"CUST-OTHER","customer_name":"Sami","tovira_local_id":"c-new"}])");
  // Two rows existed before. CUST-1 takes over c-new and CUST-OTHER updates its own row, so only
  // CUST-2 and CUST-3 add rows.
  EXPECT_EQ(count(), 4);
  EXPECT_EQ(by_name("CUST-1").local_id, "c-new");
  // A sent local id is used only if its row has no ERPNext name yet. c-taken belongs to CUST-OTHER
  // and c-missing does not exist, so both customers get fresh ids and not the ones sent.
  EXPECT_NE(by_name("CUST-2").local_id, "c-taken");
  EXPECT_NE(by_name("CUST-3").local_id, "c-missing");
  EXPECT_EQ(by_name("CUST-OTHER").local_id, "c-taken");  // its ERPNext name wins over the id sent
  EXPECT_EQ(by_name("CUST-OTHER").customer_name, "Sami");

  // The till's customer is now the server's: local changes give way, its creation time stays.
  const auto [created, updated, state, error, enabled, limit] =
      columns<std::string, std::string, std::string, Text, Limit, Limit>(
          "CUST-1", "created_at, updated_at, sync_state, sync_error, credit_enabled, credit_limit_minor");
  EXPECT_EQ(created, "2026-12-20T08:00:00.000Z");
  EXPECT_EQ(updated, "2026-12-21T09:00:00.000Z");
  EXPECT_EQ(state, "synced");
  EXPECT_EQ(error, std::nullopt);
  // The record names neither the switch nor the limit, and a missing member is stored as NULL; the
  // till's own 1 and 700 do not survive.
  EXPECT_EQ(enabled, std::nullopt);
  EXPECT_EQ(limit, std::nullopt);

  // Pulled again under its name, the id sent no longer matters.
  ok(R"([{"name":"CUST-1","customer_name":"Rana H.","tovira_local_id":"c-taken","location":" "}])", {}, kLater);
  EXPECT_EQ(count(), 4);
  EXPECT_EQ(by_name("CUST-1").local_id, "c-new");
  EXPECT_EQ(by_name("CUST-1").customer_name, "Rana H.");
  EXPECT_EQ(by_name("CUST-1").location, std::nullopt);
}

TEST_F(CustomerPageTest, ValuesAsStored) {
  // Extra decimals are cut, not rounded: 12.345 at precision 2 gives 1234. A precision of 9 acts
  // as 6, so 1.5 becomes 1500000. Text that is not a plain decimal, such as "1e3", is stored as no
  // limit and does not fail the page, while a negative limit is kept. A blank customer name falls
  // back to the record's name; other names keep their spaces.
  const struct {
    int precision;
    std::string_view members;
    std::string customer_name;
    Limit limit;
    Limit credit_enabled;
  } cases[] = {
      {2, R"("credit_limit":"1500")", "CUST-1", 150000, std::nullopt},
      {2, R"("credit_limit":" 12.345 ")", "CUST-1", 1234, std::nullopt},
      {0, R"("credit_limit":12.5)", "CUST-1", 12, std::nullopt},
      {9, R"("credit_limit":"1.5")", "CUST-1", 1500000, std::nullopt},
      {2, R"("credit_limit":"abc")", "CUST-1", std::nullopt, std::nullopt},
      {2, R"("credit_limit":"1e3")", "CUST-1", std::nullopt, std::nullopt},
      {2, R"("credit_limit":"  ")", "CUST-1", std::nullopt, std::nullopt},
      {2, R"("credit_limit":"-20")", "CUST-1", -2000, std::nullopt},
      {2, R"("credit_enabled":"no")", "CUST-1", std::nullopt, 0},
      {2, R"("credit_enabled":true)", "CUST-1", std::nullopt, 1},
      {2, R"("credit_enabled":null)", "CUST-1", std::nullopt, std::nullopt},
      {2, R"("customer_name":"  ")", "CUST-1", std::nullopt, std::nullopt},
      {2, R"("customer_name":" Rana ")", " Rana ", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    cache_profile(c.precision);
    ok(std::string(R"([{"name":"CUST-1",)") + std::string(c.members) + "}]");
    EXPECT_EQ(by_name("CUST-1").customer_name, c.customer_name) << c.members;
    EXPECT_EQ((columns<Limit, Limit>("CUST-1", "credit_limit_minor, credit_enabled")),
              (std::tuple<Limit, Limit>{c.limit, c.credit_enabled}))
        << c.members;
  }
  // The cases share one name, so they kept updating the same row, and values left out of a later
  // case were cleared again.
  EXPECT_EQ(count(), 1);
}

TEST_F(CustomerPageTest, TombstonesDisableByErpName) {
  cache_profile(2);
  ok(R"([{"name":"CUST-1"},{"name":"CUST-2"}])");
  // Tombstones are compared exactly: the padded name disables nothing, and the unknown CUST-9 is
  // passed over without an error.
  ok("[]", {"CUST-1", " CUST-2 ", "CUST-9"});
  EXPECT_TRUE(by_name("CUST-1").disabled);
  EXPECT_FALSE(by_name("CUST-2").disabled);
  // A record without a disabled member counts as enabled, so pulling the customer again lifts the
  // tombstone's effect.
  ok(R"([{"name":"CUST-1"}])");
  EXPECT_FALSE(by_name("CUST-1").disabled);
}

TEST_F(CustomerPageTest, AFailingRecordLeavesNothingOfItsPage) {
  // Where a second record fails, the first is valid and comes before it, so its row has to be
  // taken back. A blank name and a missing one give different messages. location and
  // tovira_location fill the same field, so sending both is a duplicate.
  const struct {
    bool profile;
    std::string_view records, message;
  } cases[] = {
      {false, R"([{"name":"CUST-1"}])", "customer needs the POS Profile, which is not cached"},
      {true, R"([{"name":"CUST-1"},{"name":"  "}])", "customer record without name"},
      {true, R"([{"name":"CUST-1"},{"customer_name":"Rana"}])", "invalid customer record: missing field `name`"},
      {true, R"([{"name":"CUST-1"},7])",
       "invalid customer record: invalid type: integer `7`, expected struct "
       "CustomerRecord"},
      {true, R"([{"name":"CUST-1"},{"name":"CUST-2","location":"a","tovira_location":"b"}])",
       "invalid customer record: duplicate field `location`"},
  };
  for (const auto& c : cases) {
    db->execute("DELETE FROM profile_cache");
    if (c.profile) cache_profile(2);
    EXPECT_EQ(apply(c.records, {"CUST-0"}).error(), CoreError::database(std::string(c.message))) << c.records;
  }
  cache_profile(2);
  // The amount is beyond the range of a 64-bit integer, and unlike malformed records it is a
  // validation error, not a database one.
  EXPECT_EQ(apply(R"([{"name":"CUST-1"},{"name":"CUST-2","credit_limit":"99999999999999999999"}])").error(),
            CoreError::validation("amount out of range"));
  // Checked once after the whole series: a CUST-1 left by one of the failed pages would show here.
  EXPECT_EQ(count(), 0);

  ok("[]", {"CUST-0"});  // nothing to convert, no profile needed
  db->execute("DELETE FROM profile_cache");
  ok("[]", {"CUST-0"});
}

}  // namespace
}  // namespace pos
