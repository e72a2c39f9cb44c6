/*
 * Pins the SQL text of released migrations by checksum, for the core list and two module lists.
 * kLists pairs each list with its pins. One test checks that both sides have the same length,
 * versions and names in the same order; the other computes the checksum of each migration's SQL
 * again and compares it with the pinned text. Adding a migration therefore also means adding a pin
 * at the same place in the matching array.
 */
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"

namespace pos {
namespace {

// A failing pin means released SQL was edited: undo the edit and make the change a new migration.
struct Pin {
  // Must equal the version of the migration at the same index, since pins are matched by place:
  // pins[0] belongs to migrations[0].
  std::int64_t version;
  std::string_view name;
  // Compared as text with what migration_checksum returns, so the spelling counts too: the digits
  // are lower-case hexadecimal.
  std::string_view checksum;
};

// New pins go at the end. One put in the middle would shift the later pins against their
// migrations, and each of those would then fail on its version and name.
constexpr Pin kCorePins[] = {
    {1, "0001_initial", "ec089315739fa3e505916d3e50c001ced66c707e2c2dd1fc92f76c42d7bbbfca"},
    {2, "0002_shifts_held_bills", "a7687f8fd03e345ec3130abd897ac88f2c7f19858a7ef1c7c5e19fea2c8283d2"},
    {3, "0003_cashiers", "8c8d39dcea2bcc8cbc0b57010781b00aab883cbac6ef498962e8282b94383b79"},
    {4, "0004_counter_features", "f0bc901de15671864b5d9adf88212172dbf70fb99cabe63e3e21883cba13f362"},
    {5, "0005_promotions", "d6c6fb0ff9e294312983bfbae078a479f5d599f59ecbfaab6204491077040834"},
    {6, "0006_fawtara_status", "3045da74887aad4fb8a52040ef0dcd222b09c2431f343ca15125e41b82ae41dc"},
    {7, "0007_site_timezone", "8d01ea6b681e1ba66319077877264b534f40f07f54c556cf9b32e7e75af59428"},
    {8, "0008_branch_hub", "9c7caa5987652a100bb6bb82124c142464cbc6e4ed755f82cb069390884744fc"},
    {9, "0009_batches", "8207867afd69916dd54ca762c51177ba285127602f872eae38da55412b11a0d9"},
    {10, "0010_item_batch_flags", "4c0a7a701c4db5b385a71f943676bf17d4fc814c2241a19df4270354ff62c7e9"},
    {11, "0011_tax_rows", "7cbeeccb8e655e03d6d3056c753eef98e4703ef34988b46b589d81ed6e9ccf52"},
    {12, "0012_payment_terminals", "f91f6a15e75d3af17a3ac5593772c2740ee229b9cfdec61a9bd07eaaf36eba89"},
    {13, "0013_whole_number_uoms", "3fcae96ef9764bdcf760aa23bda88a727ab08e7efac81f4680ae909c69be60a9"},
    {14, "0014_item_group_name_ar", "c4f153df96387745699995efc8a682a8e2d7bf51156108269c31a09baa2150e6"},
    {15, "0015_cashier_roles", "0a9a0e78ba103170b7b3c2fdf05bf2ad3bf5e080e8f6bb37076b16934d40dabc"},
    {16, "0016_pin_lockout", "38f1494d639c4cc5d78be4030ecc8b19f35b604cb6e81d5b19269edcffee4c28"},
    {17, "0017_device_access", "10213682ba4095f9c285099f8e6dcabddabf3abea7d0cc8820a1cb9b4741481a"},
    {18, "0018_hub_repair_remote_pins", "b17c88edbe6c23f04a22b8321d6486a27d2615b1b0f96407576076bed39bcf75"},
    {19, "0019_shift_paid_out", "9aada4eb54553502d6c992e88b467082363376fab13b51e64c10ed4de5bf9229"},
    {20, "0020_cashier_pin_source", "d886fce5f12854e5c6a0e3622746386944ec13b43083b57b1ac58e96992d748e"},
    {21, "0021_expenses", "3295588db2633fb551250367fcce9a0e312d3febfe5d513570e5f081021829ef"},
    {22, "0022_credit", "5aa54f67346c3fb3978aaad6d0b1d6ed5eaf53ee73fcf01745f11abc00348e8c"},
    {23, "0023_receive_payment", "66507d1b0944b3f3fb6f3c38d168e2557b7fff158ac3f3f8545f5ddc4bf2e62e"},
    {24, "0024_receipt_controls", "5902fa1a101d2d7af562a0b891db9bec8f681a8bebfe9f762e456e63f3ad0670"},
    {25, "0025_receipt_invoices", "074ecd4b0fd67432cf32e7934c4a4ec72f110cd901dbdc66d3f8666b93ec89b3"},
    {26, "0026_customer_credit_flag", "c0ebacefc39683eac9856a8fed0173ee9f143e420675c2d7e3a50d8d3f8cd370"},
    {27, "0027_customer_location", "3c7b2b0cb114dc742826956e3d94c1075ed1324f6133f1d5e9d5bece9fecca4c"},
    {28, "0028_customer_credit_overdue", "50ad848183d7771b8921d21fa9e4c7174ff56d857a896a1d7e2294b3c075dc70"},
    {29, "0029_facility_undo", "5b8ff7aedbedc92606941b9c24e9c6d56091da01d5602a0ec3cc3fffbf3ef64c"},
    {30, "0030_one_outbox_aggregate_index", "4aa1d9e0cc3b92d8d032588898613113043b58e5233432e5af3fb42743202b21"},
    {31, "0031_unsynced_stock", "de3ce575ebde6db4198c48c91e9e1cc1495df5e63e7abb962e435deee9c38c5c"},
    {32, "0032_held_bill_last_take", "2d579f67b8dc9ab4c58577aa99de1b09992227d4f8af98e1a9fbba10c00a1442"},
    {33, "0033_branch_invoice_synced_at", "254c11a61cc77f363dc6e65d654df3c9c7c26555df218beae3a69c56b248800a"},
    {34, "0034_fingerprints_upper_case", "c72fdd39baf5a5b0fdbd2e0ea0aaee08e26a7443c7c6f4e69922029a2c868c16"},
    {35, "0035_outbox_state_counts", "486fcd1a522453c54ccb15bee5148b9f11e4d469a61e776d2f7f39477abb67d3"},
    {36, "0036_invoices_in_report_order", "feda1f78d92c524645a578bce2d2db6f5160aeb62235a2b1e703fa7435bcdabd"},
    {37, "0037_pricing_version", "b83eb52f64d3c9d4326b7226880f73a43961a75a5053bda72b2f01beca8a2b70"},
    {38, "0038_unsynced_stock_states_spelled_out", "a235db9fa80be18563b0cbccb0328cbebf880ecf92b4de56e1a0d7d253eb5a5e"},
    {39, "0039_return_indexes_of_returns_only", "da5caa21eeffb0dc64025c895218b0a08113c19edd6f7cb0c647cfda4a2cf68e"},
    {40, "0040_outbox_by_sequence", "80b5621c0752c0fb44454dc97b72db127f2a8adff191803e8661f7f99bc6ef50"},
    {41, "0041_no_invoice_creation_index", "a22c7863ccf5a1fef03cb1bc92b6a1cab1d30640be423cf97252bbcca404413d"},
    {42, "0042_invoice_taxes_and_payments_by_key", "da23b34cdeaa6cfc6f2e9396d27f36063f5fb4641757be680a7a78b335e89d57"},
    {43, "0043_outbox_state_counts_beside_the_sequence",
     "ab6983f138de1bf94784b5e0ecf7a48f78705b232204948005f67c8b0ccf840f"},
    {44, "0044_invoice_names_indexed_when_known", "6537a3e76119c3f30f57f8ffe1487f8cdd94de6c09c4c4052d8bef57485133bc"},
    {45, "0045_lines_counted_by_their_insert", "3665b017533b06d974ee095b1f4c6c74b0a5385257b14c4b84b25df82a7f642b"},
    {46, "0046_audit_events_numbered_by_rowid", "0959d435b4220105935c3d5a8600c902867ba684fba6bf600f9f7e1082b6c0cd"},
    {47, "0047_invoice_lines_by_key", "674b449f41dc782a6e0d70f3ce5a63c164ad944d040629dcf96cee430a6ae698"},
    {48, "0048_audit_entity_index_of_what_is_read", "774df7f74c47041b22c9d6f479638c727b94ae050e6c614dbb508b3ceb4fb67c"},
};

// A module numbers its versions from 1, apart from the core list, so version 1 appears in all
// three arrays. That is no clash, because each list is compared with its own pins.
constexpr Pin kHubPushPins[] = {
    {1, "0001_push_channel", "ade0b075b26a7273b6c4f87c29fac26fae2c7d2eae3d35f534e6a8ab57bb6e6b"},
};

constexpr Pin kBranchPins[] = {
    {1, "0001_relay_results_terminal_bootstrap", "9576971c97eb46aa01a51a8c6b103f9651412dbdaecc8d070028559fd53f6e63"},
    {2, "0002_branch_device_directory", "17c4779c3e5687921076d6d48eaeed1d13e024ca3a2c9d56ebd266f4ac1ca479"},
};

// Both spans are views that own nothing. The pins point at constexpr arrays with static storage;
// the migrations have to live as long as kLists does.
struct PinnedList {
  std::string_view list;
  std::span<const Migration> migrations;
  std::span<const Pin> pins;
};

// Filled during start-up by calling the list functions, before a test runs. The first member is
// used just to name the list in failure messages.
const PinnedList kLists[] = {
    {"core", core_migrations(), kCorePins},
    {"pos_core_hub_push", hub_push_module().migrations, kHubPushPins},
    {"pos_core_branch", branch_module().migrations, kBranchPins},
};

// Catches a migration added, removed, renamed or moved without its pin. The SQL itself is left to
// the other test.
TEST(MigrationChecksums, EveryMigrationHasAPin) {
  for (const auto& list : kLists) {
    // An ASSERT, not an EXPECT: the loop below indexes the migrations by the number of pins, and a
    // shorter migration list would be read past its end. It also ends the whole test, so the lists
    // after a mismatch are not looked at in that run.
    ASSERT_EQ(list.migrations.size(), list.pins.size()) << list.list;
    for (std::size_t i = 0; i < list.pins.size(); ++i) {
      EXPECT_EQ(list.migrations[i].version, list.pins[i].version) << list.list;
      EXPECT_EQ(list.migrations[i].name, list.pins[i].name) << list.list;
    }
  }
}

// Works from the SQL text alone, so even a changed space or comment inside a migration counts as
// an edit if the checksum covers it.
TEST(MigrationChecksums, ReleasedSqlIsUnchanged) {
  for (const auto& list : kLists) {
    // The smaller of the two sizes keeps the index inside both lists. With 49 migrations and 48
    // pins, 48 checksums are compared here and the extra migration is reported by the test above.
    for (std::size_t i = 0; i < std::min(list.migrations.size(), list.pins.size()); ++i) {
      // An EXPECT lets the loop go on, so one run names each edited migration instead of stopping
      // at the first.
      EXPECT_EQ(migration_checksum(list.migrations[i].sql), list.pins[i].checksum)
          << list.list << " " << list.pins[i].name;
    }
  }
}

}  // namespace
}  // namespace pos
