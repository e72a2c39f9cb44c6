/*
 * Checks the saving of restaurant tables from the till. save_table_job trims the input and
 * validates it against the cached floors, sections and tables, takes a code from the next_T_seq
 * counter for a new table, keeps stored values that the input does not set, and queues an outbox
 * event. The tests go through the fixture's save(), which gives a text for success and refusal
 * alike, and then read the record, the counter and the outbox.
 */
#include "restaurant-core/src/outlet_edit/tables.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "restaurant-core/tests/support/outlet_edit_till.hpp"

namespace restaurant {
namespace {

using testing::json;

// Valid against the fixture as it stands, since F1 is a cached floor; a test then changes the
// field it is about.
AdminTableInput table(std::string label, std::int64_t seats = 4) {
  AdminTableInput in;
  in.table_label = std::move(label);
  in.floor = "F1";
  in.seats = seats;
  return in;
}

class TableSave : public ::testing::Test {
 protected:
  // S1 is on F2, given with blanks around it, and S2 is on F1. T-B2-1 is inactive but still holds
  // its label and number. Bar 1 has a space in its code, so the till cannot change it.
  TableSave() {
    till.master("restaurant_floor", R"({"name":"F1","floor_name":"Ground"})");
    till.master("restaurant_floor", R"({"name":"F2"})");
    till.master("restaurant_section", R"({"name":"S1","floor":" F2 "})");
    till.master("restaurant_section", R"({"name":"S2","floor":"F1"})");
    till.master("restaurant_table", R"({"name":"T-B2-1","table_label":"Patio 1","table_number":1,"floor":"F1",)"
                                    R"("seats":2,"active":0,"qr_token":"q1","x":"3"})");
    till.master("restaurant_table", R"({"name":"Bar 1","table_label":"Bar","floor":"F1","seats":2})");
  }

  std::string save(const AdminTableInput& in) {
    auto saved = save_table_job(till.db, till.registry, in, "mona", till.clock);
    return saved ? "saved " + *saved : saved.error().message;
  }

