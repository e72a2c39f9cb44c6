/*
 * Checks the JSON text that server_directory_answer builds from a list of servers, their source
 * and an optional fetch time.
 */
#include "restaurant-pos/src/commands/setup/directory_commands.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovira::commands {
namespace {

TEST(ServerDirectoryAnswer, NamesTheServersThenWhereTheyCameFrom) {
  const std::vector<restaurant::ServerEntry> servers = {{"Main ERP", "https://erp.example"},
                                                        {"Backup", "https://backup.example:8443"}};
  // Servers keep the order they were passed in.
  EXPECT_EQ(server_directory_answer(servers, "cached", std::string("2026-12-20T09:15:00Z")),
            R"({"servers":[{"name":"Main ERP","url":"https://erp.example"},)"
            R"({"name":"Backup","url":"https://backup.example:8443"}],"source":"cached",)"
            R"("fetchedAt":"2026-12-20T09:15:00Z"})");
  // first(1) hands over a view of the first server without copying it. A missing time is written
  // as null, so the key stays in the answer.
  EXPECT_EQ(server_directory_answer(std::span(servers).first(1), "builtin", std::nullopt),
            R"({"servers":[{"name":"Main ERP","url":"https://erp.example"}],"source":"builtin","fetchedAt":null})");
}

}  // namespace
}  // namespace tovira::commands
