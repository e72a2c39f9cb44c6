/*
 * Follows a command call from the dispatcher to its recorded answer. Most tests go through
 * ShellOnDisk, which calls by name and returns an Outcome; others build a CommandCall by hand to
 * watch the reply object, or hand run_command a made-up CommandSpec to reach a handler of their
 * own. Failures take two shapes: a bare JSON string when the call never got as far as its handler,
 * and an object with code and message when the handler or its service failed. Task counts and log
 * records show what happened besides the answer.
 */
#include "restaurant-pos/src/commands/dispatcher.hpp"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "restaurant-pos/src/commands/arguments.hpp"
#include "restaurant-pos/src/shell/runtime.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using testing::LogRecord;
using testing::LogRecords;
using testing::Outcome;
using testing::ShellOnDisk;

// The first member of Outcome is the failed flag, so these two names spare the tables below a bare
// true or false.
Outcome failed(std::string json) { return {true, std::move(json)}; }
Outcome answered(std::string json) { return {false, std::move(json)}; }

TEST(Dispatcher, LeavesNamesOfNoCommandUntouched) {
  ShellOnDisk shell;
  for (const std::string name : {"LOCK", "Lock", "loc", "lock ", ""}) {
    auto reply = std::make_shared<testing::RecordingAnswer>();
    // The call is built as a named object because the test looks at it again after the dispatcher
    // has declined it.
    CommandCall call{name, CallBody(pos::JsonValue::object()), reply};
    EXPECT_FALSE(shell.dispatcher().dispatch_command(call)) << name;
    EXPECT_EQ(call.name, name);
    // Pointers are compared: the caller must still hold the same reply object, unused, so that it
    // can answer the unknown name itself.
    EXPECT_EQ(call.reply, reply);
    EXPECT_TRUE(reply->outcomes().empty());
  }
  EXPECT_EQ(shell.tasks().started, 0);
  EXPECT_EQ(command_not_found("LOCK"), "Command LOCK not found");
}

