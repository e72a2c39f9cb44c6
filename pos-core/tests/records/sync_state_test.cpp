/*
 * Checks the texts of SyncState in three readings: a strict one that fails on unknown text, one
 * for stored text that falls back to queued, and one from JSON that adds the place of the failure.
 */
#include "pos-core/src/records/sync_state.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"

namespace pos {
namespace {

// The failure of a read that must fail; a read that succeeds shows as such.
template <class T>
JsonError failure(const JsonResult<T>& result) {
  return result ? JsonError{"(read without failure)"} : result.error();
}

// Written out by hand, so a renamed, added or reordered state shows up as a changed message.
constexpr std::string_view kUnknown =
    "expected one of `local`, `queued`, `at_hub`, `synced`, `error`, `blocked`, `refused`";

TEST(SyncState, TextsRoundTrip) {
  const struct {
    SyncState state;
    std::string_view text;
  } cases[] = {{SyncState::local, "local"},    {SyncState::queued, "queued"}, {SyncState::at_hub, "at_hub"},
               {SyncState::synced, "synced"},  {SyncState::error, "error"},   {SyncState::blocked, "blocked"},
               {SyncState::refused, "refused"}};
  for (const auto& c : cases) {
    EXPECT_EQ(sync_state_text(c.state), c.text);
    EXPECT_EQ(sync_state_from_text(c.text), c.state);
    EXPECT_EQ(sync_state_from_stored(c.text), c.state);
  }
}

TEST(SyncState, UnknownTexts) {
  for (const std::string_view text : {"Queued", "done", "", " queued"}) {
    EXPECT_EQ(failure(sync_state_from_text(text)).text(), fmt::format("unknown variant `{}`, {}", text, kUnknown));
    // The stored reading never fails here: wrong case, an unknown word and empty text all come out
    // as queued.
    EXPECT_EQ(sync_state_from_stored(text), SyncState::queued);
  }
}

TEST(SyncState, FromJson) {
  const auto read = [](std::string_view text) { return read_json_text(text, read_sync_state); };
  EXPECT_EQ(read(R"("at_hub")"), SyncState::at_hub);
  EXPECT_EQ(read(R"({"blocked":null})"), SyncState::blocked);
  // The column is that of the end of the value: "done" with its quotes is six characters long, and
  // the 3 below is one.
  EXPECT_EQ(failure(read(R"("done")")).text(), fmt::format("unknown variant `done`, {} at line 1 column 6", kUnknown));
  EXPECT_EQ(failure(read("3")).text(), "invalid type: integer `3`, expected enum SyncState at line 1 column 1");
  EXPECT_EQ(failure(read("null")).message, "invalid type: null, expected enum SyncState");

  // Wrapped in read_optional, null becomes nullopt, though read_sync_state alone refuses it.
  const auto optional = [](const JsonValue& value) { return read_optional(value, read_sync_state); };
  EXPECT_EQ(read_json_text("null", optional).value(), std::nullopt);
  EXPECT_EQ(read_json_text(R"("synced")", optional).value(), SyncState::synced);
}

}  // namespace
}  // namespace pos
