// A sale that fails anywhere before its commit leaves the till's database file
// as it was, down to the invoice counter; a recorded sale's payload is stored
// as the canonical text its hash is taken over.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/service/sale_record.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/sale_till.hpp"
#include "pos-core/tests/support/table_dump.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using testing::dec;

// One instant serves the database, the cached profile, the shift and the clock, so the setup and
// the sale agree on the time.
const Instant kNow = sys_days{2026y / 12 / 27} + 10h;

// Answers with the error given, or with its fixed value.
class StubExtender final : public InvoiceExtender {
 public:
  StubExtender(std::string name, Result<std::optional<JsonValue>> answer)
      : name_(std::move(name)), answer_(std::move(answer)) {}
  std::string_view name() const override { return name_; }
  Result<void> core_opened(Connection&, std::shared_ptr<const Clock>) const override { return {}; }
  // Ignores the connection and the draft, so the outcome depends only on what the test passed in.
  Result<std::optional<JsonValue>> invoice_extension(Connection&, const SalesInvoiceDraft&) const override {
    return answer_;
  }

 private:
  std::string name_;
  Result<std::optional<JsonValue>> answer_;
};

CartLineInput line(std::string_view item, std::string_view qty) {
  CartLineInput out;
  out.item_code = std::string(item);
  out.qty = std::string(qty);
  return out;
}

// A till with amal's shift open and one sale already recorded, so that the
// counters and every sale table hold rows before the sale that fails.
struct Till {
  // The order matters: the shift is opened with the bootstrap that caching the profile returns,
  // and the first sale needs both the profile and the open shift.
  Till() {
    testing::seed_sale_till(db);
    bootstrap = testing::cache_sale_profile(db, {}, kNow);
    testing::open_sale_shift(db, bootstrap, "amal", dec("50"), kNow);
    // An approved card payment of 29.00 the terminal took for the next sale.
    db.execute(
        "INSERT INTO terminal_payment (id, terminal, provider, mode_of_payment, currency, precision, amount_minor, "
        "bill_reference, state, reference, card_last4, started_at, updated_at) "
        "VALUES ('tp-1', 'T-1', 'geidea', 'Card', 'JOD', 2, 2900, 'bill-1', 'approved', 'AUTH-7', '4242', 's', 'u')");
    // Takes the number T1-000001, which leaves T1-000002 for the next sale that succeeds.
    const auto first = record_sale(db, clock, sale());
    // Throws because GoogleTest's ASSERT macros return from the function and can't be used in a
    // constructor.
    if (!first) throw std::runtime_error(first.error().message);
  }

  // Two teas and a mint, 35.00 due (VAT 16% on top), paid in cash.
  static SaleRequest sale() {
    SaleRequest request;
    request.input.cart.lines = {line("TEA", "2"), line("MINT", "1")};
    // 40 against 35.00 due leaves 5.00 of change.
    request.input.payments = {{.mode_of_payment = "Cash", .amount = "40"}};
    request.acting_user = "amal";
    return request;
  }

  testing::TempDir dir;
  // Uses dir, so it must stay declared after it.
  Connection db = testing::open_core_database(dir / "till.db", kNow);
  testing::FakeClock clock{kNow, std::nullopt};
  Bootstrap bootstrap;
};

// Builds a trigger that makes one kind of write fail. RAISE(ABORT) undoes only the statement that
// fired it and leaves the transaction open, so the sale's earlier writes vanish only if
// record_sale rolls them back. The name is fixed, which lets one DROP TRIGGER text undo each of
// these; condition is an optional WHEN clause.
std::string refuse_on(std::string_view when, std::string_view table, std::string_view condition = "") {
  return fmt::format("CREATE TRIGGER refuse {} ON {} {} BEGIN SELECT RAISE(ABORT, 'refused by the test'); END", when,
                     table, condition);
}

