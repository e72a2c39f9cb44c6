/*
 * Checks the answers of the device commands on a fresh shell with no manager: the list of device
 * types and the refusals around pairing with a hub.
 */
#include <gtest/gtest.h>

#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using testing::Outcome;
using testing::ShellOnDisk;

TEST(DeviceCommands, DeviceTypesAreTheRegisteredProfiles) {
  ShellOnDisk shell;
  // Compared as text, so the order of the three types counts too.
  EXPECT_EQ(shell.call_json("device_types", "{}"), (Outcome{false, R"(["restaurant_pos","waiter","kds"])"}));
}

TEST(DeviceCommands, PairWithHubNeedsAllFourTextsBeforeAnythingRuns) {
  ShellOnDisk shell;
  // deviceName is the one left out. The refusal is a bare string, not an object with a code and
  // message.
  EXPECT_EQ(shell.call_json("pair_with_hub", R"({"address":"10.0.0.2","code":"123456","fingerprint":"ab"})"),
            (Outcome{true, R"("command pair_with_hub missing required key deviceName")"}));
}

TEST(DeviceCommands, TheHubLinkCommandsAnswerWithTheirServicesRefusals) {
  ShellOnDisk shell;
  // The raw strings need the `json` delimiter because the text contains a closing bracket followed
  // by a quote, which would end a plain one.
  const std::string manager_refusal = R"json({"code":"permission","message":"Only a manager can change this )json"
                                      R"json(device's settings (needs the Restaurant Manager role)"})json";
  EXPECT_EQ(shell.call_json("unpair_from_hub", "{}"), (Outcome{true, manager_refusal}));
  EXPECT_EQ(shell.call_json("reset_to_pair", "{}"), (Outcome{true, manager_refusal}));
  // All four keys are present, but a name of spaces counts as none. This is refused before any
  // word about a manager.
  EXPECT_EQ(
      shell.call_json("pair_with_hub", R"({"address":"10.0.0.2","code":"123456","fingerprint":"ab","deviceName":" "})"),
      (Outcome{true, R"({"code":"validation","message":"Enter a name for the device"})"}));
}

}  // namespace
}  // namespace tovira
