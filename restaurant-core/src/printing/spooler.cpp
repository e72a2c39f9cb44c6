/*
 * Sends raw jobs to the computer's print queue and follows each until it is printed, failed or
 * left unconfirmed. A print checks the queue name, asks the printer for problems, hands over the
 * bytes and then polls the job and its printer against the given clock. Success carries a flag
 * that is true when printing could not be confirmed, while failures carry a text and whether paper
 * was the cause. A job reported as failed is first cancelled in the queue, because it is expected
 * to be sent again and would otherwise print twice. Paper questions and the list of installed
 * printers use the same spooler without sending anything.
 */
#include "restaurant-core/src/printing/spooler.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "restaurant-core/src/records/printing/printer_checks.hpp"

namespace restaurant {
namespace {

using std::chrono::seconds;

constexpr std::string_view kDocumentProduct = "Tovira Restaurant";
// The time limit applies to the whole watch of one job. With the pause below, that is at most
// about 80 rounds, fewer when the readings themselves take time.
constexpr seconds kWatchLimit{20};
constexpr std::chrono::milliseconds kWatchPause{250};
// Job readings that may fail in a row, while the printer reports nothing
// wrong, before the job is left unconfirmed.
constexpr int kUnreadJobLimit = 4;
// The queue takes at most this many bytes in one raw document.
constexpr std::uint64_t kJobSizeLimit = std::uint64_t{1} << 32;

// The server words a reason as a keyword, possibly followed by how serious it
// is ("media-empty-error", "offline-report").
bool reason_is(std::string_view reason, std::string_view keyword) {
  // The rest after the keyword must be empty or a known severity, so "media-empty-error" matches
  // "media-empty" but "media-empty-soon" does not.
  if (!reason.starts_with(keyword)) return false;
  const std::string_view severity = reason.substr(keyword.size());
  return severity.empty() || severity == "-error" || severity == "-warning" || severity == "-report";
}

bool reports_any(const pos::SpoolerPrinterState& state, std::initializer_list<std::string_view> keywords) {
  return std::ranges::any_of(state.reasons, [&](const std::string& reason) {
    return std::ranges::any_of(keywords, [&](std::string_view keyword) { return reason_is(reason, keyword); });
  });
}

bool is_paper(PrinterProblemKind kind) {
  return kind == PrinterProblemKind::paper_out || kind == PrinterProblemKind::paper_jam;
}

// Only paper problems are marked as a fault of their own; the others are told apart by their text
// alone.
SpoolFailure failure_of(const PrinterProblem& problem) {
  return {printer_problem_text(problem), is_paper(problem.kind) ? pos::PrinterFault::paper : pos::PrinterFault::none};
}

// What a job's state says against it; none while it waits, prints or is done.
std::optional<PrinterProblem> job_problem(pos::SpoolerJobState state) {
  // No default case, so a compiler that checks switches can point out a state added later. Held
  // and stopped jobs both count as paused, since neither moves on by itself.
  switch (state) {
    case pos::SpoolerJobState::canceled: return PrinterProblem{PrinterProblemKind::other, "the print job was deleted"};
    case pos::SpoolerJobState::aborted: return PrinterProblem{PrinterProblemKind::other, "the print job has an error"};
    case pos::SpoolerJobState::held:
    case pos::SpoolerJobState::stopped: return PrinterProblem{PrinterProblemKind::paused, {}};
    case pos::SpoolerJobState::pending:
    case pos::SpoolerJobState::processing:
    case pos::SpoolerJobState::completed: break;
  }
  return std::nullopt;
}

// The view points into the printer's own queue text, so the configuration must outlive it.
std::optional<std::string_view> queue_of(const PrinterConfig& printer) {
  if (!printer.queue) return std::nullopt;
  return std::string_view(*printer.queue);
}

}  // namespace

std::string printer_problem_text(const PrinterProblem& problem) {
  switch (problem.kind) {
    case PrinterProblemKind::offline: return "the printer is off, unplugged or not answering";
    case PrinterProblemKind::paper_out: return "the printer is out of paper";
    case PrinterProblemKind::paper_jam: return "the paper is jammed";
    case PrinterProblemKind::cover_open: return "the printer's cover is open";
    case PrinterProblemKind::paused: return "the printer is paused in the computer's print queue";
    case PrinterProblemKind::other: break;
  }
  return fmt::format("the printer reports an error ({})", problem.other);
}

// The order of the checks is the order of importance, because callers that need one reason take
// the first. A printer that is offline and out of paper is therefore reported as offline, and a
// pause comes after any more specific cause.
std::vector<PrinterProblem> printer_problems(const pos::SpoolerPrinterState& state) {
  std::vector<PrinterProblem> problems;
  const auto add = [&](PrinterProblemKind kind) { problems.push_back({kind, {}}); };
  if (!state.accepting_jobs || reports_any(state, {"offline", "shutdown"})) add(PrinterProblemKind::offline);
  if (reports_any(state, {"media-empty", "media-needed"})) add(PrinterProblemKind::paper_out);
  if (reports_any(state, {"media-jam"})) add(PrinterProblemKind::paper_jam);
  if (reports_any(state, {"door-open", "cover-open"})) add(PrinterProblemKind::cover_open);
  if (state.state == pos::SpoolerPrinterState::State::stopped || reports_any(state, {"paused"})) {
    // The general problem is a last resort: it is added only when nothing above matched, the
    // printer is not paused and some reason ends in "-error". Unknown warnings and reports do not
    // stop a job.
    add(PrinterProblemKind::paused);
  } else if (problems.empty() &&
             std::ranges::any_of(state.reasons, [](const std::string& reason) { return reason.ends_with("-error"); })) {
    problems.push_back({PrinterProblemKind::other, "the printer needs attention"});
  }
  return problems;
}

std::chrono::steady_clock::time_point SystemJobWatchClock::now() const { return std::chrono::steady_clock::now(); }

void SystemJobWatchClock::sleep_for(std::chrono::milliseconds pause) const { std::this_thread::sleep_for(pause); }

std::expected<std::vector<PrinterProblem>, std::string> read_printer_problems(const pos::PrintSpooler& spooler,
                                                                              const std::string& queue) {
  const auto state = spooler.printer_state(queue);
  if (!state) return std::unexpected(state.error().message);
  return printer_problems(*state);
}

// A failed cancel is only logged, so the caller still reports the failure that led here.
void delete_print_job(const pos::PrintSpooler& spooler, const std::string& queue, int job) {
  const auto cancelled = spooler.cancel_job(queue, job);
  if (!cancelled) {
    pos::log_warn(fmt::format("print job not cancelled: {}", cancelled.error().message),
                  {{"queue", queue}, {"job", std::to_string(job)}});
  }
}

// Returns false once the job counts as printed, true when it was sent but could not be confirmed,
// and an error when it should be sent again. The first reading happens at once, before any pause.
std::expected<bool, SpoolFailure> watch_print_job(const SpoolerAccess& access, const std::string& queue, int job) {
  const pos::PrintSpooler& spooler = access.spooler;
  const auto start = access.clock.now();
  const auto time_is_up = [&] {
    return std::chrono::duration_cast<seconds>(access.clock.now() - start) >= kWatchLimit;
  };
  int unread = 0;  // job readings failed in a row
  std::optional<SpoolFailure> failure;
  while (!failure) {
    const auto state = spooler.job_state(queue, job);
    if (state) {
      // Any successful reading starts the count again, so only failures in a row lead to an
      // unconfirmed job.
      unread = 0;
      // Tested before the printer is asked, so a printer that runs out of paper just after
      // finishing does not turn a printed job into a failed one.
      if (*state == pos::SpoolerJobState::completed) return false;
      // A job still waiting or printing is judged by its printer too; a
      // printer that cannot be read says nothing against it.
      if (const auto problem = job_problem(*state)) {
        failure = failure_of(*problem);
      } else if (const auto problems = read_printer_problems(spooler, queue); problems && !problems->empty()) {
        failure = failure_of(problems->front());
      } else if (time_is_up()) {
        failure =
            SpoolFailure{fmt::format("the printer did not confirm the job within {} seconds", kWatchLimit.count())};
      }
    } else if (state.error().kind == pos::SpoolerError::Kind::not_found) {
      // The server forgets finished jobs: gone from the queue is printed.
      return false;
    } else if (state.error().kind == pos::SpoolerError::Kind::refused) {
      // A refused reading ends the watch at once instead of being retried. The job is cancelled
      // first, so the copy in the queue does not print beside the one sent again.
      delete_print_job(spooler, queue, job);
      return std::unexpected(
          SpoolFailure{fmt::format("the print queue could not be read ({}): the job was taken off it and is sent again",
                                   state.error().message)});
    } else {
      pos::log_warn(fmt::format("print job state not read, following the printer: {}", state.error().message),
                    {{"queue", queue}, {"job", std::to_string(job)}});
      // The fourth failed reading in a row ends the watch if the printer can be read and reports
      // nothing wrong, which is after three pauses, or 750 ms plus the reading times.
      ++unread;
      const auto problems = read_printer_problems(spooler, queue);
      if (problems && !problems->empty()) {
        failure = failure_of(problems->front());
      } else if (problems && (unread >= kUnreadJobLimit || time_is_up())) {
        pos::log_warn("print job sent, its printing not confirmed", {{"queue", queue}, {"job", std::to_string(job)}});
        // The job stays in the queue and this is no error: it has probably printed or still will,
        // and sending it again could produce a second ticket.
        return true;
      } else if (!problems && time_is_up()) {
        // With the printer unreadable too, the count of failed readings does not matter and only
        // the time limit ends the watch, this time as a failure.
        failure = SpoolFailure{fmt::format(
            "neither the print job nor the printer could be read within {} seconds, so the printing is not confirmed",
            kWatchLimit.count())};
      }
    }
    // Skipped once a failure is known, so the job is cancelled without further delay.
    if (!failure) access.clock.sleep_for(kWatchPause);
  }
  // Failures found in the loop meet here to be cancelled once. The fault is passed on beside the
  // longer text, so a paper problem is still recognised as one.
  delete_print_job(spooler, queue, job);
  return std::unexpected(SpoolFailure{
      fmt::format("{}: the job was taken off the computer's print queue and is sent again once the printer is back",
                  failure->text),
      failure->fault});
}

std::expected<bool, SpoolFailure> spool_raw_job(const SpoolerAccess& access, const std::string& queue,
                                                std::string_view document, std::span<const std::uint8_t> bytes) {
  const auto checked = check_queue_name(queue);
  if (!checked) return std::unexpected(SpoolFailure{checked.error().message});
  // Asking before sending keeps a job out of the queue of a printer already known to be in
  // trouble, leaving nothing to cancel. If the state cannot be read, the job goes out anyway and
  // the watch decides.
  const auto problems = read_printer_problems(access.spooler, *checked);
  if (!problems) {
    pos::log_warn(fmt::format("printer state not read before printing, the job is sent anyway: {}", problems.error()),
                  {{"queue", *checked}});
  } else if (!problems->empty()) {
    return std::unexpected(failure_of(problems->front()));
  }
  // Refuses 4294967296 bytes and more; one byte less still passes.
  if (bytes.size() >= kJobSizeLimit) return std::unexpected(SpoolFailure{"print job too large"});
  const auto job = access.spooler.send_raw_job(*checked, document, bytes);
  // Without a job number there is nothing to watch or cancel.
  if (!job) return std::unexpected(SpoolFailure{job.error().message});
  return watch_print_job(access, *checked, *job);
}

pos::PrintResult<bool> print_installed(const SpoolerAccess& access, const PrinterConfig& printer,
                                       std::span<const std::uint8_t> bytes) {
  const auto queue = check_queue_name(queue_of(printer));
  // A bad queue name is a validation error, as trying again cannot help; everything that fails
  // later is reported as offline.
  if (!queue) return std::unexpected(pos::print_error(pos::CoreError::validation(queue.error().message)));
  const auto spooled = spool_raw_job(access, *queue, fmt::format("{} - {}", kDocumentProduct, printer.name), bytes);
  if (!spooled) {
    return std::unexpected(
        pos::print_error(pos::CoreError::offline(fmt::format("Printer installed printer {} did not take the job: {}",
                                                             *queue, spooled.error().text)),
                         spooled.error().fault));
  }
  return *spooled;
}

// Answers from the queue's reported problems without printing. Any problem unrelated to paper is
// an error, even beside a paper problem: out of paper with the cover open reports the cover.
pos::PrintResult<pos::PaperState> installed_paper_status(const SpoolerAccess& access, const PrinterConfig& printer) {
  const auto cannot_check = [&](std::string_view why) {
    return std::unexpected(
        pos::print_error(pos::CoreError::offline(fmt::format("Printer {} cannot be checked: {}", printer.name, why))));
  };
  const auto queue = check_queue_name(queue_of(printer));
  if (!queue) return cannot_check(queue.error().message);
  const auto problems = read_printer_problems(access.spooler, *queue);
  if (!problems) return cannot_check(problems.error());
  for (const PrinterProblem& problem : *problems) {
    if (!is_paper(problem.kind)) {
      return std::unexpected(pos::print_error(
          pos::CoreError::offline(fmt::format("Printer {}: {}", printer.name, printer_problem_text(problem)))));
    }
  }
  const bool out = std::ranges::any_of(
      *problems, [](const PrinterProblem& problem) { return problem.kind == PrinterProblemKind::paper_out; });
  // Only a reported lack of paper gives a definite answer. A jam alone, or no problem at all,
  // gives unknown, because a queue that reports nothing does not prove there is paper.
  return out ? pos::PaperState::out : pos::PaperState::unknown;
}

pos::PrintResult<std::vector<std::string>> list_installed_printers(const pos::PrintSpooler& spooler) {
  auto listed = spooler.destinations();
  if (!listed) {
    return std::unexpected(pos::print_error(pos::CoreError::database(
        fmt::format("The installed printers could not be listed: {}", listed.error().message))));
  }
  std::vector<std::pair<std::string, std::string>> keyed;  // lower-case form, name
  for (std::string& name : *listed) {
    // The lower-case form is made before the name is moved into the pair: std::move is only a
    // cast, and the move itself happens inside emplace_back.
    if (!name.empty()) keyed.emplace_back(pos::lower_case(name), std::move(name));
  }
  // Sorting by the lower-case form ignores case, and the stable sort keeps names with the same
  // form in the order they were listed.
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, std::string>::first);
  std::vector<std::string> names;
  for (auto& [form, name] : keyed) {
    // Compares the names themselves, so a repeat directly after its twin is dropped while "Bar"
    // and "bar" both stay.
    if (names.empty() || names.back() != name) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace restaurant