TEST(Dispatcher, RefusesArgumentsItCannotRead) {
  ShellOnDisk shell;
  // Lives from before the first call, so the check at the end covers the whole test.
  const LogRecords log;
  struct Case {
    std::string command;
    std::string body;
    std::string failure;
  };
  // The wording depends on the kind of argument. A required string given a number is told
  // "integer" without the value, while the optional provider is told "integer `7`". An array body
  // counts as having no keys, so the first argument, user, is the missing one. For a u32, "ten" is
  // a wrong type but -4 a wrong value. The quotes around "ten" are escaped because the failure is
  // itself a JSON string.
  const std::vector<Case> cases = {
      {"unlock", R"({"user":"amira"})", R"("command unlock missing required key pin")"},
      {"unlock", R"(["amira","1234"])", R"("command unlock missing required key user")"},
      {"unlock", R"({"user":"amira","pin":1234})",
       R"("invalid args `pin` for command `unlock`: invalid type: integer, expected a string")"},
      {"unlock", R"({"user":null,"pin":"1234"})",
       R"("invalid args `user` for command `unlock`: invalid type: null, expected a string")"},
      {"menu_prices", R"({"orderType":"dine_in","provider":7})",
       R"("invalid args `provider` for command `menu_prices`: invalid type: integer `7`, expected a string")"},
      {"reserve_bill_part", R"({"request":5,"partId":"all"})",
       R"("invalid args `request` for command `reserve_bill_part`: invalid type: integer `5`, expected struct BillRequest")"},
      {"day_closes", R"({"limit":"ten"})",
       R"("invalid args `limit` for command `day_closes`: invalid type: string \"ten\", expected u32")"},
      {"day_closes", R"({"limit":-4})",
       R"("invalid args `limit` for command `day_closes`: invalid value: integer `-4`, expected u32")"},
      {"close_day", R"({"input":true})",
       R"("invalid args `input` for command `close_day`: invalid type: boolean `true`, expected struct CloseDayInput")"},
      {"order_void", "{}", R"("command order_void missing required key payload")"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell.call_json(c.command, c.body), failed(c.failure)) << c.body;

  // Raw bytes have no keys to look up, and the refusal says so instead of calling user missing.
  EXPECT_EQ(shell.call("unlock", CallBody(RawBytes{"amira"})),
            failed(R"("command unlock expected a value for key user but the IPC call used a bytes payload")"));
  // A command that reads nothing from the page takes any body.
  EXPECT_EQ(shell.call("order_owners", CallBody(RawBytes{"x"})), answered(R"({"cutOff":false,"elsewhere":[]})"));
  // Refused arguments are the page's mistake and leave no record in the command log.
  EXPECT_THAT(log.command_records(), ::testing::IsEmpty());
}

TEST(Dispatcher, RefusesACommandWhoseStateIsNotManaged) {
  // Without the service the shell has no state to give these handlers. The arguments of the first
  // call are valid, so the missing state is the only thing left to refuse.
  ShellOnDisk shell(Mode::station, /*with_service=*/false);
  EXPECT_EQ(shell.call_json("verify_manager_pin", R"({"user":"amira","pin":"1234"})"),
            failed("\"state not managed for field `state` on command `verify_manager_pin`. You must call `.manage()` "
                   "before using this command\""));
  // The field in the message differs by command: `dir` here, `state` above.
  EXPECT_EQ(shell.call_json("log_folder", "{}"),
            failed("\"state not managed for field `dir` on command `log_folder`. You must call `.manage()` before "
                   "using this command\""));
}

TEST(Dispatcher, RefusesABodyLeftUnreadForItsSizeWithoutATask) {
  ShellOnDisk shell;
  // shell_info reads no arguments, yet it is refused too: the size check applies whatever the
  // command would have read.
  for (const std::string name : {"order_create", "shell_info"}) {
    EXPECT_EQ(shell.call(name, CallBody(OversizedBody{})),
              failed(fmt::format(R"("The request to {} is too large: a command takes at most 4 MiB")", name)));
  }
  // Neither refusal may cost a task on the runtime.
  EXPECT_EQ(shell.tasks().started, 0);
}

TEST(Dispatcher, AnswersShellInfoWithoutATask) {
  for (const auto& [mode, text] : {std::pair{Mode::station, "pos"}, std::pair{Mode::kds, "kds"}}) {
    ShellOnDisk shell(mode);
    // The empty bytes body does no harm, as this command reads nothing from the page. Doubled
    // braces are fmt's escape for single ones, and only the mode text is filled in.
    EXPECT_EQ(
        shell.call("shell_info", CallBody(RawBytes{})),
        answered(fmt::format(R"({{"appVersion":"0.11.2","platform":"linux","mode":"{}","backendReady":true}})", text)));
    // The answer is given without starting a task, in both modes.
    EXPECT_EQ(shell.tasks().started, 0);
  }
}

// Each wired command reads its arguments into its service's operation and
// answers with its result, or with the error object of its failure.
TEST(Dispatcher, EveryWiredCommandReachesItsService) {
  ShellOnDisk shell;
  shell.disk.set_up_outlet();
  // Gives the PIN checks something to match: 1234 is right for "mgr" and 9999 gives the auth
  // failure in the table.
  shell.disk.stand_ins.approvals->add("mgr", "1234", "Mona Manager");
  const LogRecords log;
  struct Case {
    std::string command;
    std::string body;
    Outcome outcome;
  };
  // A fragment without outer braces, shared by the reserve and release cases, which add them.
  const std::string bill = R"("request":{"orderLocalId":"o1","split":{"mode":"none"}},"partId":"all")";
  // Many expected outcomes are failures on purpose: a message such as "Order o1 not found" can
  // only come from behind the argument reading, so it proves that the call arrived. The cases
  // share one shell and run in order, so the reservation is made before it is released. The x in
  // R"x( is needed because that message contains )" and would end a plain raw string early.
  const std::vector<Case> cases = {
      {"setup_find_site", R"({"username":"a@b.c","password":"pw"})",
       failed(R"({"code":"offline","message":"Could not reach the ERPNext sites. Check the internet connection and )"
              R"(try again."})")},
      {"setup_register", R"({"posProfile":"Main","deviceName":"Till 1"})",
       failed(R"({"code":"not_configured","message":"Connect this till to the tovira erp server first"})")},
      {"sign_in_again", R"({"password":"pw"})",
       failed(R"({"code":"not_configured","message":"This till is not set up yet"})")},
      {"verify_manager_pin", R"({"user":"mgr","pin":"1234"})", answered(R"({"user":"mgr","fullName":"Mona Manager"})")},
      {"verify_manager_pin", R"({"user":"mgr","pin":"9999"})", failed(R"({"code":"auth","message":"Wrong PIN"})")},
      {"order_void", R"({"payload":{"local_id":"o1","reason":"guest left"}})",
       failed(R"({"code":"not_configured","message":"Set up this till with an outlet first"})")},
      {"menu_prices", R"({"orderType":"dine_in"})",
       failed(R"({"code":"not_configured","message":"Set up this till with an outlet first"})")},
      {"order_set_pricing", R"({"localId":"o1","orderType":"takeaway"})",
       failed(R"({"code":"not_found","message":"Order o1 not found"})")},
      {"override_order_hold", R"({"orderLocalId":"o1","approver":"mgr","pin":"1234","reason":"r"})", answered("null")},
      {"reserve_bill_part", "{" + bill + "}",
       answered(R"({"orderLocalId":"o1","partId":"all","until":null,"hubUnreachable":false})")},
      {"release_bill_part", "{" + bill + "}", answered("null")},
      {"override_bill_hold", R"({"orderLocalId":"o1","partId":"all","approver":"mgr","pin":"1234"})", answered("null")},
      {"dismiss_sync_event", R"({"eventId":"e1","approver":"mgr","pin":"1234","reason":" "})",
       failed(R"({"code":"validation","message":"Say why the change is dismissed"})")},
      {"retry_sync_event", R"({"eventId":"e1","approver":"mgr","pin":"1234"})",
       failed(R"x({"code":"validation","message":"Only a refused change is retried (a held one goes with the change )x"
              R"x(it follows)"})x")},
      {"retry_all_sync_events", R"({"approver":"mgr","pin":"1234"})",
       failed(R"({"code":"validation","message":"No refused change can be sent again"})")},
  };
  for (const Case& c : cases) EXPECT_EQ(shell.call_json(c.command, c.body), c.outcome) << c.command;
  // None of these failures is internal, so the command layer logs none.
  EXPECT_THAT(log.command_records(), ::testing::IsEmpty());
}

