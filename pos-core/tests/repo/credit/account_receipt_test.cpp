/*
 * Checks how account receipts are inserted, read back and totalled, on a database connection that
 * each test gets anew. Tests start from one valid receipt, change the fields they care about, and
 * then look at the result through the loader or at the raw column text. Some states are written
 * straight into the table, because the insert would not produce them. The last tests follow unsent
 * cash, where a receipt leaves the total once it is first sent, unless the caller asks about an
 * earlier moment.
 */
#include "pos-core/src/repo/credit/account_receipt.hpp"

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/core_database.hpp"

namespace pos {
namespace {

using namespace std::chrono;

// Becomes updated_at in the stored rows. The receipts are created one minute earlier, so a mix-up
// of the two times would be noticed.
const Instant kNow = sys_days{2026y / 12 / 21} + 10h;

// A receipt that passes the checks of the insert, so a test that changes one field knows which
// field caused the outcome. With 3 decimal places, 25000 minor units are 25.000.
AccountReceipt receipt(std::string local_id) {
  AccountReceipt r;
  r.local_id = std::move(local_id);
  r.shift_local_id = "shift-1";
  r.customer_key = "CUST-0001";
  r.customer_name = "Rana Haddad";
  r.mode_of_payment = "Cash";
  r.amount_minor = 25000;
  r.currency_precision = 3;
  r.created_at = "2026-12-21T09:59:00.000Z";
  r.cash = true;
  return r;
}

class AccountReceiptTest : public ::testing::Test {
 protected:
  AccountReceipt load(std::string_view local_id) { return load_account_receipt(db, local_id).value().value(); }
  // Returns the raw text, null included, to check the stored form separately from the loader. The
  // receipt must exist, since the row is dereferenced unchecked. Column names cannot be bound as
  // parameters, so they are joined into the SQL and have to be literals from the tests.
  std::optional<std::string> stored(std::string_view column, std::string_view local_id) {
    return std::get<0>(*db.query_row<std::optional<std::string>>(
        "SELECT " + std::string(column) + " FROM account_receipt WHERE local_id = ?1", local_id));
  }
  // Writes values that the insert would not, and stores null when no text is given. Numbers are
  // bound as text too.
  void set(std::string_view column, const std::optional<std::string>& text, std::string_view local_id) {
    db.execute("UPDATE account_receipt SET " + std::string(column) + " = ?1 WHERE local_id = ?2", text, local_id);
  }

