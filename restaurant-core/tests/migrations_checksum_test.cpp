/*
 * Compares the restaurant module's migration list with a fixed table of versions, names and
 * checksums. The first test requires the list and the table to have the same length and order, so
 * a migration cannot be added without a pin. The second recomputes the checksum of each
 * migration's SQL and compares it with the pinned text. Both pair entries by position, so the
 * table has to follow the list's order.
 */
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/db/open.hpp"
#include "restaurant-core/src/migrations.hpp"

namespace restaurant {
namespace {

// A failing pin means released SQL was edited: undo the edit and make the change a new migration.
struct Pin {
  std::int64_t version;
  std::string_view name;
  // Compared as text with what pos::migration_checksum returns, so it must match character for
  // character: 64 lowercase hex digits.
  std::string_view checksum;
};

// Row i is held against migrations[i], so a new migration's row goes at the end and the existing
// rows keep their places.
constexpr Pin kPins[] = {
    {1, "0001_restaurant", "51281246b2c4e6b775d5c98dd16839eb447c949681d84816338bc2fd4f1e7af3"},
    {2, "0002_core_item_group_names", "3d195d310c2e37186d9572c7d58c596b55cc29ccc5f5a4fb3a132083690d31b7"},
    {3, "0003_bill_holds", "f1594d59f7337b3ecb3efb085423643b7b4c73d50174be549fedcb39e1f73343"},
    {4, "0004_bills_after_their_order", "36c76dc766935ddd71bab554fe21d78ff724b01d1deec05f6e8229d9aa57b2ee"},
    {5, "0005_outbox_rules", "00a7fbf33ebb8eec5f658581627b68f31f69205ec0de5884dd8e82ea684e00dd"},
    {6, "0006_restaurant_chain", "98727ca04ec104b6c520e4949fdbb56ab634a0098b84e9d83708a77d97b1d0d0"},
    {7, "0007_chain_merge_targets", "e49eeba438cfefdb65edf3c609ab439352dae97f3b7fd73d54c9d5ff1e4c1130"},
    {8, "0008_kot_print_queue", "dfa27329edaafacaa2e08ff0de5093de39be0859b30aa8de4fbd883dfabeed9f"},
    {9, "0009_hub_approvals", "e9af81083fe007ad9994bde29468262ca73615bd43a4ed520cb2c1a65081feda"},
    {10, "0010_charge_checks", "03b0f7f1c2ad4e77ddb99f4d99cee8a63b41ba2c202d946ac809091a6841c8ff"},
    {11, "0011_void_slips", "e1640bbf1003402880ebe733359f6c79e662e95302cc8df078dc10c025b70ec1"},
    {12, "0012_qr_requests", "97dd3f256e30c29e17f6bf9e756d322a3916ea1cdbdfa6c254c9c06ae3d96348"},
    {13, "0013_expenses", "9e488a937ec3a5469c61b517d7eb9f27f00397dddbf7fa740239653c511426b1"},
    {14, "0014_kot_dispatch", "65faa8f9a48bc24b5159da737e6f5f44ab2dfa771f1eb47e2757f8a2d15cd3db"},
    {15, "0015_kot_slips", "5b84328dbc5ecaa3cc6203dd3ddb49b85e4d527ba50f696d77cdd17176e5591c"},
    {16, "0016_kot_dispatch_confirmed", "f2365fb01b2fa05c4544e4d5ac97085876d294c7531374acfaccb8aa430ea5b8"},
    {17, "0017_invoice_credit_print", "485fcb744eb2cfa6976ad7e546c87c906930891efd2019bc24dca7e0d2827e4b"},
    {18, "0018_credit_cancel", "2b1ce5e01347c7edee9a7b16d7fb2145013dc7e75ae096be118167d064e94a18"},
    {19, "0019_chain_without_rowid", "39da6237043385be30e860753c02417370452a688d43df67d50634157f73c0c9"},
    {20, "0020_chain_by_sequence", "97486843660f94b8a477af64d0bc99a957fe5963b8abef03545fb4ea596d1277"},
    {21, "0021_chain_relink", "22a47ad0b18e94a6592ffb8af4cad7bd7b66bb730a78a90b321eb2b799436351"},
    {22, "0022_order_report_fields", "21e2dc673d9ae259946ea2e44f34aabd1c5c331024c2352f4e143d96bdce02b5"},
    {23, "0023_table_index_of_table_orders", "e1af4324c7f401e16e5f1771dabc489b49a134b93910a5c0720b52f7417748c2"},
    {24, "0024_bills_by_order", "87b3afe6f91137fdc32ef50287cc9323904531fcd9551c8c2a1daa7fabc6402f"},
};

// A size mismatch has to stop the test here, because the loop runs over the pins and would index
// past the end of a shorter migration list.
TEST(RestaurantMigrationChecksums, EveryMigrationHasAPin) {
  const auto migrations = restaurant_module().migrations;
  ASSERT_EQ(migrations.size(), std::size(kPins));
  for (std::size_t i = 0; i < std::size(kPins); ++i) {
    EXPECT_EQ(migrations[i].version, kPins[i].version);
    EXPECT_EQ(migrations[i].name, kPins[i].name);
  }
}

TEST(RestaurantMigrationChecksums, ReleasedSqlIsUnchanged) {
  const auto migrations = restaurant_module().migrations;
  // This test also runs when the sizes differ, since the other test's assertion does not stop it.
  // Taking the smaller size keeps both indexes in range and still checks the entries that have a
  // pin.
  for (std::size_t i = 0; i < std::min(migrations.size(), std::size(kPins)); ++i) {
    // A mismatch alone would print two hex strings, so the migration's name is added to the
    // message.
    EXPECT_EQ(pos::migration_checksum(migrations[i].sql), kPins[i].checksum) << kPins[i].name;
  }
}

}  // namespace
}  // namespace restaurant
