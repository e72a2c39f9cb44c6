/*
 * Checks that a hub's own shifts and the shifts pushed by its terminals come out as one list, and
 * that a pushed JSON payload turns into the same summary view. The list test writes rows straight
 * into the database, calls list_branch_shifts through a helper and compares one short string of
 * shift ids and till names. The view test needs no database: it hands a payload and its row data
 * to branch_shift_view and compares the whole struct, so a change to any compared member shows up.
 */
#include "pos-core/src/service/branch_shifts.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/repo/device.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/shift_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

// The hub's own shifts beside its terminals' pushed ones, on a database file.
class BranchShifts : public ::testing::Test {
 protected:
  // The seed call is given no opening time, so the row is created first and its opened_at is
  // overwritten afterwards.
  void own_shift(const char* local_id, const char* opened_at) {
    testing::seed_shift(db, {.local_id = local_id, .status = "closed"});
    db.execute("UPDATE shift SET opened_at = ?1 WHERE local_id = ?2", opened_at, local_id);
  }
  // The opened_at column and the payload are given separately, so a test can make them disagree or
  // store a payload that does not parse.
  void pushed(const char* local_id, const char* device_id, const char* opened_at, const std::string& payload) {
    db.execute(
        "INSERT INTO branch_shift (local_id, device_id, device_short, shift_number, opened_at, sync_state, "
        "erp_name, payload_json, created_at, updated_at) VALUES (?1, ?2, 'T2', 'S', ?3, 'sent?', 'SH-ERP', ?4, "
        "'c', 'u')",
        local_id, device_id, opened_at, payload);
  }
  // Uses value(), so it suits only lists that succeed; the failing list below is requested
  // directly. A shift without a till name prints as "-".
  std::string listed(std::uint32_t limit) {
    std::string out;
    const std::vector<ShiftSummaryView> shifts = list_branch_shifts(db, limit).value();
    for (const ShiftSummaryView& shift : shifts) {
      if (!out.empty()) out += ' ';
      out += shift.local_id + "@" + shift.till_name.value_or("-");
    }
    return out;
  }

  testing::TempDir dir;
  Connection db = testing::open_core_database(dir / "hub.db", testing::kShiftDay);
};

TEST_F(BranchShifts, NewestFirstTheHubsOwnFirstAtEqualTimes) {
  ASSERT_TRUE(ensure_device_profile(db, testing::kShiftDay));
  db.execute("UPDATE device_profile SET device_name = 'Front desk', device_id = 'hub-dev'");
  db.execute(
      "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, paired_at, updated_at) "
      "VALUES ('t1', 'Bar till', 's', 'h', 'dev-bar', 'p', 'u')");
  own_shift("own-late", "2026-12-21T10:00:00.000Z");
  own_shift("own-tie", "2026-12-21T09:00:00.000Z");
  // The device id differs from the paired terminal's only in letter case, and the shift must still
  // get the name "Bar till".
  pushed("bar-tie", "DEV-BAR", "2026-12-21T09:00:00.000Z",
         R"({"local_id":"bar-tie","opened_at":"2026-12-21T09:00:00.000Z"})");
  // No hub_terminal row has this device id, so the shift stays in the list but has no till name.
  pushed("gone", "dev-removed", "2026-12-21T11:00:00.000Z",
         R"({"local_id":"gone","opened_at":"2026-12-21T11:00:00.000Z"})");
  pushed("blank", "dev-bar", "2026-12-21T07:00:00.000Z", R"({"local_id":"blank","opened_at":" "})");
  EXPECT_EQ(listed(10), "gone@- own-late@Front desk own-tie@Front desk bar-tie@Bar till blank@Bar till");
  // A limit of zero still yields one shift, the newest.
  EXPECT_EQ(listed(0), "gone@-");
  // The limit counts shifts of both sources together: one pushed and two own ones fill the three
  // places.
  EXPECT_EQ(listed(3), "gone@- own-late@Front desk own-tie@Front desk");

  // One unreadable payload fails the whole list instead of being skipped. It is added last because
  // the earlier listings must succeed.
  pushed("broken", "dev-bar", "2026-12-21T13:00:00.000Z", "{");
  EXPECT_TRUE(list_branch_shifts(db, 10).error().message.starts_with("serialization error: "));
}

TEST(BranchShiftView, ReadsThePushedPayloadLeniently) {
  const ListedBranchShift row{.sync_state = SyncState::synced, .erp_name = "SH-ERP-1", .device_id = "dev"};
  const JsonValue payload = testing::json(R"({
    "local_id": "s-1", "shift_number": 7, "cashier": " amal ", "opened_at": "2026-12-21T08:00:00.000Z",
    "closed_at": "  ", "opening_float": "150.00", "sales_count": -1, "returns_count": 2.5, "expense_count": 3,
    "sales_total": "10.00", "net_total": 9.5, "tax_total": null, "notes": "late",
    "payments": [
      {"mode_of_payment": "Cash", "expected": "10.00", "counted": "9.00", "difference": "-1.00",
       "paid_out": "0.00", "received": "2.50"},
      {"mode_of_payment": "Card", "expected": 4, "paid_out": "1.25", "received": 3},
      "odd"
    ],
    "on_account": {}
  })");
  const ShiftSummaryView view = branch_shift_view(payload, row);
  // Each payments entry keeps its place in these three lists, so the entry "odd", which is no
  // object, becomes an empty name and amount. Card's number 4 is read as the text "4".
  const std::vector<ShiftAmount> expected = {{"Cash", "10.00"}, {"Card", "4"}, {"", ""}};
  const std::vector<ShiftAmount> counted = {{"Cash", "9.00"}, {"Card", ""}, {"", ""}};
  const std::vector<ShiftAmount> difference = {{"Cash", "-1.00"}, {"Card", ""}, {"", ""}};
  // Members not named here must hold their defaults, which covers the counts -1 and 2.5 and the
  // null tax total. Cash's paid_out of "0.00" is left out, and so is Card's received, given as the
  // number 3. A blank closed_at becomes no value.
  EXPECT_EQ(view, (ShiftSummaryView{
                      .local_id = "s-1",
                      .shift_number = "7",
                      .cashier = " amal ",
                      .closed = true,
                      .opened_at = "2026-12-21T08:00:00.000Z",
                      .closed_at = std::nullopt,
                      .opening_float = "150.00",
                      .sales_total = "10.00",
                      .net_total = "9.5",
                      .expected = expected,
                      .counted = counted,
                      .difference = difference,
                      .paid_out = {{"Card", "1.25"}},
                      .expense_count = 3,
                      .received = {{"Cash", "2.50"}},
                      .on_account = ShiftOnAccount{.sales_amount = "0", .returned_amount = "0", .received_amount = "0"},
                      .notes = "late",
                      .sync_state = SyncState::synced,
                      .erp_name = "SH-ERP-1"}));
  EXPECT_EQ(branch_shift_view(testing::json(R"({"on_account":"x"})"), row).on_account, std::nullopt);
  // A payload that is an array gives an empty view, not an error.
  const ShiftSummaryView empty = branch_shift_view(testing::json("[1]"), row);
  EXPECT_EQ(empty.local_id, "");
  EXPECT_EQ(empty.counted, std::vector<ShiftAmount>{});
}

}  // namespace
}  // namespace pos
