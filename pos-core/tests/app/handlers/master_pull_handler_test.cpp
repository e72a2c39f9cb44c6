/*
 * Feeds pages of master records through the job that applies them and checks what reaches the
 * till's tables. The job picks the handler for the named entity, applies records and tombstones,
 * and saves the next cursor, all or nothing. Prices, customers and pricing rules also need a
 * cached profile, whose precision turns amounts into minor units. The handlers come from the core
 * registry, so the tests cover the entities a pull really runs, in their order.
 */
#include "pos-core/src/app/handlers/master_pull_handler.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/sync/pulled_page.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/profile_text.hpp"

namespace pos::testing {
namespace {

// The core's handlers on a till database file, each page applied by the page
// job as the pull runs it.
class MasterPull : public OutboxTest {
 protected:
  // Members are initialised before this body runs, so the registry is already filled when its
  // handlers are copied out. The expense exp-1 is the target for booking records; it starts with
  // no booking and updated_at 'u'.
  MasterPull() {
    for (const auto& entity : registry.pull_entities) handlers.push_back(entity.handler);
    db.execute(
        "INSERT INTO pos_expense (local_id, shift_local_id, business_date, user, mode_of_payment, currency, "
        "currency_precision, net_minor, tax_minor, total_minor, lines_json, taxes_json, sync_state, created_at, "
        "updated_at) VALUES ('exp-1', 'sh-1', '2026-03-07', 'amal', 'Cash', 'JOD', 3, 1000, 160, 1160, '[]', '[]', "
        "'synced', 'c', 'u')");
  }

  // Uses EXPECT_TRUE and an if because a function that returns a value cannot use the ASSERT
  // macros. Bad test input is then reported and gives a page without records.
  static PullPage page(std::string_view records, std::vector<std::string> tombstones = {},
                       std::optional<std::string> next_cursor = "c1") {
    PullPage page;
    const auto parsed = parse_json(records);
    EXPECT_TRUE(parsed && parsed->is_array()) << records;
    if (parsed && parsed->is_array()) page.records = parsed->items();
    page.tombstones = std::move(tombstones);
    page.next_cursor = std::move(next_cursor);
    return page;
  }

  // Runs the real page job rather than a bare handler, so errors, rollback and the cursor behave
  // as in a pull. On success the result is a number, 0 for an empty page.
  Result<std::size_t> pull(std::string_view entity, std::string_view records, std::vector<std::string> tombstones = {},
                           Instant now = at(9, 0)) {
    const PullPage pulled = page(records, std::move(tombstones));
    return apply_pulled_page(db, {handlers, registry, nullptr}, {entity, pulled, "run-1", std::nullopt}, nullptr, now);
  }
  void ok(std::string_view entity, std::string_view records, std::vector<std::string> tombstones = {},
          Instant now = at(9, 0)) {
    const auto applied = pull(entity, records, std::move(tombstones), now);
    ASSERT_TRUE(applied) << entity << ": " << applied.error().message;
  }

  void cache_profile(int precision) {
    std::string text = profile_text();
    const auto at_three = text.find("\"currency_precision\":3");
    // 22 is the length of the searched text including its digit, so the whole member is replaced
    // and the JSON around it stays valid.
    text.replace(at_three, 22, fmt::format("\"currency_precision\":{}", precision));
    ASSERT_TRUE(save_profile_cache(db, read_bootstrap_text(text).value(), parse_json(text).value(), at(8, 0)));
  }

  // The query's single text column, rows joined by ",".
  std::string texts(std::string_view sql) {
    // Reads text columns, which is why the callers append || '' to counts and numbers. No rows at
    // all gives an empty string.
    std::string out;
    for (const auto& [text] : db.query<std::string>(sql)) out += (out.empty() ? "" : ",") + text;
    return out;
  }
  // Gives nullopt when the entity has no cursor row, which is how a test sees that a page was not
  // committed.
  std::optional<std::string> cursor(std::string_view entity) {
    const auto row = db.query_row<std::string>("SELECT cursor FROM sync_cursor WHERE doctype = ?1", entity);
    return row ? std::optional(std::get<0>(*row)) : std::nullopt;
  }

