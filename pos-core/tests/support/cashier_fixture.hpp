#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/db/database.hpp"
#include "pos-core/tests/support/core_database.hpp"

namespace pos::testing {

// A server PIN hash with a 32-byte digest.
inline const std::string kPin =
    "pbkdf2_sha256$120000$WlpaWlpaWlpaWlpaWlpaWg==$p6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6c=";

// A core database whose cashier rows the test puts straight into the table.
class CashierTable : public ::testing::Test {
 protected:
  static inline const Instant kNow = std::chrono::sys_days{std::chrono::year{2026} / 12 / 21} + std::chrono::hours(9);

  CashierTable() : db(core_connection(kNow)) {}

  void add(std::string_view user, std::string_view full_name, std::int64_t enabled,
           std::optional<std::string_view> pin_hash, std::string_view roles_json = "[]") {
    ASSERT_TRUE(db.run([&](Connection& c) {
      c.execute(
          "INSERT INTO cashier (user, full_name, enabled, pin_hash, roles_json, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, 'now')",
          user, full_name, enabled, pin_hash, roles_json);
    }));
  }

  Database db;
};

}  // namespace pos::testing
