#include "pos-core/src/repo/branch/hub_terminal.hpp"

#include <gtest/gtest.h>

#include "pos-core/tests/support/core_database.hpp"

namespace pos {
namespace {

TEST(HubTerminal, NamePrefersTheLivePairingThenTheLatest) {
  Connection db = testing::core_connection(Instant{});
  const auto pair = [&](const char* terminal, const char* name, const char* device, int revoked, const char* at) {
    db.execute(
        "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, revoked, paired_at, "
        "updated_at) VALUES (?1, ?2, 's', 'h', ?3, ?4, ?5, ?5)",
        terminal, name, device, revoked, at);
  };
  pair("t1", "First", "DEV-1", 1, "2026-01-01T10:00:00.000Z");
  pair("t2", "Second", "dev-1", 0, "2026-01-01T09:00:00.000Z");
  pair("t3", "Gone", "dev-2", 1, "2026-01-01T09:00:00.000Z");
  pair("t4", "Gone later", "dev-2", 1, "2026-01-02T09:00:00.000Z");
  EXPECT_EQ(hub_terminal_name(db, "Dev-1").value(), "Second");
  EXPECT_EQ(hub_terminal_name(db, "dev-2").value(), "Gone later");
  EXPECT_FALSE(hub_terminal_name(db, "dev-3").value().has_value());
}

}  // namespace
}  // namespace pos
