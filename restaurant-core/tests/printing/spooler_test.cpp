/*
 * Tests printing through the computer's print queue: turning a queue's reported state into
 * problems, sending a job, watching it until it ends, asking about paper and listing the queues.
 * Most tests use a scripted spooler that plays back prepared answers, together with a clock that
 * moves when the watch pauses, so a 20 second limit costs no real time. Spooler and clock are
 * passed to the printing functions as one access value. The last tests run those functions against
 * a private CUPS server and the system clock.
 */
#include "restaurant-core/src/printing/spooler.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <cups/cups.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/private_cupsd.hpp"
#include "pos-core/tests/support/scripted_print_spooler.hpp"

namespace restaurant {
namespace {

using pos::SpoolerError;
using pos::SpoolerJobState;
using pos::SpoolerPrinterState;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Kind = PrinterProblemKind;
using State = SpoolerPrinterState::State;

// Time passes only when the watch pauses.
class SteppedClock final : public JobWatchClock {
 public:
  std::chrono::steady_clock::time_point now() const override { return now_; }
  void sleep_for(std::chrono::milliseconds pause) const override { now_ += pause; }

 private:
  // Mutable because the clock's interface is const, while a pause still has to move the time.
  mutable std::chrono::steady_clock::time_point now_{};
};

// The defaults describe an idle queue that accepts jobs, so a case states just what differs from
// that.
SpoolerPrinterState reporting(std::vector<std::string> reasons, State state = State::idle, bool accepting = true) {
  return {.accepting_jobs = accepting, .state = state, .reasons = std::move(reasons)};
}

const SpoolerPrinterState kHealthy = reporting({});
const SpoolerPrinterState kPaused = reporting({"paused"}, State::stopped);

// Stands for a spooler that could not be reached. One that answers with a refusal is a different
// kind of error and ends a print differently.
SpoolerError no_answer() { return {SpoolerError::Kind::no_answer, "Connection refused"}; }

// The name Kitchen shows in job titles and in paper messages, while a failed job is reported under
// the queue's name.
PrinterConfig installed(std::optional<std::string> queue) {
  return {.name = "Kitchen", .connection = PrinterConnection::installed, .queue = std::move(queue)};
}

PrinterProblem problem(Kind kind, std::string other = {}) { return {kind, std::move(other)}; }

std::vector<std::uint8_t> job(std::string_view text) { return {text.begin(), text.end()}; }

// A print's end as one readable line.
std::string outcome(const pos::PrintResult<bool>& result) {
  // The value inside a successful result is true when the job was sent but its end is not known.
  if (result) return *result ? "unconfirmed" : "confirmed";
  // The paper fault is put into the text because the message alone would not show it, and results
  // are compared through this text.
  const bool paper = result.error().fault == pos::PrinterFault::paper;
  return fmt::format("{}{}: {}", pos::kind_name(result.error().error.kind), paper ? " (paper)" : "",
                     result.error().error.message);
}

// Counts lines, so a test can tell a warning logged once from one that is repeated.
std::size_t lines_with(const pos::testing::LogCapture& log, std::string_view text) {
  const auto lines = log.lines();
  return static_cast<std::size_t>(
      std::ranges::count_if(lines, [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// Problems come out in a fixed order, whatever the order of the reasons: the mixed case reports
// paused first and offline last, and expects offline first and paused last.
TEST(PrinterProblems, FollowTheQueuesStateInTheirOrder) {
  struct Case {
    const char* what;
    SpoolerPrinterState state;
    std::vector<PrinterProblem> problems;
  };
  // The general problem, given when no more exact one is found. A toner error alone leads to it;
  // beside empty paper or a stopped queue it is left out.
  const PrinterProblem attention = problem(Kind::other, "the printer needs attention");
  // An ending of -report, -warning or -error does not keep a known keyword from matching. For an
  // unknown keyword the ending matters: as an error it is a problem, as a warning it is not. The
  // keyword must match whole, so media-empty-soon is not media-empty.
  const std::vector<Case> cases = {
      {"healthy", kHealthy, {}},
      {"printing", reporting({"none"}, State::processing), {}},
      {"not accepting jobs", reporting({}, State::idle, false), {problem(Kind::offline)}},
      {"offline report", reporting({"offline-report"}), {problem(Kind::offline)}},
      {"shut down", reporting({"shutdown"}), {problem(Kind::offline)}},
      {"every kind, listed in order",
       reporting({"paused", "cover-open-warning", "media-jam-error", "media-needed", "offline-report"}, State::stopped),
       {problem(Kind::offline), problem(Kind::paper_out), problem(Kind::paper_jam), problem(Kind::cover_open),
        problem(Kind::paused)}},
      {"door open", reporting({"door-open-report"}), {problem(Kind::cover_open)}},
      {"stopped with no reason", reporting({}, State::stopped), {problem(Kind::paused)}},
      {"another error alone", reporting({"toner-empty-error"}), {attention}},
      {"another error when paused", reporting({"toner-empty-error"}, State::stopped), {problem(Kind::paused)}},
      {"another error beside paper", reporting({"toner-empty-error", "media-empty-error"}), {problem(Kind::paper_out)}},
      {"a warning of another kind", reporting({"toner-low-warning"}), {}},
      {"a longer reason is not its keyword", reporting({"media-empty-soon", "offline-reporting"}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(printer_problems(c.state), c.problems) << c.what;
}

class InstalledPrinter : public ::testing::Test {
 protected:
  // The queue has to exist before a test scripts its printer or its jobs.
  InstalledPrinter() { spooler.add_queue("k1"); }

  pos::PrintResult<bool> print(std::string_view bytes = "ticket") {
    return print_installed(access, installed("k1"), job(bytes));
  }

  pos::testing::ScriptedPrintSpooler spooler;
  SteppedClock clock;
  // Built from the two members above, so it must stay below them.
  SpoolerAccess access{spooler, clock};
};

TEST_F(InstalledPrinter, SendsTheJobWholeAndWaitsForItsEnd) {
  // One answer for each reading: the watch asks three times and stops at completed.
  spooler.script_job("k1", {SpoolerJobState::pending, SpoolerJobState::processing, SpoolerJobState::completed});
  // The spaces around the queue name are trimmed before the job is sent, while the bytes must
  // arrive untouched.
  const auto sent = print_installed(access, installed(" k1 "), job("\x1B@ticket\n"));
  ASSERT_TRUE(sent) << sent.error().error.message;
  EXPECT_FALSE(*sent);
  ASSERT_EQ(spooler.sent().size(), 1u);
  EXPECT_EQ(spooler.sent()[0].queue, "k1");
  EXPECT_EQ(spooler.sent()[0].title, "Tovira Restaurant - Kitchen");
  EXPECT_EQ(spooler.sent()[0].bytes, job("\x1B@ticket\n"));
  EXPECT_EQ(spooler.job_reads(), 3);
  EXPECT_TRUE(spooler.cancelled().empty());
}

// Each case: what the printer and the job report, how the print ends, and
// whether a job was created (a failed one is taken off the queue again).
TEST(InstalledPrinterJob, EndsAsTheQueueReports) {
  // The fault is passed apart from the text, because empty paper and a jam both count as paper
  // faults though their messages differ.
  const auto fails = [](std::string why, pos::PrinterFault fault = pos::PrinterFault::none) {
    return pos::PrintResult<bool>(std::unexpected(
        pos::print_error(pos::CoreError::offline("Printer installed printer k1 did not take the job: " + why), fault)));
  };
  // Ends the message of failures found after the job was created. A problem seen before sending
  // leaves no job to take off.
  const std::string taken_off =
      ": the job was taken off the computer's print queue and is sent again once the printer is back";
  const pos::PrintResult<bool> confirmed = false;
  struct Case {
    const char* what;
    // Answers given in turn to each reading of the printer. The last one holds for later readings,
    // so a single healthy entry means healthy throughout.
    std::vector<pos::SpoolerResult<SpoolerPrinterState>> printer;
    // Answers to the readings of the job, played back in the same way; one lasting "processing" is
    // what runs into the 20 second limit.
    std::vector<pos::SpoolerResult<SpoolerJobState>> job;
    pos::PrintResult<bool> result;
    // False where the check before sending already found a problem, so that no job may have been
    // created.
    bool sent;
  };
  // The first printer reading is the check before sending, so cases that go wrong later begin with
  // a healthy one. A failed reading at that point does not hold the job back. A job the queue no
  // longer knows counts as printed, but a refused reading of the job is a failure.
  const std::vector<Case> cases = {
      {"paused before the job", {kPaused}, {}, fails("the printer is paused in the computer's print queue"), false},
      {"out of paper before the job",
       {reporting({"media-empty-error"})},
       {},
       fails("the printer is out of paper", pos::PrinterFault::paper),
       false},
      {"another error before the job",
       {reporting({"toner-empty-error"})},
       {},
       fails("the printer reports an error (the printer needs attention)"),
       false},
      {"state unreadable before the job", {std::unexpected(no_answer()), kHealthy}, {}, confirmed, true},
      {"gone from the queue",
       {kHealthy},
       {std::unexpected(SpoolerError{SpoolerError::Kind::not_found, "gone"})},
       confirmed,
       true},
      {"offline once sent",
       {kHealthy, reporting({"offline-report"})},
       {SpoolerJobState::processing},
       fails("the printer is off, unplugged or not answering" + taken_off),
       true},
      {"jammed while printing",
       {kHealthy, reporting({"media-jam-error"})},
       {SpoolerJobState::processing},
       fails("the paper is jammed" + taken_off, pos::PrinterFault::paper),
       true},
      {"cancelled on the computer",
       {kHealthy},
       {SpoolerJobState::canceled},
       fails("the printer reports an error (the print job was deleted)" + taken_off),
       true},
      {"aborted",
       {kHealthy},
       {SpoolerJobState::aborted},
       fails("the printer reports an error (the print job has an error)" + taken_off),
       true},
      {"held",
       {kHealthy},
       {SpoolerJobState::pending, SpoolerJobState::held},
       fails("the printer is paused in the computer's print queue" + taken_off),
       true},
      {"printing for 20 seconds",
       {kHealthy},
       {SpoolerJobState::processing},
       fails("the printer did not confirm the job within 20 seconds" + taken_off),
       true},
      {"queue refuses the reading",
       {kHealthy},
       {std::unexpected(SpoolerError{SpoolerError::Kind::refused, "Not allowed"})},
       fails("the print queue could not be read (Not allowed): the job was taken off it and is sent again"),
       true},
      {"job unread, then the printer offline",
       {kHealthy, reporting({"shutdown"})},
       {std::unexpected(no_answer())},
       fails("the printer is off, unplugged or not answering" + taken_off),
       true},
      {"neither job nor printer read for 20 seconds",
       {kHealthy, std::unexpected(no_answer())},
       {std::unexpected(no_answer())},
       fails("neither the print job nor the printer could be read within 20 seconds, so the printing is not confirmed" +
             taken_off),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new spooler for each case starts the job numbers again, which the expected cancel list
    // relies on.
    pos::testing::ScriptedPrintSpooler spooler;
    spooler.add_queue("k1");
    spooler.script_printer("k1", c.printer);
    spooler.script_job("k1", c.job);
    const SteppedClock clock;
    EXPECT_EQ(outcome(print_installed({spooler, clock}, installed("k1"), job("ticket"))), outcome(c.result));
    EXPECT_EQ(spooler.sent().size(), c.sent ? 1u : 0u);
    // A job that was created and then failed must be cancelled, and it is number 1 as the first on
    // this spooler. A confirmed job, or one that was not created, must leave the list empty.
    EXPECT_EQ(spooler.cancelled(), c.sent && !c.result ? std::vector<int>{1} : std::vector<int>{});
  }
}

TEST_F(InstalledPrinter, AJobUnreadFourTimesIsLeftUnconfirmed) {
  const pos::testing::LogCapture log;
  // The last answer repeats, so one good reading is followed by failed ones: 1 + 4 = 5 readings.
  // The printer itself reports no problem, so the print ends as sent but unconfirmed, and the job
  // is not taken off the queue.
  spooler.script_job("k1", {SpoolerJobState::processing, std::unexpected(no_answer())});
  const auto sent = print();
  ASSERT_TRUE(sent) << sent.error().error.message;
  EXPECT_TRUE(*sent);
  EXPECT_EQ(spooler.job_reads(), 5);
  EXPECT_TRUE(spooler.cancelled().empty());
  // One warning for each failed reading, then a single one for how the print ended.
  EXPECT_EQ(lines_with(log, "warning print job state not read, following the printer: Connection refused"), 4u);
  EXPECT_EQ(lines_with(log, "warning print job sent, its printing not confirmed"), 1u);
}

TEST_F(InstalledPrinter, AReadJobStartsTheUnreadCountAgain) {
  // Six readings fail, but not more than three in a row. The good one between them resets the
  // count, so the watch goes on until the job is completed.
  spooler.script_job("k1", {std::unexpected(no_answer()), std::unexpected(no_answer()), std::unexpected(no_answer()),
                            SpoolerJobState::processing, std::unexpected(no_answer()), std::unexpected(no_answer()),
                            std::unexpected(no_answer()), SpoolerJobState::completed});
  const auto sent = print();
  ASSERT_TRUE(sent) << sent.error().error.message;
  EXPECT_FALSE(*sent);
}

TEST_F(InstalledPrinter, AJobThatCannotBeRemovedKeepsItsFailure) {
  const pos::testing::LogCapture log;
  spooler.script_job("k1", {SpoolerJobState::aborted});
  // The refused removal goes to the log alone. The caller still gets the reason the job failed,
  // which must not be replaced by the later error.
  spooler.refuse_cancels("k1", {SpoolerError::Kind::refused, "Job is already completed"});
  const auto sent = print();
  ASSERT_FALSE(sent);
  EXPECT_THAT(sent.error().error.message, HasSubstr("(the print job has an error): the job was taken off"));
  EXPECT_EQ(lines_with(log, "warning print job not cancelled: Job is already completed queue=k1 job=1"), 1u);
}

TEST_F(InstalledPrinter, AQueueThatTakesNoJobNamesTheServersReason) {
  // The refusal comes when the job is created, after the queue's state gave no reason to stop.
  // There is no job yet, so nothing is cancelled and the server's own text becomes the reason.
  spooler.refuse_jobs("k1", {SpoolerError::Kind::refused, "Destination is not accepting jobs"});
  const auto sent = print();
  ASSERT_FALSE(sent);
  EXPECT_EQ(
      sent.error().error,
      pos::CoreError::offline("Printer installed printer k1 did not take the job: Destination is not accepting jobs"));
  EXPECT_TRUE(spooler.cancelled().empty());
}

TEST_F(InstalledPrinter, AQueueNameThatCannotBeUsedNeverReachesTheSpooler) {
  // No name, a blank one, one with a leading dash and one with a line break inside. All are turned
  // down as validation errors before the queue's state is read, which the zero printer readings
  // below prove.
  for (const auto& queue : std::vector<std::optional<std::string>>{std::nullopt, "  ", "-k1", "k\n1"}) {
    const auto sent = print_installed(access, installed(queue), job("ticket"));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().error.kind, pos::CoreErrorKind::validation) << sent.error().error.message;
  }
  EXPECT_EQ(spooler.printer_reads(), 0);
  EXPECT_TRUE(spooler.sent().empty());
}

TEST_F(InstalledPrinter, PaperStatusIsOutOrUnknownOrTheProblem) {
  struct Case {
    const char* what;
    std::optional<std::string> queue;
    std::vector<pos::SpoolerResult<SpoolerPrinterState>> printer;
    pos::PrintResult<pos::PaperState> status;
  };
  // Problems that leave the paper question open come back as offline errors. That includes a
  // missing queue, which is a validation error when a job is printed.
  const auto offline = [](std::string message) {
    return std::unexpected(pos::print_error(pos::CoreError::offline(std::move(message))));
  };
  // Empty paper is an answer here and not an error, and a jam alone leaves the paper unknown. An
  // open cover is an error even when the paper is out too, so it is looked at before the paper.
  const std::vector<Case> cases = {
      {"healthy", "k1", {kHealthy}, pos::PaperState::unknown},
      {"out of paper", "k1", {reporting({"media-empty-error"})}, pos::PaperState::out},
      {"jammed", "k1", {reporting({"media-jam-error"})}, pos::PaperState::unknown},
      {"jammed and out", "k1", {reporting({"media-jam-error", "media-needed"})}, pos::PaperState::out},
      {"cover open",
       "k1",
       {reporting({"media-empty-error", "cover-open"})},
       offline("Printer Kitchen: the printer's cover is open")},
      {"paused", "k1", {kPaused}, offline("Printer Kitchen: the printer is paused in the computer's print queue")},
      {"unreadable",
       "k1",
       {std::unexpected(no_answer())},
       offline("Printer Kitchen cannot be checked: Connection refused")},
      {"no queue", std::nullopt, {}, offline("Printer Kitchen cannot be checked: Choose the installed printer")},
  };
  for (const auto& c : cases) {
    spooler.script_printer("k1", c.printer);
    EXPECT_EQ(installed_paper_status(access, installed(c.queue)), c.status) << c.what;
  }
}

TEST(InstalledPrinters, SortedByLowerCaseWithTheSpoolersOrderKept) {
  pos::testing::ScriptedPrintSpooler spooler;
  // The empty name and the second Kitchen drop out. Names that differ just in case keep the
  // spooler's order, so kitchen stays before Kitchen. Étage comes last because its first letter
  // lies outside ASCII and sorts after the plain letters.
  spooler.list_as(std::vector<std::string>{"kitchen", "Bar", "", "Kitchen", "bar", "Kitchen", "Étage"});
  const auto listed = list_installed_printers(spooler);
  ASSERT_TRUE(listed);
  EXPECT_THAT(*listed, ElementsAre("Bar", "bar", "kitchen", "Kitchen", "Étage"));

  // A failed listing is reported as a database error and not as offline, since no single printer
  // is concerned.
  spooler.list_as(std::unexpected(no_answer()));
  EXPECT_EQ(list_installed_printers(spooler), std::unexpected(pos::print_error(pos::CoreError::database(
                                                  "The installed printers could not be listed: Connection refused"))));
}

// The whole road on this computer's kind of print server: a raw queue whose
// printer is a TCP listener, and a second queue that never prints.
class InstalledPrinterOnCups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The address handed in becomes the printer behind k1, so what that queue prints can be
    // received and compared by a test.
    print_server_.start([](const std::string& sink) {
      return std::vector<pos::testing::PrintQueue>{{"k1", sink}, {"Bar", "socket://127.0.0.1:9"}};
    });
  }
  static void TearDownTestSuite() { print_server_.stop(); }
  void SetUp() override { print_server_.require(); }

  const pos::CupsPrintSpooler spooler;
  // The system's clock, so pauses between readings take real time in these tests.
  const SystemJobWatchClock clock;
  const SpoolerAccess access{spooler, clock};
  // Static because the suite's start and stop functions use it without a fixture object. The tests
  // share one server, so a change to a queue lasts: Bar stays paused once a test has paused it.
  static inline pos::testing::SuitePrintServer print_server_;
};

TEST_F(InstalledPrinterOnCups, TheJobArrivesWholeAndIsConfirmed) {
  std::vector<std::uint8_t> bytes(100'000);
  // Since 31 is odd, the values run through all 256 bytes before they repeat. The job therefore
  // holds zeros, line breaks and escape bytes, which must all arrive unchanged.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
  // The receiver has to run beside the print call, which does not return until the job has ended,
  // and that needs someone to take the bytes.
  auto received = std::async(std::launch::async, [] { return print_server_.sink->receive(); });
  EXPECT_EQ(outcome(print_installed(access, installed("k1"), bytes)), "confirmed");
  EXPECT_EQ(received.get(), std::string(bytes.begin(), bytes.end()));
}

TEST_F(InstalledPrinterOnCups, APausedQueueIsRefusedBeforeAnyJob) {
  pos::testing::PrivateCupsd::administer("Bar", IPP_OP_PAUSE_PRINTER);
  EXPECT_EQ(outcome(print_installed(access, installed("Bar"), job("ticket"))),
            "offline: Printer installed printer Bar did not take the job: the printer is paused in the computer's "
            "print queue");
  cups_job_t* jobs = nullptr;
  // Asks for the jobs of all users, finished ones included, so a count of zero means that no job
  // was created and not just that none is waiting. An error gives -1, which fails the check as
  // well.
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "Bar", 0, CUPS_WHICHJOBS_ALL);
  cupsFreeJobs(count, jobs);
  EXPECT_EQ(count, 0);
}

TEST_F(InstalledPrinterOnCups, ListsTheQueues) {
  const auto listed = list_installed_printers(spooler);
  ASSERT_TRUE(listed) << listed.error().error.message;
  // Bar comes first through the sorting; the server was given k1 before it.
  EXPECT_THAT(*listed, ElementsAre("Bar", "k1"));
}

}  // namespace
}  // namespace restaurant