  const Registry registry = core_sync_registry(std::make_shared<CoreExpenseHost>());
  std::vector<std::shared_ptr<const PullEntityHandler>> handlers;
};

// Position is part of the check: index i of the registry must hold the i-th expected name. The
// handler reports its own name too, and that has to agree with the name it is registered under.
TEST_F(MasterPull, TheCoreRegistersTwelveEntitiesInPullOrder) {
  const struct {
    std::string_view entity;
    bool optional;
  } expected[] = {
      {"item", false}, {"item_price", false},      {"customer", false},        {"stock", false},
      {"batch", true}, {"cashier", true},          {"item_group", true},       {"pricing_rule", true},
      {"uom", true},   {"expense_category", true}, {"expense_supplier", true}, {"expense_booking", true},
  };
  ASSERT_EQ(registry.pull_entities.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const PullEntity& entity = registry.pull_entities[i];
    SCOPED_TRACE(entity.name);
    ASSERT_NE(entity.handler, nullptr);
    EXPECT_EQ(entity.name, expected[i].entity);
    EXPECT_EQ(entity.handler->entity(), expected[i].entity);
    EXPECT_EQ(entity.handler->optional(), expected[i].optional);
    EXPECT_TRUE(entity.handler->hub_follow_up());
  }
}

// An entity's cursor moves forward even if the page brought nothing. No profile is cached here, so
// the priced entities do not ask for one while there are no records.
TEST_F(MasterPull, AnEmptyPageWritesNothingButItsCursor) {
  for (const auto& entity : registry.pull_entities) {
    EXPECT_EQ(pull(entity.name, "[]"), 0u) << entity.name;
    EXPECT_EQ(cursor(entity.name), "c1") << entity.name;
  }
  // Only the batch page's support step leaves a trace.
  EXPECT_EQ(texts("SELECT key || '=' || value FROM settings"), "batch_entity_supported=1");
  for (const auto* table : {"item", "item_price", "customer", "stock_snapshot", "batch", "cashier", "item_group",
                            "pricing_rule", "uom", "pos_expense_master"}) {
    EXPECT_EQ(texts(fmt::format("SELECT COUNT(*) || '' FROM {}", table)), "0") << table;
  }
}

// A key that is blank counts as missing, and the failure undoes the two good records before it.
// The cursor stays unset, so the same page can be pulled again. The profile is cached first, since
// otherwise the priced entities would fail for that reason instead.
TEST_F(MasterPull, AThirdRecordWithoutItsKeyTakesThePageBackWithIt) {
  cache_profile(3);
  const struct {
    std::string_view entity, records, message, table;
  } cases[] = {
      {"item", R"([{"item_code":"A"},{"item_code":"B"},{"item_code":" "}])", "item record without item_code", "item"},
      {"item_price", R"([{"name":"P1","item_code":"A"},{"name":"P2","item_code":"A"},{"name":"P3","item_code":" "}])",
       "item_price record without name or item_code", "item_price"},
      {"customer", R"([{"name":"C1"},{"name":"C2"},{"name":""}])", "customer record without name", "customer"},
      {"stock", R"([{"name":"S1","item_code":"A"},{"name":"S2","item_code":"A"},{"name":" ","item_code":"A"}])",
       "stock record without name or item_code", "stock_snapshot"},
      {"batch", R"([{"name":"B1","item_code":"A"},{"name":"B2","item_code":"A"},{"name":"B3","item_code":" "}])",
       "batch record without name or item_code", "batch"},
      {"cashier", R"([{"name":"a"},{"name":"b"},{"name":" "}])", "cashier record without name", "cashier"},
      {"item_group", R"([{"name":"G1"},{"name":"G2"},{"name":" "}])", "item_group record without name", "item_group"},
      {"pricing_rule", R"([{"name":"R1"},{"name":"R2"},{"name":"  "}])", "pricing_rule record without name",
       "pricing_rule"},
      {"uom", R"([{"name":"U1"},{"name":"U2"},{"name":" "}])", "uom record without name", "uom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entity);
    EXPECT_EQ(pull(c.entity, c.records, {"X"}).error(), CoreError::database(std::string(c.message)));
    EXPECT_EQ(texts(fmt::format("SELECT COUNT(*) || '' FROM {}", c.table)), "0");
    EXPECT_EQ(cursor(c.entity), std::nullopt);
  }
  EXPECT_EQ(texts("SELECT COUNT(*) || '' FROM settings"), "0");  // the batch step went back too
}

// Without a profile there is no precision to convert with, so these entities refuse the page. With
// one, 12.345 at precision 2 is 1234.5 units and becomes 1234, and at precision 3 it is exactly
// 12345. The credit limit arrives as text and is converted the same way: 1500 gives 150000 or
// 1500000.
TEST_F(MasterPull, PricedEntitiesNeedTheCachedProfileAndItsPrecision) {
  for (const auto* entity : {"item_price", "customer", "pricing_rule"}) {
    EXPECT_EQ(pull(entity, R"([{"name":"N1","item_code":"A"}])").error(),
              CoreError::database(fmt::format("{} needs the POS Profile, which is not cached", entity)));
  }
  const std::string_view price = R"([{"name":"P1","item_code":"A","price_list_rate":12.345}])";
  const std::string_view rule = R"([{"name":"R1","min_amt":10.5,"rate":12.345}])";
  const std::string_view customer = R"([{"name":"C1","credit_limit":"1500"}])";
  const struct {
    int precision;
    std::string price, rule, customer;
  } cases[] = {
      {2, "1234", "1050|1234", "150000"},  // 12.345 read from the number's text, the tie to the even cent
      {3, "12345", "10500|12345", "1500000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.precision);
    // Clears the old profile so that the second round works with precision 3. The records keep
    // their names and overwrite the first round's rows, which is why the queries still return one
    // value.
    db.execute("DELETE FROM profile_cache");
    cache_profile(c.precision);
    ok("item_price", price);
    ok("pricing_rule", rule);
    ok("customer", customer);
    EXPECT_EQ(texts("SELECT price_list_rate_minor || '' FROM item_price"), c.price);
    EXPECT_EQ(texts("SELECT min_amt_minor || '|' || rate_minor FROM pricing_rule"), c.rule);
    EXPECT_EQ(texts("SELECT credit_limit_minor || '' FROM customer"), c.customer);
  }
}

// Items, prices, customers, stock, cashiers and pricing rules are kept and disabled; batches, item
// groups, units and expense masters are deleted. A disabled cashier also loses the PIN hash and
// the roles. Batch and uom trim the tombstone, so " B1 " removes B1, while " B " leaves item B
// enabled. Unknown names such as C9 are ignored, and an expense booking tombstone changes nothing.
TEST_F(MasterPull, TombstonesOfEachEntity) {
  cache_profile(3);
  const struct {
    std::string_view entity, records;
    std::vector<std::string> tombstones;
    std::string_view query, left;
  } cases[] = {
      {"item",
       R"([{"item_code":"A"},{"item_code":"B"}])",
       {"A", " B "},
       "SELECT item_code || '=' || disabled FROM item ORDER BY 1",
       "A=1,B=0"},
      {"item_price",
       R"([{"name":"P1","item_code":"A"},{"name":"P2","item_code":"A"}])",
       {"P1", " P2 "},
       "SELECT name || '=' || disabled FROM item_price ORDER BY 1",
       "P1=1,P2=0"},
      {"customer",
       R"([{"name":"C1"},{"name":"C2"}])",
       {"C1", "C9"},
       "SELECT erp_name || '=' || disabled FROM customer ORDER BY 1",
       "C1=1,C2=0"},
      {"stock",
       R"([{"name":"S1","item_code":"A"},{"name":"S2","item_code":"A"}])",
       {"S1", " S2 "},
       "SELECT name || '=' || disabled FROM stock_snapshot ORDER BY 1",
       "S1=1,S2=0"},
      {"batch",
       R"([{"name":"B1","item_code":"A"},{"name":"B2","item_code":"A"}])",
       {" B1 ", "B9"},
       "SELECT batch_no FROM batch",
       "B2"},
      {"cashier",
       R"([{"name":"a","enabled":1,"pin_hash":"h","roles":["Cashier"]},
                      {"name":"b","enabled":1,"pin_hash":"h","roles":["Cashier"]}])",
       {"a"},
       "SELECT user || '=' || enabled || quote(pin_hash) || roles_json FROM cashier ORDER BY 1",
       R"(a=0NULL[],b=1'h'["Cashier"])"},
      {"item_group", R"([{"name":"G1"},{"name":"G2"}])", {"G1", " G2 "}, "SELECT name FROM item_group", "G2"},
      {"pricing_rule",
       R"([{"name":"R1"},{"name":"R2"}])",
       {"R1", "R9"},
       "SELECT name || '=' || disabled || '@' || updated_at FROM pricing_rule ORDER BY 1",
       "R1=1@2026-03-07T10:00:00.000Z,R2=0@2026-03-07T09:00:00.000Z"},
      {"uom", R"([{"name":"U1"},{"name":"U2"}])", {" U1 "}, "SELECT name FROM uom", "U2"},
      {"expense_category",
       R"([{"name":"Fuel"},{"name":"Rent"}])",
       {"Fuel", " Rent "},
       "SELECT name FROM pos_expense_master WHERE entity = 'expense_category'",
       "Rent"},
      {"expense_supplier",
       R"([{"id":"V1"},{"id":"V2"}])",
       {"V2"},
       "SELECT name FROM pos_expense_master WHERE entity = 'expense_supplier'",
       "V1"},
      {"expense_booking", "[]", {"exp-1"}, "SELECT quote(booking) || updated_at FROM pos_expense", "NULLu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entity);
    ok(c.entity, c.records);
    // A second page an hour later carries just the tombstones, so the time on pricing rule R1
    // shows that disabling stamps the row while R2 keeps 09:00.
    ok(c.entity, "[]", c.tombstones, at(10, 0));
    EXPECT_EQ(texts(c.query), c.left);
  }
}

// A blank item name falls back to the item code and a blank unit to Nos; the unknown member colour
// does no harm. Flags and decimals accept several spellings, but a quantity that is no number
// fails the page instead of turning into zero.
TEST_F(MasterPull, RecordsAreReadLeniently) {
  ok("item", R"([{"item_code":"A","colour":"red","item_name":" ","stock_uom":" "}])");
  EXPECT_EQ(texts("SELECT item_name || '|' || stock_uom FROM item"), "A|Nos");

  // Texts are trimmed and compared with their case: "True" and " true " are true, "TRUE" is not. A
  // number other than zero is true, even -2, and an array is false.
  const std::string_view truthy[] = {"1", R"("1")", R"("yes")", R"("True")", "true", "-2", R"(" true ")"};
  const std::string_view falsy[] = {"0", R"("0")", R"("no")", R"("false")", R"("TRUE")", "null", "[1]"};
  for (const bool expected : {true, false}) {
    for (const auto flag :
         expected ? std::span<const std::string_view>(truthy) : std::span<const std::string_view>(falsy)) {
      SCOPED_TRACE(flag);
      // The same unit is written again with every flag, so the query sees one row holding the
      // latest value. Doubled braces are how fmt writes a literal brace.
      ok("uom", fmt::format(R"([{{"name":"Box","must_be_whole_number":{}}}])", flag));
      EXPECT_EQ(texts("SELECT must_be_whole_number || '' FROM uom"), expected ? "1" : "0");
    }
  }

  // Quantities are stored as plain decimal text without exponent or trailing zeros: "1e2" becomes
  // 100 and 7.50 becomes 7.5. Null and blank text count as 0, and true as 1.
  const struct {
    std::string_view json, stored;
  } decimals[] = {
      {R"("1e2")", "100"}, {"7.50", "7.5"}, {R"(" 3.000 ")", "3"}, {"null", "0"}, {"true", "1"}, {R"(" ")", "0"},
  };
  for (const auto& d : decimals) {
    SCOPED_TRACE(d.json);
    ok("stock", fmt::format(R"([{{"name":"S1","item_code":"A","actual_qty":{}}}])", d.json));
    EXPECT_EQ(texts("SELECT actual_qty FROM stock_snapshot"), d.stored);
  }
  for (const std::string_view bad : {R"("abc")", "[1]", R"({"a":1})"}) {
    EXPECT_EQ(pull("stock", fmt::format(R"([{{"name":"S1","item_code":"A","actual_qty":{}}}])", bad)).error(),
              CoreError::database(fmt::format("invalid stock record: invalid decimal: {}", bad)));
  }
}

// The name given to the constructor decides where records go, not the one in the context: a uom
// handler called with entity item still fills uom. An unknown name is accepted at construction and
// reported when a page is applied.
TEST_F(MasterPull, AHandlerAppliesItsOwnEntityWhateverThePageNames) {
  const PullPage units = page(R"([{"name":"Box"}])");
  const auto apply = [&](const MasterPullHandler& handler) {
    const PullApplyContext context{.entity = "item",
                                   .registry = registry,
                                   .outlet_profile = nullptr,
                                   .start_cursor = std::nullopt,
                                   .pin_key = nullptr,
                                   .now = at(9, 0)};
    return handler.apply_page(db, units, context);
  };
  ASSERT_TRUE(apply(MasterPullHandler("uom", nullptr, true)));
  EXPECT_EQ(texts("SELECT name FROM uom"), "Box");
  EXPECT_EQ(texts("SELECT COUNT(*) || '' FROM item"), "0");
  EXPECT_EQ(apply(MasterPullHandler("widget", nullptr, true)).error(), CoreError::database("unknown entity widget"));
}

// The batch handler writes 0 to the same setting that applying a batch page sets to 1. For the
// other entities the call succeeds and stores nothing, so settings stays empty.
TEST_F(MasterPull, OnlyBatchRecordsThatTheServerLacksIt) {
  for (const auto& entity : registry.pull_entities) {
    db.execute("DELETE FROM settings");
    ASSERT_TRUE(entity.handler->mark_unsupported(db, at(9, 0))) << entity.name;
    EXPECT_EQ(texts("SELECT key || '=' || value || '@' || updated_at FROM settings"),
              entity.name == "batch" ? "batch_entity_supported=0@2026-03-07T09:00:00.000Z" : "")
        << entity.name;
  }
}

// The key is the trimmed id, or the name if there is no usable id. Records without either, and
// entries that are not objects, are skipped without failing the page, which leaves six of the
// nine. A missing active means enabled; " 1 " and 2 also enable, while "yes" and 1.5 leave the
// record disabled, unlike the flag rules for units.
TEST_F(MasterPull, ExpenseMastersAreStoredUnderTheirKey) {
  ok("expense_category", R"([
      {"name":"Fuel","active":false}, {"name":"Rent","active":"yes"}, {"name":"Water"},
      {"name":"Gas","active":" 1 "}, {"name":"Oil","active":1.5}, {"id":" 7 ","name":"Ice","active":2},
      {"title":"no key"}, {"id":" ","name":[1]}, "Not an object"])");
  EXPECT_EQ(texts("SELECT name || '=' || disabled FROM pos_expense_master ORDER BY 1"),
            "7=0,Fuel=1,Gas=0,Oil=1,Rent=1,Water=0");
  // The stored JSON keeps the members it came with in their order and has the missing ones added
  // at the end. Where id and name differ, both become the key and the old name moves to title, as
  // with Ice under 7.
  EXPECT_EQ(texts("SELECT record_json FROM pos_expense_master WHERE name = 'Fuel'"),
            R"({"name":"Fuel","active":false,"title":"Fuel","id":"Fuel","disabled":1})");
  EXPECT_EQ(texts("SELECT record_json FROM pos_expense_master WHERE name = '7'"),
            R"({"id":"7","name":"7","active":2,"title":"Ice","disabled":0})");

  // The numeric id 42 becomes the text "42" in both the key and the JSON. Dairy Co has neither
  // active nor disabled, so no disabled member is added to its JSON although the column holds 0.
  ok("expense_supplier", R"([{"id":42,"name":"Fresh Farms","disabled":1,"modified":"m1"}, {"name":"Dairy Co"}])");
  EXPECT_EQ(texts("SELECT name || '=' || disabled || '|' || quote(modified) || '|' || record_json "
                  "FROM pos_expense_master WHERE entity = 'expense_supplier' ORDER BY 1"),
            R"(42=1|'m1'|{"id":"42","name":"42","disabled":1,"modified":"m1","title":"Fresh Farms"},)"
            R"(Dairy Co=0|NULL|{"name":"Dairy Co","title":"Dairy Co","id":"Dairy Co"})");
}

// A booking from the server is held back while the till has an open event for the same expense,
// here e1 in retry. The page still succeeds and the row is untouched. Once the event is done, the
// same record is applied, its status trimmed and its name stored as the ERP name.
TEST_F(MasterPull, ABookingWaitsForTheExpensesOwnChangesToBeSent) {
  const auto expense = [&] {
    return texts(
        "SELECT quote(booking) || '|' || quote(booking_error) || '|' || quote(erp_name) || '|' || updated_at "
        "FROM pos_expense");
  };
  seed({.event_id = "e1", .state = "retry", .aggregate_type = "POS Expense", .local_id = "exp-1"});
  const std::string_view booked = R"([{"id":"exp-1","status":" Booked ","name":"EXP-1"}])";
  ok("expense_booking", booked);
  EXPECT_EQ(expense(), "NULL|NULL|NULL|u");

  db.execute("UPDATE sync_outbox SET state = 'done'");
  ok("expense_booking", booked, {}, at(10, 0));
  EXPECT_EQ(expense(), "'Booked'|NULL|'EXP-1'|2026-03-07T10:00:00.000Z");
  ok("expense_booking", booked, {}, at(11, 0));  // nothing changes, nothing is stamped
  EXPECT_EQ(expense(), "'Booked'|NULL|'EXP-1'|2026-03-07T10:00:00.000Z");

  // local_id works as the key as well as id. The later record for exp-1 has no status and so does
  // not undo Failed; the one without a key and the one for an unknown expense are passed over. The
  // first record brings no name, so EXP-1 stays.
  ok("expense_booking", R"([{"local_id":"exp-1","status":"Failed","posting_error":"Closed period"},
      {"id":"exp-1"}, {"status":"Booked"}, {"id":"nobody","status":"Booked"}])",
     {}, at(12, 0));
  EXPECT_EQ(expense(), "'Failed'|'Closed period'|'EXP-1'|2026-03-07T12:00:00.000Z");
}

}  // namespace
}  // namespace pos::testing
