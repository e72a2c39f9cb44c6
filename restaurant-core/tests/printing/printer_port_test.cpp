/*
 * Tests two layers of printing: a wrapper that makes calls for one physical printer take turns,
 * and the system port that sends bytes over TCP or to a print queue. For the first, a fake inner
 * port blocks inside its calls and logs their starts and ends, so a test can see which calls got
 * through while an earlier one is still held. Those calls run on threads of their own, share the
 * fixture's port and finish once the fake is released. The second part prints to a loopback
 * listener and to a scripted spooler.
 */
#include "restaurant-core/src/printing/printer_port.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/loopback_printer.hpp"
#include "pos-core/tests/support/scripted_print_spooler.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using ::testing::ElementsAre;

PrinterConfig network(std::string name, std::string host, std::uint16_t port) {
  return {.name = std::move(name), .connection = PrinterConnection::network, .host = std::move(host), .port = port};
}

// An absent queue stays absent, so a test can show what a printer with no queue chosen leads to.
PrinterConfig installed(std::string name, std::optional<std::string> queue) {
  return {.name = std::move(name), .connection = PrinterConnection::installed, .queue = std::move(queue)};
}

// The key is made from where the printer is reached and not from its name, so two configurations
// for one address share a key. A host is taken as written, spaces included, while a queue name is
// trimmed. A missing queue still gives a key, the bare prefix.
TEST(GuardedPrinterPort, OnePrinterIsOneKeyWhateverItsName) {
  struct Case {
    PrinterConfig printer;
    std::string key;
  };
  const std::vector<Case> cases = {
      {network("Kitchen", "10.0.0.5", 9100), "10.0.0.5:9100"},
      {network("Bar", "10.0.0.5", 9100), "10.0.0.5:9100"},
      {network("Bar", " 10.0.0.5 ", 9100), " 10.0.0.5 :9100"},
      {network("Bar", "10.0.0.5", 9101), "10.0.0.5:9101"},
      {installed("Receipt", "Front_Receipt"), "installed printer Front_Receipt"},
      {installed("Receipt", " Front_Receipt "), "installed printer Front_Receipt"},
      {installed("Receipt", std::nullopt), "installed printer "},
  };
  for (const auto& c : cases) EXPECT_EQ(GuardedPrinterPort::printer_lock(c.printer), c.key) << c.printer.name;
}

// An inner port whose jobs wait until the test lets them finish, recording
// when each starts and ends.
class HeldPrinters final : public PrinterPort {
 public:
  // The bytes go into the log entry so that a test can tell the jobs apart. False is still a
  // successful result: it is the value for a job confirmed as printed.
  pos::PrintResult<bool> print(const PrinterConfig& printer, std::span<const std::uint8_t> job) override {
    run(printer.name + " " + std::string(job.begin(), job.end()));
    return false;
  }
  pos::PrintResult<pos::PaperState> paper_status(const PrinterConfig& printer) override {
    run(printer.name + " paper");
    return pos::PaperState::ok;
  }
  // Logs without waiting for the release, so a listing returns even while jobs are held.
  pos::PrintResult<std::vector<std::string>> installed_printers() override {
    log("listed");
    return std::vector<std::string>{"Kitchen"};
  }

  // Lets every job that started, and every later one, finish.
  void release() {
    {
      // Set under the mutex, so a waiter cannot read the old flag, miss the notification and then
      // sleep for good.
      const std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // Waits until `count` entries are logged; false when they do not come.
  bool await_entries(std::size_t count) {
    // The count is checked before sleeping, so entries logged earlier are seen too.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return log_.size() >= count; });
  }
  std::vector<std::string> entries() {
    const std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  void run(const std::string& what) {
    log("start " + what);
    {
      // This lock has to end before the next log call, which takes the same mutex; a std::mutex
      // must not be locked twice by one thread.
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return released_; });
    }
    log("end " + what);
  }
  void log(std::string entry) {
    {
      const std::lock_guard lock(mutex_);
      log_.push_back(std::move(entry));
    }
    changed_.notify_all();
  }

  // Guards both the log and the released flag, which the job threads and the test thread share.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> log_;
  bool released_ = false;
};

std::vector<std::uint8_t> job(std::string text) { return {text.begin(), text.end()}; }

class GuardedPorts : public ::testing::Test {
 protected:
  // Whatever a test asserts, the held jobs are let go before the test ends,
  // so that waiting for them cannot hang it.
  ~GuardedPorts() override {
    inner->release();
    // Waits without get, which would rethrow a task's exception out of a destructor and end the
    // program. After finish_all the list is empty.
    for (auto& task : running) task.wait();
  }

