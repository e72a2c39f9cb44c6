/*
 * Checks how the device holding an order is identified and named, through a job that takes the
 * whole Database. The fixture opens a migrated database without a device profile; make_profile
 * adds one, along with a hub registry that knows dev-2 and a branch directory that knows dev-3.
 * Since each id is known to just one source, the name that comes back shows which source was read
 * for the role and flag in use.
 */
#include "pos-core/src/repo/branch/order_holder.hpp"

#include <array>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"
#include "pos-core/src/repo/branch/branch_device.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;

const Instant kNow = sys_days{2026y / 12 / 21} + 9h;

class OrderHolderTest : public ::testing::Test {
 protected:
  // A constructor cannot use the ASSERT macros, which return from the function, so a failed open
  // throws to fail the test.
  OrderHolderTest() {
    const std::array modules = {branch_module()};
    auto opened = open_database(dir / "till.db", dir / "backups", {core_migrations(), modules}, kNow);
    if (!opened) throw std::runtime_error(opened.error().message);
    database.emplace(std::move(*opened));
  }

  // Makes the device's profile with the role and gives its id.
  std::string make_profile(const char* role) {
    return database
        ->run([&](Connection& connection) -> Result<std::string> {
          auto profile = ensure_device_profile(connection, kNow);
          if (!profile) return std::unexpected(profile.error());
          connection.execute("UPDATE device_profile SET role = ?1", role);
          // The revoked pairing has the later paired_at, so choosing by date alone would give "Old
          // Till" where the live "Till 2" is expected.
          connection.execute(
              "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, revoked, paired_at, "
              "updated_at) VALUES ('t1', 'Old Till', 's', 'h', 'dev-2', 1, '2026-01-02T00:00:00.000Z', 'x'), "
              "('t2', 'Till 2', 's', 'h', 'dev-2', 0, '2026-01-01T00:00:00.000Z', 'x')");
          const BranchDevice devices[] = {{"dev-3", "Bar Till", false}};
          if (auto kept = replace_branch_devices(connection, devices, kNow); !kept)
            return std::unexpected(kept.error());
          return profile->device_id;
        })
        .value();
  }

  OrderHolder other(const char* id, std::optional<std::string> name) {
    return {.this_device = false, .device_id = id, .name = std::move(name)};
  }

  // Declared before the database so that it is destroyed after it, once the files are closed.
  testing::TempDir dir;
  std::optional<Database> database;
};

TEST_F(OrderHolderTest, WithoutAProfileNoDeviceIsNamed) {
  EXPECT_EQ(order_holder_job(*database, "dev-2", true), other("dev-2", std::nullopt));
}

// Padding and letter case do not hide the device's own id. The result then carries neither id nor
// name.
TEST_F(OrderHolderTest, ThisDeviceInAnyLetterCase) {
  std::string own = make_profile("hub");
  for (char& c : own) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const OrderHolder mine{.this_device = true, .device_id = {}, .name = std::nullopt};
  EXPECT_EQ(order_holder_job(*database, " " + own + " ", false), mine);
}

TEST_F(OrderHolderTest, OtherDevicesAreNamedByRole) {
  make_profile("hub");
  EXPECT_EQ(order_holder_job(*database, "DEV-2", false), other("DEV-2", "Till 2"));  // the live pairing
  // The hub does not consult the branch directory, even with the flag set, so dev-3 stays unnamed.
  EXPECT_EQ(order_holder_job(*database, "dev-3", true), other("dev-3", std::nullopt));

  database->run([](Connection& connection) { connection.execute("UPDATE device_profile SET role = 'terminal'"); });
  // Lookup ignores the spaces and case, but the result keeps the id just as it was passed in.
  EXPECT_EQ(order_holder_job(*database, " DEV-3 ", true), other(" DEV-3 ", "Bar Till"));
  // A terminal reads the directory only when the flag is true, and it does not fall back on the
  // hub registry that knows dev-2.
  EXPECT_EQ(order_holder_job(*database, "dev-3", false), other("dev-3", std::nullopt));
  EXPECT_EQ(order_holder_job(*database, "dev-2", true), other("dev-2", std::nullopt));

  database->run([](Connection& connection) { connection.execute("UPDATE device_profile SET role = 'standalone'"); });
  EXPECT_EQ(order_holder_job(*database, "dev-3", true), other("dev-3", std::nullopt));
}

TEST_F(OrderHolderTest, ADatabaseFailureEndsTheJob) {
  // Must come before the drop, because it fills branch_device itself.
  make_profile("terminal");
  database->run([](Connection& connection) { connection.execute("DROP TABLE branch_device"); });
  const auto holder = order_holder_job(*database, "dev-3", true);
  ASSERT_FALSE(holder);
  EXPECT_TRUE(holder.error().message.starts_with("database error: ")) << holder.error().message;
}

}  // namespace
}  // namespace pos
