#pragma once

// Tills as separate processes: the application started without its window
// (tovira-headless) on folders of its own, driven by JSON lines. A test
// starts hubs and terminals, calls their commands, waits for their interface
// events, kills, stops and restarts them on the same folders and reads their
// tables with `sqlite3 -readonly`.
//
//   HeadlessTill hub({.root = dir / "hub", .ca_file = office.ca_file()});
//   seed_registered_till(hub, office.base_url(), {.device_short = "H1", ...});
//   hub.call("unlock", R"({"user":"mona","pin":"4321"})");

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <test_paths.hpp>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/platform/secret_store.hpp"
#include "restaurant-pos/tests/support/command_calls.hpp"

extern char** environ;

namespace tovira::testing {

// What a child wrote on stdout, and what it printed to stderr.
inline std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

// Writes all of `text` into a child's input; false once the child no longer
// reads it. The SIGPIPE of a child that has ended is held back for the write
// and dropped, so the caller sees the failure instead of the test's process
// being killed.
inline bool write_to_child(int fd, std::string_view text) {
  sigset_t broken_pipe;
  sigset_t before;
  sigemptyset(&broken_pipe);
  sigaddset(&broken_pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &broken_pipe, &before);
  std::size_t sent = 0;
  bool broken = false;
  while (sent < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + sent, text.size() - sent);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      broken = errno == EPIPE;
      break;
    }
    sent += static_cast<std::size_t>(wrote);
  }
  if (broken && !sigismember(&before, SIGPIPE)) {
    const timespec none{};
    while (sigtimedwait(&broken_pipe, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return sent == text.size();
}

// Runs a program to its end with these arguments; its stdout, or a throw when
// it failed.
inline std::string run_program(const std::vector<std::string>& arguments) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (failed != 0) {
    ::close(out[0]);
    throw std::runtime_error("could not start " + arguments.front());
  }
  std::string text = read_all(out[0]);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(fmt::format("{} failed: {}", arguments.front(), text));
  }
  return text;
}

// Another process holding a till's database: the sqlite3 program inside a
// write transaction from the constructor until `release` (or the end),
// while the till's reads go on beside it.
class HeldDatabase {
 public:
  explicit HeldDatabase(const std::filesystem::path& file) : file_(file) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> arguments{"sqlite3", file.string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (failed != 0) {
      ::close(in[1]);
      ::close(out[0]);
      throw std::runtime_error("could not start sqlite3");
    }
    input_ = in[1];
    // The program says "held" once its transaction has the write lock, and
    // ends without a word if it cannot get it. A refused write of another
    // connection is no proof: the till itself may be writing at that moment.
    say(".bail on\nPRAGMA busy_timeout = 20000;\nBEGIN IMMEDIATE;\nSELECT 'held';\n");
    std::string line;
    for (char c = 0; line != "held" && ::read(out[0], &c, 1) == 1;) {
      if (c == '\n') {
        line.clear();
      } else {
        line += c;
      }
    }
    ::close(out[0]);
    if (line != "held") {
      release();
      throw std::runtime_error("the database was not held");
    }
  }
  HeldDatabase(const HeldDatabase&) = delete;
  HeldDatabase& operator=(const HeldDatabase&) = delete;
  ~HeldDatabase() { release(); }

