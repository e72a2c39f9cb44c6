/*
 * Tables command lines and TOVIRA_MODE values against the mode choose_mode picks, then checks the
 * text of each mode.
 */
#include "restaurant-pos/src/shell/mode.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tovira {
namespace {

TEST(ChooseMode, ArgumentsAndTheEnvironment) {
  const std::string program = "/opt/tovira/tovira-restaurant";
  // The flag must be exactly "--kds": capitals, "=true" or a leading space leave the station mode.
  // The variable ignores letter case but not spaces around the word. The flag wins over a variable
  // that says "station", and an empty argument list is accepted.
  const struct {
    std::vector<std::string> arguments;
    std::optional<std::string_view> tovira_mode;
    Mode mode;
  } cases[] = {
      {{program}, std::nullopt, Mode::station},
      {{program, "--verbose", "--kds"}, std::nullopt, Mode::kds},
      {{program, "--KDS"}, std::nullopt, Mode::station},
      {{program, "--kds=true"}, std::nullopt, Mode::station},
      {{program, " --kds"}, std::nullopt, Mode::station},
      {{program}, "KDS", Mode::kds},
      {{program}, "kDs", Mode::kds},
      {{program}, " kds", Mode::station},
      {{program}, "kds ", Mode::station},
      {{program}, "station", Mode::station},
      {{program}, "", Mode::station},
      {{program, "--kds"}, "station", Mode::kds},
      {{}, std::nullopt, Mode::station},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& argument : c.arguments) label += "[" + argument + "]";
    label += c.tovira_mode ? " TOVIRA_MODE=[" + std::string(*c.tovira_mode) + "]" : " unset";
    EXPECT_EQ(choose_mode(c.arguments, c.tovira_mode), c.mode) << label;
  }
  // The station mode's text is "pos", not the name of its enumerator.
  EXPECT_EQ(mode_text(Mode::station), "pos");
  EXPECT_EQ(mode_text(Mode::kds), "kds");
}

}  // namespace
}  // namespace tovira