// Throws instead of returning an error Result, so it takes the path that only an exception can
// reach.
restaurant::Result<std::string> throwing_handler(const CommandInput&) { throw std::runtime_error("out of paper"); }

// A handler's exception would otherwise end the process inside the runtime.
TEST(Dispatcher, AnswersAThrowingHandlerAsAnInternalFailure) {
  LogRecords log;
  const ShellStates states(Mode::station);
  // "boom" is not in the command table; run_command takes the spec directly, so no lookup is
  // involved. The state it asks for, the mode, is one that ShellStates holds from its constructor
  // argument.
  const CommandSpec spec{.name = "boom", .state = StateKey::mode, .handler = throwing_handler};
  auto reply = std::make_shared<testing::RecordingAnswer>();
  run_command(spec, states, CommandCall{"boom", CallBody(pos::JsonValue::object()), reply});
  // The exception's text is put after the command's name and sent under the code internal, so the
  // page gets an answer and is not left waiting.
  EXPECT_EQ(reply->wait(), failed(R"({"code":"internal","message":"command boom failed: out of paper"})"));
  // ElementsAre asks for exactly one record, at error level, with the same message that the page
  // received.
  EXPECT_THAT(log.command_records(),
              ::testing::ElementsAre(LogRecord{spdlog::level::err, "command failed: command boom failed: out of paper",
                                               std::string(testing::kCommandsTarget)}));
}

