/*
 * Checks the text shown for each kind of update failure: most kinds have a fixed sentence that
 * hides the detail, while download_refused and other pass the detail on.
 */
#include "restaurant-pos/src/updates/update_errors.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace tovira {
namespace {

TEST(UpdateErrorMessage, GivesEachKindItsTextAndCutsLongOnesAtACharacter) {
  using Kind = UpdaterFailureKind;
  const std::string long_ascii(200, 'x');
  // 159 ASCII bytes, then a two-byte character across byte 160.
  const std::string split_character = std::string(159, 'y') + "\xc3\xa9" + "tail";
  struct Case {
    Kind kind;
    std::string text;
    std::string message;
  };
  // The limit is 160 bytes, not counting the ellipsis: 200 bytes are cut to 160, and exactly 160
  // stay whole. In the split case the two-byte character fills bytes 159 and 160 counted from
  // zero, so the cut moves back to 159 rather than leave half of it. The backticks around a
  // refused download's detail are dropped.
  const std::vector<Case> cases = {
      {Kind::invalid_response, "bad json", "The server sent an invalid update response"},
      {Kind::no_release_info, "status 404", "The server did not return update information"},
      {Kind::timeout, "", "The update server did not answer in time"},
      {Kind::unreachable, "refused", "Update server not reachable (offline?)"},
      {Kind::interrupted, "cut", "The download was interrupted"},
      {Kind::no_platform, "", "No update is published for this platform"},
      {Kind::download_refused, "``Download request failed with status: 403`",
       "Download failed: Download request failed with status: 403"},
      {Kind::bad_signature, "mismatch", "The update's signature is not valid, so it was rejected"},
      {Kind::not_https, "", "Updates need an https:// server"},
      {Kind::other, "disk full", "disk full"},
      {Kind::other, long_ascii, std::string(160, 'x') + "…"},
      {Kind::other, split_character, std::string(159, 'y') + "…"},
      {Kind::other, std::string(160, 'z'), std::string(160, 'z')},
  };
  for (const Case& c : cases) EXPECT_EQ(update_error_message({c.kind, c.text}), c.message) << c.text;
}

}  // namespace
}  // namespace tovira
