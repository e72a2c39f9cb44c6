/*
 * Stores one QR request in the database and checks the full text that qr_list answers for it,
 * after checking that a till without an outlet answers an empty list.
 */
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "restaurant-core/src/qr/qr_store.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

TEST(QrListCommand, ListsTheStoredRequestsWhileTheOutletAcceptsQrOrders) {
  testing::ShellOnDisk shell;
  EXPECT_EQ(shell.call_json("qr_list", "{}"), (testing::Outcome{false, "[]"})) << "no outlet, no QR settings";
  shell.disk.on_database([&](pos::Connection& db) {
    restaurant::testing::cache_outlet_profile(
        db, restaurant::testing::outlet_profile_json("Main Street POS", 3,
                                                     R"("restaurant":{"qr":{"accepting":true,"watch_key":"k"}})"));
    const auto stored = restaurant::store_qr_record(
        db, *pos::parse_json(R"({"name":"QR-1","kind":"call","status":"pending","request_no":"3","table":"T1"})"),
        shell.disk.clock().now());
    // The result wraps a bool, so both the call and its value are checked. Inside this lambda a
    // failed ASSERT leaves the lambda but not the test.
    ASSERT_TRUE(stored && *stored);
  });
  // The request number went in as the text "3" and comes out as a number. Fields the record did
  // not have are null, except lines, which is an empty list, and the two totals, which are empty
  // strings.
  EXPECT_EQ(
      shell.call_json("qr_list", "{}"),
      (testing::Outcome{
          false, R"([{"name":"QR-1","kind":"call","status":"pending","requestNo":3,"table":"T1","tableLabel":null,)"
                 R"("guestName":null,"guestPhone":null,"language":null,"lines":[],"subtotal":"","total":"",)"
                 R"("receivedAt":"2026-03-14T12:00:00.000Z","decidedBy":null,"rejectReason":null,)"
                 R"("orderLocalId":null,"pendingSync":false}])"}));
}

}  // namespace
}  // namespace tovira
