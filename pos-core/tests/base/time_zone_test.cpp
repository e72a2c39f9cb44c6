#include "pos-core/src/base/time_zone.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace pos {
namespace {

using Text = std::optional<std::string>;

TEST(KnownZone, IsAnExactIanaNameOnceTrimmed) {
  const struct {
    std::optional<std::string_view> text;
    Text zone;
  } cases[] = {
      {"Asia/Riyadh", "Asia/Riyadh"},
      {" \tAsia/Riyadh\u00a0", "Asia/Riyadh"},
      {"Etc/UTC", "Etc/UTC"},
      {"Asia/Calcutta", "Asia/Calcutta"},  // an old link name
      {"asia/riyadh", std::nullopt},
      {"ASIA/RIYADH", std::nullopt},
      {"Mars/Base", std::nullopt},
      {"Asia", std::nullopt},
      {"posix/Asia/Riyadh", std::nullopt},
      {"Asia/../Asia/Riyadh", std::nullopt},
      {"localtime", std::nullopt},
      {"zone.tab", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(known_zone(c.text), c.zone) << c.text.value_or("(none)");
}

}  // namespace
}  // namespace pos