  void print_later(const PrinterConfig& printer, std::string text) {
    // The text is copied because this call returns before the thread may have run. The async
    // policy is needed as well: a deferred task would not start until someone waited for it.
    running.push_back(
        std::async(std::launch::async, [this, printer, text] { EXPECT_TRUE(port.print(printer, job(text))); }));
  }
  void ask_paper_later(const PrinterConfig& printer) {
    running.push_back(std::async(std::launch::async,
                                 [this, printer] { EXPECT_EQ(port.paper_status(printer), pos::PaperState::ok); }));
  }
  void finish_all() {
    inner->release();
    // Unlike wait, get brings a task's exception into the test. It also leaves the future invalid,
    // so the list must be cleared before the destructor goes over it.
    for (auto& task : running) task.get();
    running.clear();
  }

  // Has to stand before the port, whose initialiser uses it: members are built in the order of
  // their declaration.
  std::shared_ptr<HeldPrinters> inner = std::make_shared<HeldPrinters>();
  GuardedPrinterPort port{inner};
  // The same printer by two names.
  const PrinterConfig kitchen = network("Kitchen", "10.0.0.5", 9100);
  const PrinterConfig kitchen_again = network("Kitchen copy", "10.0.0.5", 9100);
  const PrinterConfig bar = network("Bar", "10.0.0.6", 9100);
  const PrinterConfig pass = installed("Pass", "pass");
  std::vector<std::future<void>> running;
};

TEST_F(GuardedPorts, JobsAndPaperQuestionsForOnePrinterTakeTurns) {
  print_later(kitchen, "1");
  // The first job must be inside the inner port before the others are started, or one of them
  // could take the first turn.
  ASSERT_TRUE(inner->await_entries(1));
  print_later(kitchen_again, "2");
  print_later(kitchen, "3");
  ask_paper_later(kitchen);
  // A port without turns would start the waiters now.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_THAT(inner->entries(), ElementsAre("start Kitchen 1"));

  finish_all();
  // Each one ends before the next starts.
  const std::vector<std::string> entries = inner->entries();
  // Four calls log a start and an end each. The three waiters may go in any order, so the loop
  // checks the pairs and not which job came when.
  ASSERT_EQ(entries.size(), 8u);
  for (std::size_t at = 0; at < entries.size(); at += 2) {
    EXPECT_TRUE(entries[at].starts_with("start ")) << entries[at];
    // Dropping the six characters of "start " turns "start Kitchen 2" into the text that must
    // follow "end ".
    EXPECT_EQ(entries[at + 1], "end " + entries[at].substr(6));
  }
}

TEST_F(GuardedPorts, OtherPrintersAndTheInstalledListDoNotWait) {
  print_later(kitchen, "1");
  ASSERT_TRUE(inner->await_entries(1));
  print_later(bar, "2");
  ask_paper_later(pass);
  // Both start while the kitchen's job still holds its printer.
  ASSERT_TRUE(inner->await_entries(3));
  // Asked on the test's own thread before anything is released, so a listing that waited for a
  // printer's turn would not return.
  EXPECT_EQ(port.installed_printers(), (std::vector<std::string>{"Kitchen"}));
  finish_all();
}

// The system's port reaches a network printer over TCP and an installed one
// through the print queue, its work on the core's blocking pool.
class SystemPort : public ::testing::Test {
 protected:
  testing::ServiceOnDisk disk{std::chrono::sys_days{std::chrono::year{2026} / 3 / 14}};
  std::shared_ptr<pos::testing::ScriptedPrintSpooler> spooler = std::make_shared<pos::testing::ScriptedPrintSpooler>();
  SystemPrinterPort port{disk.shared_app(), spooler, std::make_shared<testing::NoWaitWatchClock>()};
};

TEST_F(SystemPort, SendsANetworkJobAndConfirmsIt) {
  pos::testing::LoopbackPrinter printer("127.0.0.1", pos::testing::read_to_end);
  // The escape byte in front shows that a job passes as raw bytes and not as cleaned-up text.
  const auto sent = port.print(network("Bar", "127.0.0.1", printer.port()), job("\x1B@Bar\n"));
  ASSERT_TRUE(sent) << sent.error().error.message;
  EXPECT_FALSE(*sent);
  EXPECT_EQ(printer.received(), "\x1B@Bar\n");
}

TEST_F(SystemPort, HandsAnInstalledPrintersJobToItsQueue) {
  spooler->add_queue("k1");
  const auto sent = port.print(installed("Kitchen", "k1"), job("ticket"));
  ASSERT_TRUE(sent) << sent.error().error.message;
  EXPECT_FALSE(*sent);
  ASSERT_EQ(spooler->sent().size(), 1u);
  EXPECT_EQ(spooler->sent()[0].bytes, job("ticket"));
  // A queue that reports no problem says nothing certain about paper, so the answer is unknown and
  // not ok.
  EXPECT_EQ(port.paper_status(installed("Kitchen", "k1")), pos::PaperState::unknown);
  EXPECT_EQ(port.installed_printers(), (std::vector<std::string>{"k1"}));
}

}  // namespace
}  // namespace restaurant
