/*
 * Checks order_owner, which sorts an order into nobody's, this device's or another device's and
 * adds a name where the role allows one. It works on a caller's connection, so owner_of wraps each
 * call in database->run. The fixture plants dev-2 only in the hub registry and dev-3 only in the
 * branch directory, which makes a returned name proof of the source used. Roles are switched on
 * one profile row, so make_profile has to run before set_role has anything to update.
 */
#include "pos-core/src/repo/branch/order_owner.hpp"

#include <array>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"
#include "pos-core/src/repo/branch/branch_device.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using Kind = OrderOwner::Kind;

const Instant kNow = sys_days{2026y / 12 / 27} + 9h;

OrderOwner nobody() { return {}; }
OrderOwner mine() { return {.kind = Kind::this_device, .device_id = {}, .name = std::nullopt}; }
OrderOwner other(const char* id, std::optional<std::string> name) {
  return {.kind = Kind::other_device, .device_id = id, .name = std::move(name)};
}

class OrderOwnerTest : public ::testing::Test {
 protected:
  OrderOwnerTest() {
    const std::array modules = {branch_module()};
    auto opened = open_database(dir / "till.db", dir / "backups", {core_migrations(), modules}, kNow);
    if (!opened) throw std::runtime_error(opened.error().message);
    database.emplace(std::move(*opened));
  }

  // This device's profile in the role, a hub registry with a revoked and a
  // live pairing of dev-2, and a branch directory naming dev-3; this
  // device's id in upper case.
  std::string make_profile(const char* role) {
    std::string id = database
                         ->run([&](Connection& connection) -> Result<std::string> {
                           auto profile = ensure_device_profile(connection, kNow);
                           if (!profile) return std::unexpected(profile.error());
                           connection.execute("UPDATE device_profile SET role = ?1", role);
                           // The live pairing is the older one by paired_at, so "Till 2" comes
                           // back only if being live outranks being recent.
                           connection.execute(
                               "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, "
                               "revoked, paired_at, updated_at) VALUES "
                               "('t1', 'Old Till', 's', 'h', 'dev-2', 1, '2026-01-02T00:00:00.000Z', 'x'), "
                               "('t2', 'Till 2', 's', 'h', 'dev-2', 0, '2026-01-01T00:00:00.000Z', 'x')");
                           const BranchDevice devices[] = {{"dev-3", "Bar Till", false}};
                           if (auto kept = replace_branch_devices(connection, devices, kNow); !kept) {
                             return std::unexpected(kept.error());
                           }
                           return profile->device_id;
                         })
                         .value();
    // The cast to unsigned char is required, since toupper is undefined for negative char values.
    // Upper case makes each match on this id also a test of ignoring case.
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
  }

  // The Result is returned unopened: compared with a plain OrderOwner, a failed call is simply
  // unequal, so tests need not unwrap it first.
  Result<OrderOwner> owner_of(std::optional<std::string_view> id, bool branch_directory) {
    return database->run([&](Connection& connection) { return order_owner(connection, id, branch_directory); });
  }

  void set_role(const char* role) {
    database->run([&](Connection& connection) { connection.execute("UPDATE device_profile SET role = ?1", role); });
  }

  // Members are destroyed in reverse order, so the database closes before its directory goes.
  testing::TempDir dir;
  std::optional<Database> database;
};

// With device_profile dropped, reading the role would give an error, so getting nobody() proves
// that the id is checked first.
TEST_F(OrderOwnerTest, AnOrderWithoutADeviceIsNobodysWithoutReadingTheDatabase) {
  database->run([](Connection& connection) { connection.execute("DROP TABLE device_profile"); });
  // A missing id, an empty one and one of only blanks are treated alike; the no-break space counts
  // as a blank too.
  for (const std::optional<std::string_view> id : {std::optional<std::string_view>(), {""}, {" \t\u00a0"}}) {
    EXPECT_EQ(owner_of(id, true), nobody());
  }
}

TEST_F(OrderOwnerTest, WithoutAProfileTheOrderIsAnotherDevicesWithoutAName) {
  // The id comes back trimmed. With no profile there is no role to pick a name source, and this is
  // not an error.
  EXPECT_EQ(owner_of(" dev-3 ", true), other("dev-3", std::nullopt));
}

TEST_F(OrderOwnerTest, ByRoleAndBranchDirectory) {
  const std::string own = make_profile("hub");
  struct Case {
    const char* role;
    std::string owner_id;
    bool branch_directory;
    OrderOwner owner;
  };
  // This device's own id gives mine() under all three roles, whatever the flag. For other ids the
  // hub reads its registry, a terminal reads the directory only with the flag set, and a
  // standalone device names nobody. " DEV-3 " returns as "DEV-3": trimmed, but with its letter
  // case kept.
  const Case cases[] = {
      {"hub", " " + own + "\t", true, mine()},
      {"terminal", own, false, mine()},
      {"standalone", own, true, mine()},
      {"hub", " DEV-2 ", false, other("DEV-2", "Till 2")},  // the live pairing before the revoked one
      {"hub", "dev-3", true, other("dev-3", std::nullopt)},
      {"terminal", " DEV-3 ", true, other("DEV-3", "Bar Till")},
      {"terminal", "dev-3", false, other("dev-3", std::nullopt)},
      {"terminal", "dev-2", true, other("dev-2", std::nullopt)},
      {"standalone", "dev-3", true, other("dev-3", std::nullopt)},
  };
  // The cases share one database; only the role changes between them.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.role << " [" << c.owner_id << "] " << c.branch_directory);
    set_role(c.role);
    EXPECT_EQ(owner_of(c.owner_id, c.branch_directory), c.owner);
  }
}

// The role and flag here are those that lead to the directory, so the dropped table is really
// reached. The failure is passed on instead of being reduced to an owner without a name.
TEST_F(OrderOwnerTest, AFailedLookupIsADatabaseError) {
  make_profile("terminal");
  database->run([](Connection& connection) { connection.execute("DROP TABLE branch_device"); });
  EXPECT_EQ(owner_of("dev-3", true),
            std::unexpected(CoreError::database("database error: no such table: branch_device")));
}

}  // namespace
}  // namespace pos