  Connection db = testing::core_connection(kNow);
};

TEST_F(AccountReceiptTest, ReadsBackWhatWasWrittenWithTheReadOnlyFieldsAbsent) {
  AccountReceipt full = receipt("r-1");
  full.reference = "slip 88";
  full.note = "for November";
  full.sync_state = SyncState::local;
  full.previous_balance_minor = -1500;
  full.client_ref = "req-1";
  full.invoices = {"ACC-SINV-2026-00017", "local:inv-9"};
  // The plan adds up to the amount: 20000 + 4000 allocated plus 1000 in advance makes 25000.
  full.planned = PlannedAllocation{{{"ACC-SINV-2026-00017", 20000, 0}, {"local:inv-9", 4000, 1000}}, 1000, {"X-1"}};
  // Never written by the insert.
  AccountReceipt sent = full;
  sent.sync_error = "refused";
  sent.erp_name = "ACC-PAY-1";
  sent.allocation = JsonValue::object();
  ASSERT_TRUE(insert_account_receipt(db, sent, kNow));

  // Compared with full and not with sent: the error, ERP name and allocation given to the insert
  // must not come back.
  EXPECT_EQ(load("r-1"), full);
  // The exact text matters, including the key order and the absence of spaces, as rows are stored
  // in this form.
  EXPECT_EQ(stored("invoices", "r-1"), R"(["ACC-SINV-2026-00017","local:inv-9"])");
  EXPECT_EQ(stored("planned", "r-1"),
            R"({"rows":[{"key":"ACC-SINV-2026-00017","allocatedMinor":20000,"leftMinor":0},)"
            R"({"key":"local:inv-9","allocatedMinor":4000,"leftMinor":1000}],"advanceMinor":1000,"skipped":["X-1"]})");
  EXPECT_EQ(stored("sync_state", "r-1"), "local");
  EXPECT_EQ(stored("updated_at", "r-1"), "2026-12-21T10:00:00.000Z");

  // Empty lists and a missing plan are stored as null, not as empty JSON, and still load as an
  // equal receipt.
  ASSERT_TRUE(insert_account_receipt(db, receipt("r-2"), kNow));
  EXPECT_EQ(stored("invoices", "r-2"), std::nullopt);
  EXPECT_EQ(stored("planned", "r-2"), std::nullopt);
  EXPECT_EQ(load("r-2"), receipt("r-2"));
  EXPECT_EQ(load_account_receipt(db, "r-3").value(), std::nullopt);
}

// An odd value in one column must not make the whole receipt unreadable. Each case damages one
// column, and the loader falls back for that column only.
TEST_F(AccountReceiptTest, StoredValuesReadLeniently) {
  ASSERT_TRUE(insert_account_receipt(db, receipt("r-1"), kNow));
  struct Case {
    const char* column;
    const char* text;
    std::function<bool(const AccountReceipt&)> holds;
  };
  // One wrong element discards the whole invoice list. A plan needs its three parts, whole-number
  // amounts, no repeated key and nothing after the JSON; an unknown key is ignored, and plain
  // arrays are read by position. An unknown state reads as queued, precision is held between 0 and
  // 6 so 9 gives 6, and any nonzero cash counts as true.
  const Case cases[] = {
      {"invoices", "not json", [](const auto& r) { return r.invoices.empty(); }},
      {"invoices", R"(["a",1])", [](const auto& r) { return r.invoices.empty(); }},
      {"invoices", R"({"a":"b"})", [](const auto& r) { return r.invoices.empty(); }},
      {"invoices", R"( ["b","a"] )",
       [](const auto& r) {
         return r.invoices == std::vector<std::string>{"b", "a"};
       }},
      {"planned", "not json", [](const auto& r) { return !r.planned; }},
      {"planned", R"({"rows":[],"advanceMinor":1})", [](const auto& r) { return !r.planned; }},
      {"planned", R"({"rows":[],"advanceMinor":1,"skipped":[]} x)", [](const auto& r) { return !r.planned; }},
      {"planned", R"({"rows":[{"key":"A","allocatedMinor":1500.0,"leftMinor":0}],"advanceMinor":0,"skipped":[]})",
       [](const auto& r) { return !r.planned; }},
      {"planned", R"({"rows":[],"advanceMinor":1,"advanceMinor":2,"skipped":[]})",
       [](const auto& r) { return !r.planned; }},
      {"planned", R"([[["A",1500,0]],5,["Z"]])",
       [](const auto& r) {
         return r.planned == PlannedAllocation{{{"A", 1500, 0}}, 5, {"Z"}};
       }},
      {"planned", R"({"skipped":[],"extra":true,"advanceMinor":7,"rows":[]})",
       [](const auto& r) {
         return r.planned == PlannedAllocation{{}, 7, {}};
       }},
      {"allocation", "{oops", [](const auto& r) { return !r.allocation; }},
      {"allocation", R"({"ACC-SINV-1":"12.500"})",
       [](const auto& r) { return r.allocation == parse_json(R"({"ACC-SINV-1":"12.500"})").value(); }},
      {"sync_state", "queued-ish", [](const auto& r) { return r.sync_state == SyncState::queued; }},
      {"sync_state", "synced", [](const auto& r) { return r.sync_state == SyncState::synced; }},
      {"currency_precision", "9", [](const auto& r) { return r.currency_precision == 6; }},
      {"currency_precision", "-1", [](const auto& r) { return r.currency_precision == 0; }},
      {"cash", "2", [](const auto& r) { return r.cash; }},
      {"cash", "0", [](const auto& r) { return !r.cash; }},
  };
  for (const auto& c : cases) {
    set(c.column, c.text, "r-1");
    const auto read = load_account_receipt(db, "r-1");
    ASSERT_TRUE(read && *read) << c.column << " " << c.text;
    // The JSON columns are reset after each case. The state, precision and cash columns keep their
    // last value, which is harmless because each check looks only at its own column.
    EXPECT_TRUE(c.holds(**read)) << c.column << " " << c.text;
    set("invoices", std::nullopt, "r-1");
    set("planned", std::nullopt, "r-1");
    set("allocation", std::nullopt, "r-1");
  }
}

TEST_F(AccountReceiptTest, InsertRefusals) {
  ASSERT_TRUE(insert_account_receipt(
      db,
      [] {
        auto r = receipt("r-1");
        r.client_ref = "req-1";
        return r;
      }(),
      kNow));
  struct Case {
    const char* name;
    AccountReceipt receipt;
    CoreErrorKind kind;
    const char* message;
  };
  // Each variant differs from a valid receipt in a single respect. The second one has a new local
  // id, so only its client_ref can collide with the stored row.
  auto zero = receipt("r-2");
  zero.amount_minor = 0;
  auto twice = receipt("r-2");
  twice.client_ref = "req-1";
  auto precise = receipt("r-2");
  precise.currency_precision = 7;
  // Precision 7 is turned down with a validation error of its own, while the other three come from
  // table constraints and carry the database kind.
  const Case cases[] = {
      {"amount 0", zero, CoreErrorKind::database, "database error: CHECK constraint failed"},
      {"same client_ref", twice, CoreErrorKind::database, "database error: UNIQUE constraint failed"},
      {"same local id", receipt("r-1"), CoreErrorKind::database, "database error: UNIQUE constraint failed"},
      {"precision 7", precise, CoreErrorKind::validation, "Unsupported currency precision"},
  };
  for (const auto& c : cases) {
    const auto inserted = insert_account_receipt(db, c.receipt, kNow);
    ASSERT_FALSE(inserted) << c.name;
    EXPECT_EQ(inserted.error().kind, c.kind) << c.name;
    // Only the start is compared, because SQLite adds the name of the constraint or columns after
    // it.
    EXPECT_TRUE(inserted.error().message.starts_with(c.message)) << c.name << ": " << inserted.error().message;
  }
  EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>("SELECT COUNT(*) FROM account_receipt")), 1);
}