  // The transaction rolled back and the program ended (a program that ended
  // on its own takes no more input).
  void release() {
    if (pid_ <= 0) return;
    (void)write_to_child(input_, "ROLLBACK;\n.quit\n");
    ::close(input_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  void say(std::string_view text) const {
    if (!write_to_child(input_, text)) throw std::runtime_error("sqlite3 takes no input");
  }

  std::filesystem::path file_;
  pid_t pid_ = -1;
  int input_ = -1;
};

// A JSON member as a flag (false when absent or not a boolean).
inline bool flag_of(const pos::JsonValue& value, std::string_view key) {
  const pos::JsonValue& member = value.member_or_null(key);
  return member.is_bool() && member.as_bool();
}

// A JSON member as text ("" when absent or not a string).
inline std::string text_of(const pos::JsonValue& value, std::string_view key) {
  const pos::JsonValue& member = value.is_object() ? value.member_or_null(key) : value;
  return member.is_string() ? member.as_string() : std::string();
}

class HeadlessTill {
 public:
  struct Settings {
    std::filesystem::path root;  // data/, logs/ and hubs.json go below it
    std::optional<std::filesystem::path> ca_file{};
    std::chrono::seconds clock_ahead{0};
    // The network namespace it runs in ("": this process's), and whether a
    // branch master there listens on every interface and advertises by mDNS.
    std::string network_namespace{};
    bool on_lan = false;
    // How long its hub's request jobs wait for the database; none: the default.
    std::optional<std::chrono::milliseconds> hub_database_wait{};
    // The pause of its sync after finding its server away; none: the default.
    std::optional<std::chrono::milliseconds> sync_offline_pause{};
  };
  // One interface event, as the pages would get it.
  struct Event {
    std::string name;
    pos::JsonValue payload;
  };

  static constexpr std::chrono::seconds kCallLimit{30};

  // Starts the till and waits until it is ready.
  explicit HeadlessTill(Settings settings) : settings_(std::move(settings)) {
    std::filesystem::create_directories(settings_.root);
    start();
  }
  HeadlessTill(const HeadlessTill&) = delete;
  HeadlessTill& operator=(const HeadlessTill&) = delete;
  ~HeadlessTill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGCONT);
      stop();
    }
  }

  std::filesystem::path data() const { return settings_.root / "data"; }
  std::filesystem::path logs() const { return settings_.root / "logs"; }
  std::filesystem::path database() const { return data() / "tovira-restaurant.db"; }
  std::filesystem::path credentials() const { return data() / "credentials"; }
  // The masters this till "finds on the network".
  std::filesystem::path browser_file() const { return settings_.root / "hubs.json"; }
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  // Calls a command and waits for its answer; throws when none comes in time.
  Outcome call(std::string_view command, std::string_view args_json = "{}", std::chrono::seconds limit = kCallLimit) {
    const std::int64_t id = post(command, args_json);
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return answers_.contains(id) || ended_; })) {
      throw std::runtime_error(fmt::format("{} was not answered within {} s", command, limit.count()));
    }
    const auto found = answers_.find(id);
    if (found == answers_.end()) throw std::runtime_error(fmt::format("the till ended during {}", command));
    Outcome outcome = std::move(found->second);
    answers_.erase(found);
    return outcome;
  }
  // Sends a command without waiting for its answer, for a call meant to be
  // under way when the till is killed; its id. An answer that comes all the
  // same is dropped with the till's next start.
  std::int64_t post(std::string_view command, std::string_view args_json = "{}") {
    std::int64_t id = 0;
    {
      const std::lock_guard lock(mutex_);
      id = ++last_id_;
    }
    send(fmt::format(R"({{"id":{},"command":{},"args":{}}})", id, pos::write_json(pos::JsonValue(command)), args_json));
    return id;
  }
  // The answer's value; throws when the call failed.
  pos::JsonValue value_of(std::string_view command, std::string_view args_json = "{}") {
    const Outcome outcome = call(command, args_json);
    if (outcome.failed) throw std::runtime_error(fmt::format("{} failed: {}", command, outcome.json));
    auto value = pos::parse_json(outcome.json);
    if (!value) throw std::runtime_error(fmt::format("{} answered no JSON: {}", command, outcome.json));
    return std::move(*value);
  }

  // The first event of this name since the last one taken that `accept`
  // takes (any when none is given); none when none came within `limit`. The
  // events before it are dropped.
  std::optional<Event> wait_for_event(std::string_view name, const std::function<bool(const Event&)>& accept = {},
                                      std::chrono::seconds limit = kCallLimit) {
    std::unique_lock lock(mutex_);
    std::optional<Event> found;
    changed_.wait_for(lock, limit, [&] {
      while (!events_.empty()) {
        Event event = std::move(events_.front());
        events_.pop_front();
        if (event.name == name && (!accept || accept(event))) {
          found = std::move(event);
          return true;
        }
      }
      return ended_;
    });
    return found;
  }

  // SIGKILL, reaped: nothing of the till's own stop runs.
  void kill_hard() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    reap();
  }
  // SIGSTOP and SIGCONT: the till stands still, its sockets open.
  void pause() { ::kill(pid_, SIGSTOP); }
  void resume() { ::kill(pid_, SIGCONT); }
  // The orderly stop: its input closed, the exit awaited (SIGKILL after 20 s).
  void stop() {
    if (pid_ <= 0) return;
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    (void)await_exit();
  }
  // SIGTERM, as the system stops a service; the exit status, none when it
  // had to be killed after 20 s.
  std::optional<int> terminate() {
    if (pid_ <= 0) return std::nullopt;
    ::kill(pid_, SIGTERM);
    return await_exit();
  }
  // Starts it again on the same folders, its clock `clock_ahead` ahead.
  void restart(std::optional<std::chrono::seconds> clock_ahead = std::nullopt) {
    if (pid_ > 0) stop();
    if (clock_ahead) settings_.clock_ahead = *clock_ahead;
    start();
  }

  // The rows of a query, one line each with '|' between columns, read by
  // the sqlite3 program on the open database, read-only.
  std::string query(std::string_view sql) const {
    return run_program({"sqlite3", "-readonly", database().string(), std::string(sql)});
  }
  // Lists masters in the browser file, as discovery would show them.
  void list_hubs(const std::vector<pos::JsonValue>& hubs) const {
    pos::JsonValue listed = pos::JsonValue::array();
    for (const auto& hub : hubs) listed.push_back(hub);
    std::ofstream(browser_file()) << pos::write_json(listed);
  }
  // Everything the log folder holds, every file read whole.
  std::string log_text() const {
    std::string text;
    if (!std::filesystem::exists(logs())) return text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(logs())) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path());
      text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
  }

 private:
  void start() {
    std::filesystem::create_directories(data());
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    std::vector<std::string> arguments;
    if (!settings_.network_namespace.empty()) arguments = {"ip", "netns", "exec", settings_.network_namespace};
    arguments.insert(arguments.end(), {TOVIRA_HEADLESS_EXECUTABLE, "--data", data().string(), "--logs", logs().string(),
                                       "--hub-browser-file", browser_file().string(), "--clock-ahead",
                                       std::to_string(settings_.clock_ahead.count())});
    if (settings_.on_lan) arguments.insert(arguments.end(), {"--on-lan", "yes"});
    if (settings_.ca_file) {
      arguments.emplace_back("--ca-file");
      arguments.push_back(settings_.ca_file->string());
    }
    if (settings_.hub_database_wait) {
      arguments.emplace_back("--hub-database-wait-ms");
      arguments.push_back(std::to_string(settings_.hub_database_wait->count()));
    }
    if (settings_.sync_offline_pause) {
      arguments.emplace_back("--sync-offline-pause-ms");
      arguments.push_back(std::to_string(settings_.sync_offline_pause->count()));
    }
    std::vector<std::string> variables{"TOVIRA_SECRET_STORE=file", "TOVIRA_LOG=info"};
    std::vector<char*> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      if (!text.starts_with("TOVIRA_SECRET_STORE=") && !text.starts_with("TOVIRA_LOG=")) env.push_back(*entry);
    }
    for (std::string& variable : variables) env.push_back(variable.data());
    env.push_back(nullptr);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string errors = (settings_.root / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // A process group of its own, whose parent, this process, is outside it:
    // the group is never orphaned while the test runs. In the test's own group
    // a till standing still (`pause`) would be hung up by the kernel as soon
    // as that group lost its last link to the session, which happens when
    // the shell that started the test run ends before it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int failed = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), env.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (failed != 0) {
      ::close(in[1]);
      ::close(out[0]);
      pid_ = -1;
      throw std::runtime_error("could not start the headless till");
    }
    input_ = in[1];
    {
      const std::lock_guard lock(mutex_);
      ended_ = false;
      ready_ = false;
      events_.clear();
      answers_.clear();
    }
    reader_ = std::thread([this, fd = out[0]] { read_lines(fd); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kCallLimit, [&] { return ready_ || ended_; });
    if (!ready_) {
      const std::string why = start_failure_;
      lock.unlock();
      kill_hard();
      throw std::runtime_error("the headless till did not start: " + why);
    }
  }

  void send(const std::string& line) {
    if (!write_to_child(input_, line + "\n")) throw std::runtime_error("the headless till takes no input");
  }

  void take(const std::string& line) {
    auto parsed = pos::parse_json(line);
    const std::lock_guard lock(mutex_);
    if (!parsed || !parsed->is_object()) return;
    if (parsed->find("ready") != nullptr) {
      ready_ = true;
    } else if (const pos::JsonValue* failed = parsed->find("failed")) {
      start_failure_ = failed->is_string() ? failed->as_string() : line;
    } else if (const pos::JsonValue* event = parsed->find("event")) {
      events_.push_back({event->as_string(), parsed->member_or_null("payload")});
    } else if (const pos::JsonValue* id = parsed->find("id"); id != nullptr && id->as_int64()) {
      const pos::JsonValue& given = parsed->member_or_null("ok");
      const bool ok = given.is_bool() && given.as_bool();
      answers_[*id->as_int64()] =
          Outcome{!ok, pos::write_json(ok ? parsed->member_or_null("value") : parsed->member_or_null("error"))};
    }
    changed_.notify_all();
  }

  void read_lines(int fd) {
    std::string pending;
    char buffer[8192];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(got));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        take(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
    ::close(fd);
    const std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  std::optional<int> await_exit() {
    for (int waited = 0; waited < 200; ++waited) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        if (input_ >= 0) ::close(input_);
        input_ = -1;
        finish_reader();
        if (!WIFEXITED(status)) return std::nullopt;
        return WEXITSTATUS(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill_hard();
    return std::nullopt;
  }

  void reap() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    finish_reader();
  }
  void finish_reader() {
    if (reader_.joinable()) reader_.join();
  }

  Settings settings_;
  pid_t pid_ = -1;
  int input_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t last_id_ = 0;
  bool ready_ = false;
  bool ended_ = false;
  std::string start_failure_;
  std::deque<Event> events_;
  std::map<std::int64_t, Outcome> answers_;
};

