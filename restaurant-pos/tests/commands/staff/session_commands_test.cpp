#include <string>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using ::testing::ElementsAre;

testing::Outcome answered(std::string json) { return {false, std::move(json)}; }
testing::Outcome failed(std::string json) { return {true, std::move(json)}; }

TEST(SessionCommands, UnlockAndLockAnswerTheSetupStatusAsAppStatusDoes) {
  testing::ShellOnDisk shell;
  const testing::Outcome status = shell.call_json("app_status", "{}");
  ASSERT_FALSE(status.failed) << status.json;

  EXPECT_EQ(shell.call_json("unlock", R"({"user":"amira","pin":"1234"})"), status);
  EXPECT_EQ(shell.call_json("lock", "{}"), status);
  // Read before the refused unlock below, so that attempt is not in the list.
  EXPECT_THAT(shell.disk.stand_ins.acting_user->steps, ElementsAre("sign in amira with 1234", "sign out"));

  // The error's kind becomes "code" and its text becomes "message" unchanged.
  shell.disk.stand_ins.acting_user->unlock_answer =
      std::unexpected(pos::CoreError::validation("Too many attempts, try again in 60 s"));
  EXPECT_EQ(shell.call_json("unlock", R"({"user":"amira","pin":"0000"})"),
            failed(R"({"code":"validation","message":"Too many attempts, try again in 60 s"})"));
}

TEST(SessionCommands, PinCheckAnswersAJsonBoolean) {
  testing::ShellOnDisk shell;
  restaurant::testing::ScriptedActingUser& session = *shell.disk.stand_ins.acting_user;
  EXPECT_EQ(shell.call_json("pin_check", R"({"user":"amira","pin":"1235"})"), answered("false"));
  session.pin_check_answer = true;
  EXPECT_EQ(shell.call_json("pin_check", R"({"user":"amira","pin":"1234"})"), answered("true"));
  session.pin_check_answer = std::unexpected(pos::CoreError::auth("Unknown cashier"));
  EXPECT_EQ(shell.call_json("pin_check", R"({"user":"ghost","pin":"1234"})"),
            failed(R"({"code":"auth","message":"Unknown cashier"})"));
  // The check that ended in an error is recorded too: three calls, three steps.
  EXPECT_THAT(session.steps, ElementsAre("check typed amira 1235", "check typed amira 1234", "check typed ghost 1234"));
}

}  // namespace
}  // namespace tovira