TEST_F(AccountReceiptTest, UnsentCashReceiptsTotal) {
  struct Seed {
    const char* local_id;
    const char* customer_key;
    std::int64_t amount_minor;
    bool cash;
    std::optional<std::string> first_sent_at;
  };
  // The amounts are chosen so that each total reveals which rows were counted: 103 is 100 + 3, and
  // 123 includes the 20 as well. A card or foreign receipt would add thousands.
  const Seed seeds[] = {
      {"never-sent", "CUST-0001", 100, true, std::nullopt},
      {"sent-at-10", "CUST-0001", 20, true, "2026-12-21T10:00:00.000Z"},
      {"card", "CUST-0001", 5000, false, std::nullopt},
      {"under-local-id", "cust-local-7", 3, true, std::nullopt},
      {"other", "CUST-0002", 90000, true, std::nullopt},
  };
  for (const auto& s : seeds) {
    auto r = receipt(s.local_id);
    r.customer_key = s.customer_key;
    r.amount_minor = s.amount_minor;
    r.cash = s.cash;
    ASSERT_TRUE(insert_account_receipt(db, r, kNow));
    set("first_sent_at", s.first_sent_at, s.local_id);
  }
  struct Case {
    const char* local_id;
    std::optional<std::string> erp_name;
    std::optional<std::string> since;
    std::int64_t total;
  };
  // A customer's receipts may be filed under the local id or the ERP name, and both are summed.
  // With a since time, receipts first sent strictly later still count: 10:00 is after
  // 09:59:59.999, giving 123, but not after 10:00 itself, giving 103.
  const Case cases[] = {
      {"cust-local-7", "CUST-0001", std::nullopt, 103},
      {"cust-local-7", "CUST-0001", "2026-12-21T09:59:59.999Z", 123},
      {"cust-local-7", "CUST-0001", "2026-12-21T10:00:00.000Z", 103},
      {"cust-local-7", std::nullopt, "2026-12-21T09:00:00.000Z", 3},
      {"CUST-0001", std::nullopt, std::nullopt, 100},
      {"nobody", std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unsent_cash_receipts_total(db, c.local_id, c.erp_name, c.since), c.total)
        << c.local_id << " since " << c.since.value_or("-");
  }
}

TEST_F(AccountReceiptTest, TheFirstLeaseStampsTheReceipt) {
  ASSERT_TRUE(insert_account_receipt(db, receipt("r-1"), kNow));
  // The outbox row refers to the receipt through aggregate_local_id. While it is pending, the
  // receipt still counts as unsent.
  db.execute(
      "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, payload_hash, "
      "sequence_no, label, state, attempt_count, created_at, updated_at) VALUES ('e-1', 'Customer Payment', 'r-1', "
      "'submit', '{}', 'h', 1, 'Payment', 'pending', 0, 'c', 'c')");
  EXPECT_EQ(unsent_cash_receipts_total(db, "CUST-0001", std::nullopt, std::nullopt), 25000);
  // Only the outbox row is changed here, yet the receipt drops out of the total. The sending time
  // is the 10:05 of this update and not the 10:00 of the insert, which is why a since of 10:04
  // still counts the full 25000.
  db.execute("UPDATE sync_outbox SET state = 'leased', updated_at = '2026-12-21T10:05:00.000Z'");
  EXPECT_EQ(unsent_cash_receipts_total(db, "CUST-0001", std::nullopt, std::nullopt), 0);
  EXPECT_EQ(unsent_cash_receipts_total(db, "CUST-0001", std::nullopt, "2026-12-21T10:04:00.000Z"), 25000);
}

}  // namespace
}  // namespace pos