  testing::OutletEditTill till;
};

TEST_F(TableSave, ANewTableTakesTheNextLocalNameAndIsQueued) {
  // The counter holds the last number used: 7 gives T-A7-8 and leaves 8.
  ASSERT_TRUE(rest_meta_set(till.db, "next_T_seq", "7"));
  AdminTableInput in = table(" Patio 4 ");
  in.section = " S2 ";
  EXPECT_EQ(save(in), "saved T-A7-8");
  EXPECT_EQ(till.meta("next_T_seq"), "8");
  EXPECT_EQ(pos::write_json(*till.record("restaurant_table", "T-A7-8")),
            R"({"shape":"square","x":"0","y":"0","w":"1","h":"1","qr_token":null,"name":"T-A7-8",)"
            R"("table_label":"Patio 4","table_number":null,"floor":"F1","section":"S2","seats":4,"active":1})");
  const auto [label, local_id, payload] = *till.db.query_row<std::string, std::string, std::string>(
      "SELECT label, aggregate_local_id, payload_json FROM sync_outbox");
  EXPECT_EQ(label, "Table Patio 4 · upsert");
  EXPECT_EQ(local_id, "T-A7-8");
  EXPECT_EQ(json(payload).find("approved_by")->as_string(), "mona");
}

TEST_F(TableSave, ANewTableNeverTakesTheCodeOfACachedOne) {
  // The counter was lost while tables it handed out stayed cached.
  till.master("restaurant_table", R"({"name":"T-A7-1","table_label":"Garden 1","floor":"F1","seats":2})");
  till.master("restaurant_table", R"({"name":"T-A7-2","table_label":"Garden 2","floor":"F1","seats":2})");
  // With no counter the numbers start at 1; T-A7-1 and T-A7-2 are taken, so 3 is used and stored.
  EXPECT_EQ(save(table("Patio 4")), "saved T-A7-3");
  EXPECT_EQ(till.meta("next_T_seq"), "3");
  EXPECT_EQ(till.record("restaurant_table", "T-A7-1")->find("table_label")->as_string(), "Garden 1");
  EXPECT_EQ(till.record("restaurant_table", "T-A7-2")->find("table_label")->as_string(), "Garden 2");
  // The two counts together show that the one event queued is for the new table.
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_local_id = 'T-A7-3'"), 1);
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM sync_outbox"), 1);
}

TEST_F(TableSave, AChangedTableKeepsWhatItHadAndItsActiveState) {
  // The label differs from the stored one only in case, and the number is the same. Neither is a
  // clash, because a table does not compete with itself.
  AdminTableInput in = table("patio 1", 6);
  in.name = "T-B2-1";
  in.table_number = 1;
  EXPECT_EQ(save(in), "saved T-B2-1");
  const auto record = till.record("restaurant_table", "T-B2-1");
  EXPECT_EQ(record->find("qr_token")->as_string(), "q1");
  EXPECT_EQ(record->find("x")->as_string(), "3");
  // The input leaves active unset, so the table stays inactive; the row's disabled column holds
  // the opposite, 1.
  EXPECT_EQ(record->find("active")->as_int64(), 0);
  EXPECT_EQ(record->find("seats")->as_int64(), 6);
  EXPECT_EQ(till.count("SELECT disabled FROM rest_master WHERE name = 'T-B2-1'"), 1);
}

TEST_F(TableSave, RefusesBeforeWritingAnything) {
  const auto with = [](AdminTableInput in, auto change) {
    change(in);
    return in;
  };
  struct Case {
    AdminTableInput in;
    std::string message;
  };
  // Seats of 0 and 100 lie just outside the limits. T-A7-9 does not exist, while Bar 1 does and is
  // refused for its code. S1 is on the wrong floor and S9 on none, with the same message. The last
  // two cases clash with T-B2-1: inactive tables count, and labels match without regard to case.
  const std::vector<Case> cases = {
      {table(" "), "Enter the table's name"},
      {with(table("X"), [](AdminTableInput& in) { in.floor = " "; }), "Choose the floor"},
      {table("X", 0), "Seats must be 1 to 99"},
      {table("X", 100), "Seats must be 1 to 99"},
      {with(table("X"), [](AdminTableInput& in) { in.table_number = 0; }), "The table number must be 1 or more"},
      {with(table("X"), [](AdminTableInput& in) { in.name = "T-A7-9"; }), "Table T-A7-9 not found"},
      {with(table("X"), [](AdminTableInput& in) { in.name = "Bar 1"; }),
       "Table Bar 1 cannot be changed from the till; change it in ERPNext"},
      {with(table("X"), [](AdminTableInput& in) { in.floor = "F9"; }), "Floor F9 is not a floor of this outlet"},
      {with(table("X"), [](AdminTableInput& in) { in.section = "S1"; }), "Section S1 is not on floor F1"},
      {with(table("X"), [](AdminTableInput& in) { in.section = "S9"; }), "Section S9 is not on floor F1"},
      {table("PATIO 1"), "Another table of this outlet is called PATIO 1"},
      {with(table("X"), [](AdminTableInput& in) { in.table_number = 1; }), "Another table of this outlet has number 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(save(c.in), c.message) << c.in.table_label;
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM sync_outbox"), 0);
  // A refused save uses up no number: the counter has not even been made.
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM rest_meta WHERE key = 'next_T_seq'"), 0);
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM rest_master WHERE entity = 'restaurant_table'"), 2);
}

TEST_F(TableSave, SeatsAtTheLimitsAndTablesWithoutNumbersPass) {
  // Neither table has a number, and two missing numbers are no clash.
  EXPECT_EQ(save(table("One", 1)), "saved T-A7-1");
  EXPECT_EQ(save(table("Ninety-nine", 99)), "saved T-A7-2");
}

}  // namespace
}  // namespace restaurant