// A cashier PIN hash in the back office's form, few iterations.
inline std::string back_office_pin_hash(std::string_view pin) {
  const std::string salt = "headless-salt-01";
  unsigned char digest[32];
  PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                    static_cast<int>(salt.size()), 1000, EVP_sha256(), sizeof digest, digest);
  const auto base64 = [](const unsigned char* bytes, int size) {
    std::string out(static_cast<std::size_t>(4 * ((size + 2) / 3)), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, size);
    return out;
  };
  return fmt::format("pbkdf2_sha256$1000${}${}",
                     base64(reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size())),
                     base64(digest, sizeof digest));
}

// What a till registered with the back office holds: the device's short
// code, profile and prefix, its key, and a manager with a PIN.
struct Registration {
  std::string device_short;
  std::string offline_prefix;
  std::string pos_profile = "Main Street POS";
  std::string credential = "till-key:till-secret";
  std::string manager = "mona";
  std::string manager_pin = "4321";
};

// Writes `sql` into the till's database while it is stopped, then starts it
// again on the same folders.
inline void write_while_stopped(HeadlessTill& till, const std::string& sql) {
  till.stop();
  run_program({"sqlite3", till.database().string(), sql});
  till.restart();
}

// A manager in the till's cashier table, as the back office's staff list
// gives one, written while the till is stopped, so nobody is signed in.
inline std::string manager_row_sql(const Registration& registration) {
  return fmt::format(
      "INSERT INTO cashier (user, full_name, enabled, pin_hash, roles_json, updated_at) "
      "VALUES ('{}', 'Mona Manager', 1, '{}', '[\"Restaurant Manager\"]', 'x') ON CONFLICT DO NOTHING;",
      registration.manager, back_office_pin_hash(registration.manager_pin));
}

// A till registered with the back office as its set-up leaves it: the
// server link and registration, its key in the file credential store, and
// the manager. The till is stopped for it and started again.
inline void seed_registered_till(HeadlessTill& till, std::string_view server_url, const Registration& registration) {
  pos::FileSecretStore store(till.credentials());
  if (!store.set_secret(server_url, registration.credential)) throw std::runtime_error("credential not stored");
  write_while_stopped(
      till, fmt::format("UPDATE device_profile SET server_url = '{0}', device_short = '{1}', offline_prefix = '{2}', "
                        "pos_profile = '{3}', device_name = '{1}', registered_at = updated_at WHERE id = 1;{4}",
                        server_url, registration.device_short, registration.offline_prefix, registration.pos_profile,
                        manager_row_sql(registration)));
}

}  // namespace tovira::testing
