/*
 * Runs the expense functions of the service layer against a till with a real SQLite database, then
 * reads the tables back with SQL to see what was written. Each test builds its own ExpenseTill,
 * which seeds settings, categories and a supplier, so no test sees another's rows. An added
 * expense touches several tables at once: the expense, the shift's paid-out row, the outbox event
 * and the audit event, with a shift opened first if there is none. Edit, delete, list and report
 * then work on what an add left behind, so those tests begin with expense_add.
 */
#include "restaurant-core/src/service/expenses/expense_service.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/base64.hpp"
#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/table_dump.hpp"
#include "restaurant-core/src/day/expense_report.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/tests/support/day_till.hpp"

namespace restaurant {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The text stops before the closing braces of "expenses" and of the whole object. settings_with
// puts further members there and adds the two braces, so its argument must be empty or begin with
// a comma.
constexpr std::string_view kExpenseSettings =
    R"({"day_open_required":false,"service_provider_mode":"Delivery","expenses":{"enabled":true,)"
    R"("cash_supplier":"SUP-1","tax":{"template":"Input VAT","rows":[{"account_head":"VAT 5","rate":"5"},)"
    R"({"account_head":"VAT 10","rate":"10"}]})";

// The settings with more members of "expenses".
std::string settings_with(std::string_view more = "") { return fmt::format("{}{}}}}}", kExpenseSettings, more); }

// A till of DayTill's outlet with expenses on, two categories (one disabled)
// and the supplier SUP-1.
class ExpenseTill : public testing::DayTill {
 public:
  // The rows are written straight into the master tables. A failing ASSERT_TRUE leaves just the
  // lambda: the test is marked as failed but its body still runs.
  explicit ExpenseTill(std::string_view more = "") : DayTill(settings_with(more)) {
    till.on_database([](pos::Connection& db) {
      const pos::Instant now = testing::kDayTwo;
      // The records differ for a reason: VEG has no Arabic name, which shows the report's
      // fallback, and OLD is disabled, which shows that the setup still hands it out.
      for (const char* record : {R"({"name":"GAS","id":"GAS","title":"Gas","name_ar":"غاز","disabled":0})",
                                 R"({"name":"OLD","id":"OLD","title":"Old things","disabled":1})",
                                 R"({"name":"VEG","id":"VEG","title":"Vegetables","disabled":0})"}) {
        ASSERT_TRUE(upsert_master_record(db, "expense_category", pos::parse_json(record).value(), now));
      }
      ASSERT_TRUE(upsert_master_record(db, "expense_supplier",
                                       pos::parse_json(R"({"name":"SUP-1","id":"SUP-1","title":"Fresh Farm"})").value(),
                                       now));
    });
  }

  // The path comes from the open connection. Tests need it to dump the database from outside and
  // to find the photo folder beside it.
  std::string file() {
    std::string name;
    till.on_database([&](pos::Connection& db) { name = db.file_name(); });
    return name;
  }