// Takes its JSON argument, then reads it again: the second read sees what the
// body holds once the argument was handed over.
restaurant::Result<std::string> taking_handler(const CommandInput& input) {
  // take_json moves the value out of the body, so the json() call below finds null in its place. A
  // handler that needs an argument twice must keep what it took.
  pos::JsonValue taken = input.take_json("payload");
  return pos::write_json(taken) + " " + pos::write_json(input.json("payload"));
}

TEST(Dispatcher, HandsAJsonArgumentOverToTheHandler) {
  const ShellStates states(Mode::station);
  // arg_count has to match the slots filled in: one here, for the payload. The x key in the body
  // below belongs to no slot and is ignored.
  const CommandSpec spec{.name = "take",
                         .state = StateKey::mode,
                         .arg_slots = {ArgSpec{.key = "payload", .kind = ArgKind::json}},
                         .arg_count = 1,
                         .handler = taking_handler};
  auto reply = std::make_shared<testing::RecordingAnswer>();
  run_command(
      spec, states,
      CommandCall{"take", CallBody(*pos::parse_json(R"({"payload":{"items":[{"qty":"1.50"}]},"x":1})")), reply});
  // The part before the space is the value taken, with "1.50" still a string and its last zero
  // intact; the null after it is the second read.
  EXPECT_EQ(reply->wait(), answered(R"({"items":[{"qty":"1.50"}]} null)"));
}

TEST(Dispatcher, AnswersACallTheStoppedRuntimeCannotStart) {
  ShellOnDisk shell;
  auto runtime = std::make_shared<Runtime>(1);
  // Stopped before the dispatcher is built, so the call cannot become a task.
  runtime->stop();
  const CommandDispatcher dispatcher(shell.shared_states(), runtime);
  auto reply = std::make_shared<testing::RecordingAnswer>();
  CommandCall call{"hub_status", CallBody(pos::JsonValue::object()), reply};
  // True means that the name is a command and the reply is taken care of, not that the command
  // ran. The failure arrives through the reply object.
  ASSERT_TRUE(dispatcher.dispatch_command(call));
  EXPECT_EQ(reply->wait(), failed(R"("Command hub_status was not started: the till is closing")"));
}

// One runtime thread: the scripted session is not made for concurrent calls.
TEST(Dispatcher, RunsCallsAsTasksOnTheRuntime) {
  ShellOnDisk shell;
  shell.disk.set_up_outlet();
  shell.disk.stand_ins.approvals->add("mgr", "1234", "Mona Manager");
  const CommandDispatcher dispatcher(shell.shared_states(), std::make_shared<Runtime>(1));
  std::vector<std::shared_ptr<testing::RecordingAnswer>> replies;
  for (const char* pin : {"1234", "9999"}) {
    auto reply = std::make_shared<testing::RecordingAnswer>();
    // The call gets its own share of the reply pointer, so moving the local one into the list
    // afterwards leaves the call's intact.
    CommandCall call{"verify_manager_pin",
                     CallBody(*pos::parse_json(fmt::format(R"({{"user":"mgr","pin":"{}"}})", pin))), reply};
    ASSERT_TRUE(dispatcher.dispatch_command(call));
    replies.push_back(std::move(reply));
  }
  // Each call has its own recorder, so the right and the wrong PIN cannot swap answers, whichever
  // finishes first.
  EXPECT_EQ(replies[0]->wait(), answered(R"({"user":"mgr","fullName":"Mona Manager"})"));
  EXPECT_EQ(replies[1]->wait(), failed(R"({"code":"auth","message":"Wrong PIN"})"));
}

}  // namespace
}  // namespace tovira