TEST(SaleRecordFailure, EveryFailureBeforeTheCommitLeavesTheFileAsItWas) {
  struct Case {
    std::string name;
    // Runs before the tables are dumped, so the changes it makes belong to the state the failed
    // sale must leave behind.
    std::function<void(Till&, SaleRequest&)> arrange;
    std::string undo;  // SQL that lets the same sale through afterwards
    // The kind must match exactly, while the message need only occur within the one returned.
    CoreError error;
  };
  const CoreError refused = CoreError::database("refused by the test");
  // The inner lambda keeps its own copy of the SQL, since the parameter is gone by the time the
  // case runs.
  const auto trigger = [](std::string sql) { return [sql](Till& till, SaleRequest&) { till.db.execute(sql); }; };
  // Two teas come to 29.00, exactly the 2900 minor units that tp-1 collected.
  const auto pay_by_terminal = [](SaleRequest& request) {
    request.input.cart.lines = {line("TEA", "2")};  // 29.00
    request.input.payments = {{.mode_of_payment = "Card", .amount = "29", .terminal_payment_id = "tp-1"}};
  };
  // With the shift closed and this rule set, the sale opens a shift of its own, which is one more
  // write to take back when it fails.
  const auto no_shift = [](Till& till, SaleRequest& request) {
    till.db.execute("UPDATE shift SET status = 'closed'");
    request.shift_rule = ShiftRule::open_shift_if_none;
  };
  // The faults lie at different depths of the sale, from reading the registration to building the
  // answer after the rows are written. The profile case puts one bracket before the JSON so that
  // it no longer parses; substr from position 2 cuts off that same character, as SQLite counts
  // from 1.
  const std::vector<Case> cases = {
      {"a till without its registration", trigger("UPDATE device_profile SET offline_prefix = NULL"),
       "UPDATE device_profile SET offline_prefix = 'T1-'",
       CoreError::not_configured("This till is not registered yet")},
      {"an unreadable cached profile", trigger("UPDATE profile_cache SET bootstrap_json = '[' || bootstrap_json"),
       "UPDATE profile_cache SET bootstrap_json = substr(bootstrap_json, 2)",
       CoreError::database("cached POS Profile is unreadable")},
      {"an item row", trigger(refuse_on("BEFORE INSERT", "sales_invoice_item")), "DROP TRIGGER refuse", refused},
      {"a payment row", trigger(refuse_on("BEFORE INSERT", "sales_invoice_payment")), "DROP TRIGGER refuse", refused},
      {"the terminal payment's claim",
       [&](Till& till, SaleRequest& request) {
         till.db.execute(refuse_on("BEFORE UPDATE", "terminal_payment"));
         pay_by_terminal(request);
       },
       "DROP TRIGGER refuse", refused},
      {"the outbox event", trigger(refuse_on("BEFORE INSERT", "sync_outbox")), "DROP TRIGGER refuse", refused},
      {"the audit event", trigger(refuse_on("BEFORE INSERT", "audit_event")), "DROP TRIGGER refuse", refused},
      {"the on-account audit event",
       [&](Till& till, SaleRequest& request) {
         // Refuses only the sale_on_account event, so other audit events can still be written and
         // the fault falls on this one.
         till.db.execute(refuse_on("BEFORE INSERT", "audit_event", "WHEN NEW.event_type = 'sale_on_account'"));
         request.input.customer = "cust-1";
         // 10 on account and 25 in cash make up the 35.00 due.
         request.input.on_account = "10";
         request.input.payments = {{.mode_of_payment = "Cash", .amount = "25"}};
       },
       "DROP TRIGGER refuse", refused},
      {"the shift opened for the sale",
       [&](Till& till, SaleRequest& request) {
         no_shift(till, request);
         till.db.execute(refuse_on("BEFORE INSERT", "shift"));
       },
       "DROP TRIGGER refuse", refused},
      {"a write after the shift opened for the sale",
       [&](Till& till, SaleRequest& request) {
         no_shift(till, request);
         // The refusal falls on the outbox and not on the shift table, so a shift row already
         // inserted for the sale has to disappear with it.
         till.db.execute(refuse_on("BEFORE INSERT", "sync_outbox"));
       },
       "DROP TRIGGER refuse", refused},
      {"the hub's branch copy",
       [&](Till& till, SaleRequest&) {
         // As a hub the till also writes a branch copy. The undo only drops the trigger, so the
         // role stays and the second attempt writes that copy too.
         till.db.execute("UPDATE device_profile SET role = 'hub'");
         till.db.execute(refuse_on("BEFORE INSERT", "branch_invoice"));
       },
       "DROP TRIGGER refuse", refused},
      {"an invoice extender",
       [](Till&, SaleRequest& request) {
         request.extenders = {std::make_shared<StubExtender>(
             "kitchen", std::unexpected(CoreError::validation("the kitchen is closed")))};
       },
       "", CoreError::validation("the kitchen is closed")},
      // The stored head no longer reads, so the view the sale answers fails.
      {"the invoice view",
       trigger("CREATE TRIGGER refuse AFTER INSERT ON sales_invoice BEGIN UPDATE sales_invoice SET "
               "currency_precision = -1 WHERE local_id = NEW.local_id; END"),
       "DROP TRIGGER refuse", CoreError::database("currency precision -1 out of range")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new till per case keeps one fault, and the sale recorded after it, out of the next.
    Till till;
    SaleRequest request = Till::sale();
    c.arrange(till, request);
    // Dumped after arrange, since a dump taken earlier would differ by the fault itself.
    const std::string before = testing::dump_tables(till.db);

    const auto sale = record_sale(till.db, till.clock, request);
    ASSERT_FALSE(sale);
    EXPECT_EQ(sale.error().kind, c.error.kind);
    EXPECT_NE(sale.error().message.find(c.error.message), std::string::npos) << sale.error().message;
    EXPECT_EQ(testing::dump_tables(till.db), before);

    // Without the fault the same sale goes through as the second one: the
    // failed sale used up no number.
    if (!c.undo.empty()) till.db.execute(c.undo);
    // The extender's fault lives in the request and not in the database, so it is lifted here.
    request.extenders.clear();
    // The request keeps its other settings. In the terminal case tp-1 must therefore still be free
    // to claim, and in the cases without a shift the sale has to open one again.
    const auto again = record_sale(till.db, till.clock, request);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->invoice.summary.offline_number, "T1-000002");
  }
}

