/*
 * Tests the hash and the data version that tell whether an outlet's cached data has changed, and
 * the removal of local prices once their item is accepted. The hash is compared with the one built
 * into Python, run as a child process. The other tests fill a temporary database by hand, change
 * it with plain SQL and look at the version or at the rows that are left.
 */
#include "restaurant-core/src/outlet_version.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

const pos::Instant kNow = sys_days{2026y / 12 / 27} + 9h;

// Returns what the command printed, or an empty string if it could not be started or ended with a
// non-zero status, so callers have a single failure case to handle. Lines longer than the buffer
// arrive in pieces and are joined again by the appending.
std::string run_tool(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  return ::pclose(pipe) == 0 ? output : std::string();
}

std::uint64_t ours(std::string_view text) {
  return siphash13(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

// Python hashes bytes with SipHash-1-3 under two zero keys once hash
// randomisation is off: an independent implementation to agree with.
TEST(SipHash13, AgreesWithPythonsBytesHashUnderZeroKeys) {
  // SipHash reads eight bytes at a time, so the lengths of 3, 7, 8, 10 and 64 cover a short tail,
  // one byte less than a word, a full word, a word with a tail and several words. The last input
  // has bytes above 0x7f, which would go wrong if they were treated as signed.
  const std::vector<std::string> inputs = {
      "abc", "abcdefg", "abcdefgh", "abcdefgh12", std::string(64, 'z'), "\xd8\xb4\xd8\xa7\xd9\x8a"};
  std::string script = "import sys\nprint(sys.hash_info.algorithm)\n";
  for (const auto& input : inputs) {
    // Hex digits keep quotes and non-ASCII bytes out of a script that is passed inside double
    // quotes to the shell; for the same reason the script itself uses single quotes. Python's hash
    // is signed, and the modulo turns it into the unsigned 64-bit value.
    std::string hex;
    for (const unsigned char c : input) hex += fmt::format("{:02x}", c);
    script += fmt::format("print(hash(bytes.fromhex('{}')) % 2**64)\n", hex);
  }
  const std::string output = run_tool(fmt::format("PYTHONHASHSEED=0 python3 -c \"{}\" 2>/dev/null", script));
  std::istringstream lines(output);
  std::string algorithm;
  // The algorithm's name was printed first so that it can be read before any hash. A failed run
  // gives no line at all and ends in the same skip as a Python that uses another algorithm.
  if (!std::getline(lines, algorithm) || algorithm != "siphash13") {
    GTEST_SKIP() << "no python3 hashing bytes with SipHash-1-3";
  }
  for (const auto& input : inputs) {
    std::string expected;
    ASSERT_TRUE(std::getline(lines, expected));
    EXPECT_EQ(fmt::to_string(ours(input)), expected) << input;
  }
  EXPECT_EQ(ours("abc"), 13851880170939887858ULL);
}

class OutletDatabase : public ::testing::Test {
 protected:
  std::string version() {
    auto version = outlet_data_version(db_);
    EXPECT_TRUE(version) << version.error().message;
    return version.value_or("");
  }

  // The table holds one row with id 1, so a second call replaces the JSON of the first.
  void profile(const std::string& bootstrap_json) {
    db_.execute(
        "INSERT INTO profile_cache (id, pos_profile, company, warehouse, price_list, currency, currency_precision, "
        "bootstrap_json, fetched_at) VALUES (1, 'Main', 'Co', 'Stores', 'Standard', 'JOD', 3, ?1, 'x') "
        "ON CONFLICT (id) DO UPDATE SET bootstrap_json = excluded.bootstrap_json",
        bootstrap_json);
  }

  void price(const std::string& name, const std::string& item_code) {
    db_.execute(
        "INSERT INTO item_price (name, item_code, price_list_rate_minor, updated_at) "
        "VALUES (?1, ?2, 1000, '2026-12-27T08:00:00.000Z')",
        name, item_code);
  }

  void master(const std::string& entity, const std::string& name, const std::string& record_json) {
    db_.execute("INSERT INTO rest_master (entity, name, record_json, updated_at) VALUES (?1, ?2, ?3, 'x')", entity,
                name, record_json);
  }

  std::string names(const std::string& sql) {
    std::string out;
    for (const auto& [name] : db_.query<std::string>(sql)) out += (out.empty() ? "" : " ") + name;
    return out;
  }

  pos::testing::TempDir dir_;
  // Declared after the folder so that it is closed before the folder object is destroyed.
  pos::Connection db_ = testing::open_restaurant_database(dir_ / "tovira-restaurant.db", kNow);
};

TEST_F(OutletDatabase, VersionIsSixteenHexDigitsAndStableWhileNothingChanges) {
  const std::string empty = version();
  EXPECT_EQ(empty.size(), 16u);
  EXPECT_EQ(empty.find_first_not_of("0123456789abcdef"), std::string::npos) << empty;
  EXPECT_EQ(version(), empty);
}

// The cases build on each other in one database, so every case compares the version just before
// and just after its own statement.
TEST_F(OutletDatabase, VersionFollowsWhatTheScreensShow) {
  profile(R"({"pos_profile":"Main","server_time":"2026-12-27T08:00:00Z"})");
  price("P1", "TEA");
  master("item_image", "TEA", R"({"name":"TEA","item_code":"TEA","version":"v1","file":"tea.png"})");
  struct Case {
    const char* name;
    const char* sql;
    bool changes;
  };
  const Case cases[] = {
      {"a price changes", "UPDATE item_price SET updated_at = '2026-12-27T08:30:00.000Z'", true},
      {"a price is added",
       "INSERT INTO item_price (name, item_code, price_list_rate_minor, updated_at) "
       "VALUES ('P0', 'TEA', 5, '2026-12-01T00:00:00.000Z')",
       true},
      {"only the server time of a fetch",
       R"(UPDATE profile_cache SET bootstrap_json = '{"pos_profile":"Main","server_time":"2026-12-27T09:00:00Z"}')",
       false},
      {"the profile itself",
       R"(UPDATE profile_cache SET bootstrap_json = '{"pos_profile":"Main 2","server_time":"2026-12-27T09:00:00Z"}')",
       true},
      {"a picture version",
       R"(UPDATE rest_master SET record_json = '{"name":"TEA","item_code":"TEA","version":"v2","file":"tea.png"}')",
       true},
      {"a cashier is added",
       "INSERT INTO cashier (user, full_name, updated_at) VALUES ('sara', 'Sara', '2026-12-27T08:00:00.000Z')", true},
      {"a row is read", "SELECT count(*) FROM item_price", false},
  };
  for (const Case& c : cases) {
    const std::string before = version();
    db_.execute_batch(c.sql);
    EXPECT_EQ(version() != before, c.changes) << c.name;
  }
}

TEST_F(OutletDatabase, UnreadableCachedProfileIsASerializationError) {
  profile("{not json");
  const auto version = outlet_data_version(db_);
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error().code, ErrorCode::internal);
  EXPECT_TRUE(version.error().message.starts_with("serialization error: ")) << version.error().message;
}

// The codes are chosen to catch loose matching: X1 is a prefix of X10, and the underscore in A_1
// is a wildcard in SQL LIKE that would also match AB1. Y1 is still pending, so its prices stay.
TEST_F(OutletDatabase, AcceptedProvisionalItemsLoseOnlyTheirOwnLocalPrices) {
  for (const char* code : {"X1", "X10", "A_1", "AB1", "Y1"}) {
    price(fmt::format("LOCAL-{}-Standard", code), code);
    master("channel_price", fmt::format("LOCAL-{}-Talabat", code), "{}");
  }
  // This price belongs to an accepted item but lacks the LOCAL- prefix, so it has to survive.
  price("X1-Standard", "X1");
  db_.execute_batch(
      "INSERT INTO rest_meta (key, value) VALUES ('provisional:X1', 'accepted'), ('provisional:A_1', 'accepted'),"
      " ('provisional:Y1', 'pending')");

  ASSERT_TRUE(clear_accepted_provisional_prices(db_));

  EXPECT_EQ(names("SELECT name FROM item_price ORDER BY name"),
            "LOCAL-AB1-Standard LOCAL-X10-Standard LOCAL-Y1-Standard X1-Standard");
  EXPECT_EQ(names("SELECT name FROM rest_master WHERE entity = 'channel_price' ORDER BY name"),
            "LOCAL-AB1-Talabat LOCAL-X10-Talabat LOCAL-Y1-Talabat");
  // The accepted markers go together with their prices, while the pending one stays for a later
  // run.
  EXPECT_EQ(names("SELECT key FROM rest_meta ORDER BY key"), "provisional:Y1");
}

}  // namespace
}  // namespace restaurant
