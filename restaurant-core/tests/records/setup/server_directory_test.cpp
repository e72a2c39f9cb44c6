#include "restaurant-core/src/records/setup/server_directory.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/log_capture.hpp"

namespace restaurant {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

pos::JsonValue json(std::string_view text) { return pos::parse_json(text).value(); }

TEST(DirectoryFailure, ShowsEachKindsText) {
  using Kind = DirectoryFailure::Kind;
  const struct {
    DirectoryFailure failure;
    const char* text;
  } cases[] = {
      {{Kind::address_refused, "none built into the app"}, "directory address refused: none built into the app"},
      {{Kind::not_reachable, ""}, "directory not reachable: "},
      {{Kind::http_status, "", 404}, "directory answered HTTP 404"},
      {{Kind::too_large, "", 0}, "directory larger than 65536 bytes"},
      {{Kind::not_json, "expected value at line 1 column 1"},
       "directory is not JSON: expected value at line 1 column 1"},
      {{Kind::not_a_list}, "directory is not a list"},
      {{Kind::no_usable_server}, "directory has no usable server"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.failure.text(), c.text);
}

TEST(CheckDirectoryEntry, NameThenUrl) {
  const std::string name_120(120, 'n');
  const struct {
    std::string candidate;  // an object; its "name" and "url" are checked
    std::expected<ServerEntry, std::string> checked;
  } cases[] = {
      {R"({"name":"  Main Site ","url":"https://ERP.Example:443/"})", ServerEntry{"Main Site", "https://erp.example"}},
      {R"({"name":"Main","url":"https://erp.example:8443/desk/"})",
       ServerEntry{"Main", "https://erp.example:8443/desk"}},
      {fmt::format(R"({{"name":"{}","url":"https://erp.example"}})", name_120),
       ServerEntry{name_120, "https://erp.example"}},
      {fmt::format(R"({{"name":"{}n","url":"https://erp.example"}})", name_120), std::unexpected("name too long")},
      {R"({"name":"ليلى","url":"https://erp.example"})", ServerEntry{"ليلى", "https://erp.example"}},
      {R"({"url":"https://erp.example"})", std::unexpected("no name")},
      {R"({"name":" \t ","url":"https://erp.example"})", std::unexpected("no name")},
      {R"({"name":7,"url":"https://erp.example"})", std::unexpected("no name")},
      {R"({"name":"Main\u0007Site","url":"https://erp.example"})", std::unexpected("control characters in the name")},
      {R"({"name":"Main\u0085Site","url":"https://erp.example"})", std::unexpected("control characters in the name")},
      {R"({"name":"Main"})", std::unexpected("no url")},
      {R"({"name":"Main","url":null})", std::unexpected("no url")},
      {R"({"name":"Main","url":"http://erp.example"})", std::unexpected("not https")},
      {R"({"name":"Main","url":"https://erp.example/?x=1"})", std::unexpected("has a query or fragment")},
  };
  for (const auto& c : cases) {
    const pos::JsonValue candidate = json(c.candidate);
    EXPECT_EQ(check_directory_entry(candidate.find("name"), candidate.find("url")), c.checked) << c.candidate;
  }
}

TEST(DirectoryServers, DropsWhatIsUnusableOrRepeatedAndKeepsTheFirstTwoHundred) {
  {
    const pos::testing::LogCapture log;
    const pos::JsonValue list =
        json(R"([{"name":"A","url":"https://a.example"},"https://b.example",{"name":"B","url":"http://b.example"},)"
             R"({"name":"A again","url":"https://A.example/"},{"name":"C","url":"https://c.example"}])");
    EXPECT_THAT(directory_servers(list.items()),
                ElementsAre(ServerEntry{"A", "https://a.example"}, ServerEntry{"C", "https://c.example"}));
    EXPECT_THAT(log.lines(), ElementsAre("warning server directory: entry dropped (no name) entry=1",
                                         "warning server directory: entry dropped (not https) entry=2",
                                         "warning server directory: repeated server dropped entry=3 "
                                         "url=https://a.example"));
  }
  std::vector<pos::JsonValue> many;
  for (int i = 0; i < 250; ++i) {
    many.push_back(json(fmt::format(R"({{"name":"Site {0}","url":"https://s{0}.example"}})", i)));
  }
  const pos::testing::LogCapture log;
  const auto servers = directory_servers(std::span(many).first(200));
  EXPECT_THAT(servers, SizeIs(200));
  EXPECT_THAT(log.lines(), IsEmpty());
  const auto capped = directory_servers(many);
  EXPECT_EQ(capped, servers);
  EXPECT_THAT(log.lines(), ElementsAre("warning server directory: servers after the first 200 dropped"));
}

TEST(ReadKeptServerDirectory, BothKeysInEitherForm) {
  const pos::testing::LogCapture log;
  const KeptServerDirectory kept{{{"Main", "https://erp.example"}}, "2026-12-27T09:15:00Z"};
  EXPECT_EQ(read_kept_server_directory(json(
                R"({"servers":[{"name":"Main","url":"https://erp.example"}],"fetchedAt":"2026-12-27T09:15:00Z"})")),
            kept);
  EXPECT_EQ(read_kept_server_directory(
                json(R"([[{"name":"Main","url":"https://erp.example"},{"name":"x"}],"2026-12-27T09:15:00Z"])")),
            kept);
  EXPECT_EQ(read_kept_server_directory(json(R"({"servers":[]})")).error().message, "missing field `fetchedAt`");
  EXPECT_EQ(read_kept_server_directory(json(R"({"servers":{},"fetchedAt":"x"})")).error().message,
            "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace restaurant
