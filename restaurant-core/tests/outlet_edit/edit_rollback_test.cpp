// A save that fails at any of its writes leaves the database file exactly as
// it was, its counters included.

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "restaurant-core/src/outlet_edit/providers.hpp"
#include "restaurant-core/src/outlet_edit/tables.hpp"
#include "restaurant-core/tests/support/outlet_edit_till.hpp"

namespace restaurant {
namespace {

// The `sqlite3` tool's dump of the file, the independent view of its contents.
std::string dump(const std::filesystem::path& file) {
  const std::string command = fmt::format("sqlite3 '{}' .dump", file.string());
  // The deleter closes the pipe on every way out, and pclose also waits for the tool to end. An
  // empty pointer skips the deleter, so a failed popen is not closed.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("sqlite3 did not start");
  std::string out;
  std::array<char, 4096> buffer{};
  while (const std::size_t read = fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), read);
  return out;
}

// Both saves have to write to each of these four: a table that a save left alone would let it
// succeed under the triggers and fail the check.
constexpr std::array<std::string_view, 4> kWrittenTables = {"rest_master", "rest_meta", "sync_outbox", "local_counter"};

// Refuses the writes to one table at a time, so the save runs five times: four times to fail and
// once more to succeed. The last run shows that nothing but the triggers stood in its way.
void save_fails_at_every_write(testing::OutletEditTill& till, const std::function<bool()>& save) {
  for (const std::string_view table : kWrittenTables) {
    // Taken before the triggers exist and compared after they are dropped, since .dump prints
    // triggers too.
    const std::string before = dump(till.dir / "till.db");
    for (const std::string_view when : {"INSERT", "UPDATE"}) {
      // RAISE(ABORT) undoes just the statement that hit the trigger and leaves the transaction
      // open, so writes made earlier in the save vanish only if the save itself rolls back.
      till.db.execute(
          fmt::format("CREATE TRIGGER refuse_{0}_{1} BEFORE {1} ON {0} BEGIN SELECT RAISE(ABORT, "
                      "'refused'); END",
                      table, when));
    }
    EXPECT_FALSE(save()) << table;
    for (const std::string_view when : {"INSERT", "UPDATE"}) {
      till.db.execute(fmt::format("DROP TRIGGER refuse_{}_{}", table, when));
    }
    EXPECT_EQ(dump(till.dir / "till.db"), before) << table;
  }
  EXPECT_TRUE(save());
}

TEST(EditRollback, TableAndProviderSavesAreAllOrNothing) {
  testing::OutletEditTill till;
  till.master("restaurant_floor", R"({"name":"F1"})");
  // Gives the table save a stored counter to advance; if a refused save left 4 behind, the dumps
  // would differ.
  ASSERT_TRUE(rest_meta_set(till.db, "next_T_seq", "3"));
  // A counter row already there, so that the outbox's counter is updated.
  till.db.execute("INSERT INTO local_counter (name, value) VALUES ('outbox_seq', 4)");

  const AdminTableInput table{.name = std::nullopt,
                              .table_label = "Patio 4",
                              .table_number = std::nullopt,
                              .floor = "F1",
                              .section = std::nullopt,
                              .seats = 4,
                              .active = std::nullopt};
  // Succeeds at the end, so the provider's turn below starts from a file that already holds the
  // table and its outbox row.
  save_fails_at_every_write(
      till, [&] { return save_table_job(till.db, till.registry, table, "mona", till.clock).has_value(); });

  const AdminProviderInput provider{.name = std::nullopt,
                                    .provider_name = "Rider Co",
                                    .provider_name_ar = std::nullopt,
                                    .commission_percent = std::nullopt,
                                    .commission_type = std::nullopt,
                                    .commission_amount = std::nullopt,
                                    .enabled = std::nullopt};
  save_fails_at_every_write(
      till, [&] { return save_provider_job(till.db, till.registry, provider, "mona", till.clock).has_value(); });
}

}  // namespace
}  // namespace restaurant