  std::string dump() {
    std::string out;
    till.on_database([&](pos::Connection& db) { out = pos::testing::dump_tables(db); });
    return out;
  }
};

// The amount is decimal text, as a user types it. The outlet's currency has three decimals, so the
// default 12.5 is shown as 12.500 and stored as 12500 minor units. Pass std::nullopt as supplier
// for an expense paid to a named payee.
pos::ExpenseInput input(std::string amount = "12.5", std::optional<std::string> supplier = "SUP-1") {
  pos::ExpenseInput in;
  in.supplier = std::move(supplier);
  in.mode_of_payment = "Cash";
  in.lines = {{.category = "GAS", .description = std::nullopt, .amount = std::move(amount)}};
  return in;
}

// Edits and deletions below pass this approval; an add needs it just when the settings hold
// "needs_pin_to_add".
const ExpenseApproval kManager{.approver = "mgr", .pin = "4321"};

// The smallest JPEG start and `size` bytes in all, as Base64.
std::string jpeg(std::size_t size) {
  // The size counts the raw bytes, not the longer Base64 text, because the photo limit is tested
  // on the decoded picture. It must be at least 3, as the next lines overwrite the first three
  // bytes.
  std::string bytes(size, 'x');
  bytes[0] = static_cast<char>(0xFF);
  bytes[1] = static_cast<char>(0xD8);
  bytes[2] = static_cast<char>(0xFF);
  return pos::encode_base64({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

// The instant is read once from the expense row and then compared as text with the other tables,
// so a second reading of the clock during the add would show up as a mismatch.
TEST(ExpenseAdd, RecordsTheExpenseItsPaidOutEventAndAuditAtOneInstant) {
  ExpenseTill till;
  const auto view = expense_add(till.service, input(), std::nullopt);
  ASSERT_TRUE(view) << view.error().message;
  // After the prefix come up to 12 letters or digits, possibly none, and then 16 hex digits. The
  // thirteenth of these is 4, the place where a version 4 UUID carries its version.
  EXPECT_TRUE(std::regex_match(view->local_id, std::regex("^EXP-[A-Za-z0-9]{0,12}-[0-9a-f]{12}4[0-9a-f]{3}$")))
      << view->local_id;
  EXPECT_EQ(view->total, "12.500");
  EXPECT_EQ(view->supplier_name, "Fresh Farm");
  EXPECT_EQ(view->user_name, "Mona Manager");
  EXPECT_TRUE(view->editable);
  EXPECT_EQ(view->status, "live");
  EXPECT_EQ(view->sync_state, "queued");

  const std::string now = till.texts("SELECT created_at FROM rest_expense").at(0);
  EXPECT_EQ(till.texts("SELECT updated_at FROM rest_expense"), std::vector{now});
  // Comparing with a vector of one element also proves that there is exactly one paid-out row. The
  // format reuses argument 0 for both timestamps, and 12.5 becomes 12500 at three decimals.
  EXPECT_EQ(till.texts("SELECT created_at || ' ' || updated_at || ' ' || amount_minor FROM shift_paid_out"),
            std::vector{fmt::format("{0} {0} 12500", now)});
  EXPECT_EQ(till.texts("SELECT created_at FROM audit_event WHERE event_type = 'expense_added'"), std::vector{now});
  // The settings do not require an opened day, so the add opens the shift itself, and at the same
  // instant as the expense.
  EXPECT_EQ(till.texts("SELECT opened_at FROM shift"), std::vector{now}) << "a shift opened on the way";

  const auto payloads = till.texts("SELECT payload_json FROM sync_outbox WHERE aggregate_type = 'POS Expense'");
  ASSERT_EQ(payloads.size(), 1u);
  const pos::JsonValue payload = pos::parse_json(payloads[0]).value();
  EXPECT_EQ(payload.find("edited_at")->as_string(), now);
  std::vector<std::string> keys;
  for (const auto& [key, value] : payload.members()) keys.push_back(key);
  // This checks the top level of the payload only; the exact text compared next covers the keys
  // inside a line.
  EXPECT_TRUE(std::ranges::is_sorted(keys));
  EXPECT_EQ(pos::write_json(*payload.find("lines")), R"([{"amount":"12.500","category":"GAS","description":null}])")
      << "no paid amount goes out";
  EXPECT_EQ(till.texts("SELECT label FROM sync_outbox WHERE aggregate_type = 'POS Expense'"),
            std::vector<std::string>{"Expense 12.500 SUP-1 · submit"});

  const auto detail =
      pos::parse_json(till.texts("SELECT detail_json FROM audit_event WHERE event_type = 'expense_added'").at(0))
          .value();
  // An added expense has no earlier state, so the audit detail holds "after" and nothing else.
  ASSERT_EQ(detail.members().size(), 1u);
  EXPECT_EQ(detail.find("after")->find("sync_state")->as_string(), "queued");
  // The audit entry names the outbox event, which ties the two records together. It also shows
  // that the state was taken after the event had been queued.
  EXPECT_EQ(detail.find("after")->find("last_event_id")->as_string(),
            till.texts("SELECT event_id FROM sync_outbox WHERE aggregate_type = 'POS Expense'").at(0));
}

// The trigger makes one insert of the add fail, a different table in each round. Whichever step
// fails, the steps before it must be rolled back too, including the shift opened on the way.
TEST(ExpenseAdd, AFailingWriteLeavesTheDatabaseAsItWas) {
  for (const char* table : {"rest_expense", "shift_paid_out", "sync_outbox", "audit_event", "shift"}) {
    // A new till for each table keeps the trigger of one round out of the next.
    ExpenseTill till;
    till.till.on_database([&](pos::Connection& db) {
      db.execute(
          fmt::format("CREATE TRIGGER refuse BEFORE INSERT ON {} BEGIN SELECT RAISE(ABORT, 'refused'); END", table));
    });
    // Taken after the trigger is created, so the trigger is part of both dumps and the comparison
    // sees only what the add changed.
    const std::string before = pos::testing::sqlite3_dump(till.file());
    const auto view = expense_add(till.service, input(), std::nullopt);
    ASSERT_FALSE(view) << table;
    EXPECT_THAT(view.error().message, HasSubstr("refused")) << table;
    EXPECT_EQ(pos::testing::sqlite3_dump(till.file()), before) << table;
  }
}

TEST(ExpenseAdd, RefusesWhatTheOutletDoesNotAllow) {
  struct Case {
    std::string more;
    std::string mode;
    std::string message;
  };
  // The first case uses a valid mode so that the missing PIN is the sole reason to refuse.
  // "Delivery" is the service provider's mode in the settings, and "cash" shows that modes are
  // matched with their case.
  const Case cases[] = {
      {R"(,"needs_pin_to_add":true)", "Cash", "A manager's PIN is needed to add an expense on this outlet"},
      {"", "Delivery", "Delivery is not a mode of payment of this outlet"},
      {"", "cash", "cash is not a mode of payment of this outlet"},
  };
  for (const Case& c : cases) {
    ExpenseTill till(c.more);
    pos::ExpenseInput in = input();
    in.mode_of_payment = c.mode;
    const auto view = expense_add(till.service, in, std::nullopt);
    ASSERT_FALSE(view) << c.message;
    EXPECT_EQ(view.error().message, c.message);
    EXPECT_EQ(till.count("SELECT COUNT(*) FROM rest_expense"), 0);
    // The checks have to come before the shift is opened, otherwise a refused expense would start
    // a day.
    EXPECT_EQ(till.count("SELECT COUNT(*) FROM shift"), 0) << "no shift opened for a refusal";
  }
  ExpenseTill pinned(R"(,"needs_pin_to_add":true)");
  const auto approved = expense_add(pinned.service, input(), kManager);
  ASSERT_TRUE(approved) << approved.error().message;
  EXPECT_EQ(approved->approved_by, "mgr");
}

// An amendment must not reach the back office before the submit it changes. While that submit is
// pending, the new event names it in depends_on_event_id.
TEST(ExpenseEdit, AmendsWhileTheShiftIsOpenAndDependsOnAPendingSubmit) {
  ExpenseTill till;
  const auto added = expense_add(till.service, input(), std::nullopt);
  ASSERT_TRUE(added) << added.error().message;
  pos::ExpenseInput changed = input("20");
  changed.mode_of_payment = "Card";
  const auto edited = expense_edit(till.service, added->local_id, changed, kManager);
  ASSERT_TRUE(edited) << edited.error().message;
  EXPECT_EQ(edited->total, "20.000");
  // One row with the new mode and amount: the edit changes the paid-out row in place and adds no
  // second one.
  EXPECT_EQ(till.texts("SELECT mode_of_payment || ' ' || amount_minor FROM shift_paid_out"),
            std::vector<std::string>{"Card 20000"});
  // COALESCE is needed because joining text with NULL gives NULL in SQL. Both queries sort by
  // sequence_no, so events[0] and ids[0] describe the same event.
  const auto events = till.texts(
      "SELECT operation || ' ' || COALESCE(depends_on_event_id, '-') FROM sync_outbox "
      "WHERE aggregate_type = 'POS Expense' ORDER BY sequence_no");
  const auto ids =
      till.texts("SELECT event_id FROM sync_outbox WHERE aggregate_type = 'POS Expense' ORDER BY sequence_no");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "submit -");
  EXPECT_EQ(events[1], "amend " + ids[0]);

  // Once the submit is done, a new change waits for nothing.
  till.till.on_database([](pos::Connection& db) {
    // This marks the submit and the first amendment as done, so the next edit finds nothing
    // pending to wait for.
    db.execute("UPDATE sync_outbox SET state = 'done' WHERE aggregate_type = 'POS Expense'");
  });
  ASSERT_TRUE(expense_edit(till.service, added->local_id, input("21"), kManager));
  EXPECT_EQ(till.texts("SELECT COALESCE(depends_on_event_id, '-') FROM sync_outbox WHERE operation = 'amend' "
                       "ORDER BY sequence_no DESC LIMIT 1"),
            std::vector<std::string>{"-"});
}

TEST(ExpenseDelete, CancelsOnceAndTheClosedDayRefusesChanges) {
  ExpenseTill till;
  const auto added = expense_add(till.service, input(), std::nullopt);
  ASSERT_TRUE(added);
  // Two characters are one short of the minimum, and the refusal leaves the expense as it was, so
  // the next call can still delete it.
  EXPECT_EQ(expense_delete(till.service, added->local_id, "ab", kManager).error().message,
            "Give the reason for deleting the expense (3 to 140 characters)");
  // The reason is stored trimmed and with inner runs of spaces reduced to one, as the payload
  // below shows.
  const auto deleted = expense_delete(till.service, added->local_id, "  paid   twice ", kManager);
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_EQ(deleted->status, "cancelled");
  EXPECT_FALSE(deleted->editable);
  EXPECT_EQ(till.count("SELECT cancelled FROM shift_paid_out"), 1);
  EXPECT_THAT(till.texts("SELECT payload_json FROM sync_outbox WHERE operation = 'cancel'").at(0),
              HasSubstr(R"("reason":"paid twice")"));
  // The reason is long enough here, so the refusal comes from the expense's status.
  EXPECT_EQ(expense_delete(till.service, added->local_id, "again", kManager).error().message,
            "This expense was deleted");

  const auto second = expense_add(till.service, input("3"), std::nullopt);
  ASSERT_TRUE(second);
  // The shift is closed directly in the table. Both later calls carry a valid approval, so a
  // manager's PIN does not open a closed day.
  till.till.on_database([](pos::Connection& db) { db.execute("UPDATE shift SET status = 'closed'"); });
  EXPECT_EQ(expense_edit(till.service, second->local_id, input("4"), kManager).error().message,
            "This expense's day is closed");
  EXPECT_EQ(expense_delete(till.service, second->local_id, "wrong bill", kManager).error().message,
            "This expense's day is closed");
}

TEST(ExpensePhoto, KeepsAPhotoWithinTheLimitUnderItsDigest) {
  ExpenseTill till;
  pos::ExpenseInput too_big = input();
  // The limit is 1024 * 1024 = 1048576 bytes. This picture is one byte over it, and the accepted
  // one further down has exactly that size.
  too_big.photo = jpeg(1048577);
  EXPECT_EQ(expense_add(till.service, too_big, std::nullopt).error().message,
            "The bill photo is too big (1024 KB at most)");
  pos::ExpenseInput png = input();
  png.photo = pos::encode_base64(std::vector<unsigned char>{0x89, 'P', 'N', 'G', 0x0D, 0x0A});
  EXPECT_EQ(expense_add(till.service, png, std::nullopt).error().message, "The bill photo must be a JPEG picture");

  pos::ExpenseInput with_photo = input();
  with_photo.photo = jpeg(1048576);
  const auto view = expense_add(till.service, with_photo, std::nullopt);
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->photo, "pending");
  // The photo is a file named after the expense, in a folder beside the database; the row keeps
  // its digest.
  const auto photo = std::filesystem::path(till.file()).parent_path() / "expense-photos" / (view->local_id + ".jpg");
  std::ifstream in(photo, std::ios::binary);
  // The extra parentheses around the first argument stop the line from being read as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.size(), 1048576u);
  EXPECT_EQ(till.texts("SELECT photo_sha256 FROM rest_expense"), std::vector{pos::sha256_hex(bytes)});
}

TEST(ExpenseList, ListsTheNewestTwoHundred) {
  ExpenseTill till;
  // This real expense opens the shift that the seeded rows refer to. It is newer than they are, so
  // it takes place 0 in the list.
  ASSERT_TRUE(expense_add(till.service, input("1"), std::nullopt));
  const std::string shift = till.texts("SELECT local_id FROM shift").at(0);
  till.till.on_database([&](pos::Connection& db) {
    // The rows are one second apart, so E-249 is the newest of them. With the real expense there
    // are 251; the 200 listed are that one and the 199 rows from E-249 down to E-051.
    for (int i = 0; i < 250; ++i) {
      db.execute(
          "INSERT INTO rest_expense (local_id, shift_local_id, business_date, user, mode_of_payment, currency, "
          "currency_precision, net_minor, tax_minor, total_minor, lines_json, taxes_json, created_at, updated_at) "
          "VALUES (?1, ?2, '2025-03-02', 'mgr', 'Cash', 'JOD', 3, 1, 0, 1, '[]', '[]', ?3, ?3)",
          fmt::format("E-{:03}", i), shift, fmt::format("2025-03-01T00:{:02}:{:02}.000Z", i / 60, i % 60));
    }
    // The spaces around the user must not prevent the lookup of the name.
    db.execute(
        "UPDATE rest_expense SET user = ' mgr ', supplier = 'SUP-1', photo_error = 'timed out' "
        "WHERE local_id = 'E-249'");
    // User, supplier and shift are unknown here: the list then shows the stored user and supplier
    // as they are and takes the day as not open.
    db.execute(
        "UPDATE rest_expense SET user = 'ghost', supplier = 'SUP-X', shift_local_id = 'gone' "
        "WHERE local_id = 'E-248'");
  });
  const auto views = expense_list(till.service);
  ASSERT_TRUE(views) << views.error().message;
  ASSERT_EQ(views->size(), 200u);
  EXPECT_EQ(views->at(1).local_id, "E-249");
  EXPECT_EQ(views->back().local_id, "E-051");
  // Each row's names, shift and photo error are its own.
  const auto seen = [](const pos::ExpenseView& view) {
    return fmt::format("{} {} {} {}", view.user_name, view.supplier_name.value_or("-"), view.day_open,
                       view.photo_error.value_or("-"));
  };
  EXPECT_EQ(seen(views->at(1)), "Mona Manager Fresh Farm true timed out");
  EXPECT_EQ(seen(views->at(2)), "ghost SUP-X false -");
  EXPECT_EQ(seen(views->at(3)), "Mona Manager - true -");
}

TEST(ExpenseQuote, SplitsTheTaxOutOfTheAmount) {
  ExpenseTill till;
  // The 115 holds the tax. Both rates apply to the net amount, so the net is 115 / 1.15 = 100,
  // with 5 and 10 as the two taxes.
  const auto quote = expense_quote(till.service, "115", true, std::nullopt);
  ASSERT_TRUE(quote) << quote.error().message;
  EXPECT_EQ(
      pos::write_json(*quote),
      R"({"net":"100.000","tax":"15.000","total":"115.000","taxes":[{"description":"","rate":"5","amount":"5.000"},)"
      R"({"description":"","rate":"10","amount":"10.000"}]})");
  EXPECT_EQ(expense_quote(till.service, "abc", false, std::nullopt).error().message, "The amount: not an amount");
}

TEST(ExpenseSetup, OffersTheModesWithoutTheProvidersOne) {
  ExpenseTill till;
  const auto setup = expense_setup(till.service);
  ASSERT_TRUE(setup) << setup.error().message;
  EXPECT_EQ(pos::write_json(*setup->find("modes")),
            R"([{"modeOfPayment":"Cash","cash":true},{"modeOfPayment":"Card","cash":false}])");
  EXPECT_EQ(pos::write_json(*setup->find("suppliers")),
            R"([{"id":"SUP-1","name":"Fresh Farm","isCashSupplier":true}])");
  // The disabled category is counted too.
  EXPECT_EQ(setup->find("categories")->items().size(), 3u);
}

TEST(ExpenseReport, ListsTheShiftsLiveExpenses) {
  ExpenseTill till;
  pos::ExpenseInput two_lines = input("4", std::nullopt);
  two_lines.payee_name = "Ali";
  // GAS stands in the lines twice, with VEG between. The report names each category once, in the
  // order of first use.
  two_lines.lines.push_back({.category = "VEG", .description = std::nullopt, .amount = "1"});
  two_lines.lines.push_back({.category = "GAS", .description = std::nullopt, .amount = "1"});
  const auto first = expense_add(till.service, two_lines, std::nullopt);
  const auto second = expense_add(till.service, input("2"), std::nullopt);
  pos::ExpenseInput by_card = input("3");
  by_card.mode_of_payment = "Card";
  const auto third = expense_add(till.service, by_card, std::nullopt);
  ASSERT_TRUE(first && second && third);
  // A deleted expense leaves both the rows and the totals of the report.
  ASSERT_TRUE(expense_delete(till.service, second->local_id, "wrong bill", kManager));
  const std::string shift = till.texts("SELECT local_id FROM shift").at(0);
  till.till.on_database([&](pos::Connection& db) {
    pos::BootstrapPayment cash{"Cash", "Cash", true};
    const std::vector<pos::BootstrapPayment> methods = {cash, {"Card", "Bank", false}};
    const auto section = expense_report_section(db, methods, shift, 3);
    ASSERT_TRUE(section) << section.error().message;
    ASSERT_EQ(section->rows.size(), 2u);
    EXPECT_EQ(section->rows[0].categories, "GAS, VEG");
    // VEG has no Arabic name and appears under its id.
    EXPECT_EQ(section->rows[0].categories_ar, "غاز، VEG");
    EXPECT_EQ(section->rows[0].paid_to, "Ali");
    EXPECT_TRUE(section->rows[0].cash);
    EXPECT_EQ(section->rows[1].paid_to, "Fresh Farm");
    // The report shortens the number by dropping the last 10 characters of the local id.
    EXPECT_EQ(section->rows[1].expense_no, third->local_id.substr(0, third->local_id.size() - 10));
    // Cash is 4 + 1 + 1 = 6 and card is 3, which makes 9; the deleted 2 is not in it.
    EXPECT_EQ(section->total.to_fixed_string(3), "9.000");
    EXPECT_EQ(section->by_mode,
              (std::vector<std::pair<std::string, std::string>>{{"Cash", "6.000"}, {"Card", "3.000"}}));
  });
}

// The day open and close take the same lock (their own tests show them waiting).
TEST(ExpenseLock, AnExpenseWaitsWhileTheDayLockIsHeld) {
  ExpenseTill till;
  ASSERT_TRUE(expense_add(till.service, input(), std::nullopt));
  // The optional lets the test give the permit back at a chosen moment, with reset, instead of at
  // the end of the scope.
  std::optional<SettlePermit> day_lock(till.service.write_lock().acquire());
  auto adding = std::async(std::launch::async, [&] { return expense_add(till.service, input("2"), std::nullopt); });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM rest_expense"), 1) << "the add waits for the lock";
  // The permit must go before adding.get(): the add waits for the lock, so waiting for its result
  // first would never end.
  day_lock.reset();
  ASSERT_TRUE(adding.get());
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM rest_expense"), 2);
}

}  // namespace
}  // namespace restaurant