// The text the program prints, and whether it ran and ended with 0.
std::pair<bool, std::string> run(const std::string& command) {
  // The command goes through the shell, and only its standard output comes back.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {false, ""};
  std::string out;
  // The loop appends the number of bytes read, so the text needs no terminator, and it ends when
  // fread returns 0.
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // pclose waits for the program and gives its wait status, which is 0 only for a normal exit with
  // code 0.
  return {::pclose(pipe) == 0, out};
}

// python3's own JSON writer, keys sorted and no spaces, rewrites the stored
// payload to the very same text, and its SHA-256 is the stored hash.
TEST(SaleRecordFailure, TheStoredPayloadIsTheCanonicalTextOfItsHash) {
  if (std::system("command -v python3 > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  Till till;
  SaleRequest request = Till::sale();
  request.input.customer = "cust-2";  // local only: its local id goes in the payload
  // Mixes right-to-left text, quotes, a tab, a backslash and other non-ASCII characters, so that
  // both what must be escaped and what must stay as it is are compared with python's writer.
  request.input.remarks = "طاولة 4 \"by the window\"\tüber ½ \\ end";
  // The card covers 5 of the 35.00 due and cash the other 30, so 20 of the 50 is change.
  request.input.payments = {{.mode_of_payment = "Card", .amount = "5", .reference = "R/1"},
                            {.mode_of_payment = "Cash", .amount = "50"}};
  // The keys are given out of order at both levels, z before a and é before A, so the texts agree
  // only if nested objects are sorted too.
  request.extension_data.emplace("tables", parse_json(R"({"z":[1,-2,true,null],"a":{"é":"✓","A":""}})").value());
  const auto sale = record_sale(till.db, till.clock, request);
  ASSERT_TRUE(sale) << sale.error().message;

  const auto script = till.dir / "rewrite.py";
  // The stream is a temporary that closes at the end of this statement, so the script is
  // completely written before python3 opens it.
  std::ofstream(script) << R"(import hashlib, json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for local_id, text, stored_hash in db.execute(
        "SELECT aggregate_local_id, payload_json, payload_hash FROM sync_outbox "
        "WHERE aggregate_type = 'Sales Invoice' ORDER BY sequence_no"):
    again = json.dumps(json.loads(text), sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    digest = hashlib.sha256(again.encode("utf-8")).hexdigest()
    print(local_id, again == text, digest == stored_hash, "remarks" in json.loads(text))
)";
  // python3 opens the same file over a connection of its own, so it sees only what the sales have
  // committed.
  const auto [ran, out] = run(fmt::format("python3 '{}' '{}'", script.string(), (till.dir / "till.db").string()));
  ASSERT_TRUE(ran) << out;
  const std::string first =
      std::get<0>(*till.db.query_row<std::string>("SELECT local_id FROM sales_invoice WHERE offline_number = "
                                                  "'T1-000001'"));
  // Two lines in outbox order, the setup's sale first. The last True on each says that the payload
  // has a remarks key, which holds for the first sale too although none was entered there.
  EXPECT_EQ(out, fmt::format("{} True True True\n{} True True True\n", first, sale->invoice.summary.local_id));
}

}  // namespace
}  // namespace pos
