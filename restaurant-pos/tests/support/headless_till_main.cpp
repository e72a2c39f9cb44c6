// The till started as the application starts it, without the window: the
// same start-up and command table, driven by JSON lines.
//
//   tovira-headless --data DIR --logs DIR [--ca-file FILE] [--hub-browser-file FILE]
//                   [--clock-ahead SECONDS] [--on-lan yes] [--hub-database-wait-ms MILLISECONDS]
//                   [--sync-offline-pause-ms MILLISECONDS]
//
// stdin, one call a line:  {"id":7,"command":"order_create","args":{...}}
// stdout, one line each:   {"ready":true}                            once started
//                          {"id":7,"ok":true,"value":...}            an answer
//                          {"id":7,"ok":false,"error":...}           a failure
//                          {"event":"hub://status","payload":...}    an interface event
// The end of stdin or SIGTERM stops the till as closing the window does. A
// failed start writes {"failed":"text"} and ends with status 101.
//
// A branch master started here listens on 127.0.0.1 and does not advertise,
// unless --on-lan has it listen on every interface and advertise as the
// application does (for a till in a network namespace of its own); the masters "found on the network" are the JSON
// array in the browser file
// ([{"name":..,"address":..,"fingerprint":..}], none while it is missing); the
// back office is trusted through the CA file; the clock runs ahead by the
// seconds given, so a restarted till is past the leases a killed one left;
// a hub request's jobs wait for the database as long as given, and its sync
// holds off for the pause given after finding its server away.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/app/seams/hub_browsing.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/hub/client/master_finder.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "restaurant-core/src/service/start/core_config.hpp"
#include "restaurant-pos/src/commands/dispatcher.hpp"
#include "restaurant-pos/src/shell/runtime.hpp"
#include "restaurant-pos/src/shell/setup.hpp"
#include "restaurant-pos/src/shell/stop_signals.hpp"

namespace tovira {
namespace {

namespace fs = std::filesystem;

struct Options {
  fs::path data;
  fs::path logs;
  std::optional<fs::path> ca_file;
  std::optional<fs::path> browser_file;
  std::chrono::seconds clock_ahead{0};
  bool on_lan = false;
  std::optional<std::chrono::milliseconds> hub_database_wait;
  std::optional<std::chrono::milliseconds> sync_offline_pause;
};

std::optional<Options> read_options(const std::vector<std::string>& arguments) {
  Options options;
  for (std::size_t i = 1; i + 1 < arguments.size(); i += 2) {
    const std::string& name = arguments[i];
    const std::string& value = arguments[i + 1];
    if (name == "--data") {
      options.data = value;
    } else if (name == "--logs") {
      options.logs = value;
    } else if (name == "--ca-file") {
      options.ca_file = value;
    } else if (name == "--hub-browser-file") {
      options.browser_file = value;
    } else if (name == "--clock-ahead") {
      options.clock_ahead = std::chrono::seconds(std::stoll(value));
    } else if (name == "--on-lan") {
      options.on_lan = value == "yes";
    } else if (name == "--hub-database-wait-ms") {
      options.hub_database_wait = std::chrono::milliseconds(std::stoll(value));
    } else if (name == "--sync-offline-pause-ms") {
      options.sync_offline_pause = std::chrono::milliseconds(std::stoll(value));
    } else {
      return std::nullopt;
    }
  }
  if (arguments.size() % 2 == 0 || options.data.empty() || options.logs.empty()) return std::nullopt;
  return options;
}

// One writer for every line, so lines from the command threads never mix.
class Lines {
 public:
  void write(std::string_view line) {
    const std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class LineEmitter final : public EventEmitter {
 public:
  explicit LineEmitter(std::shared_ptr<Lines> lines) : lines_(std::move(lines)) {}
  std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) override {
    lines_->write(fmt::format(R"({{"event":{},"payload":{}}})", pos::write_json(pos::JsonValue(event)),
                              payload_json.empty() ? "null" : payload_json));
    return {};
  }

 private:
  std::shared_ptr<Lines> lines_;
};

class LineAnswer final : public AnswerChannel {
 public:
  LineAnswer(std::shared_ptr<Lines> lines, std::string id) : lines_(std::move(lines)), id_(std::move(id)) {}
  void answer(std::string json) override { give("true", "value", json); }
  void fail(std::string json) override { give("false", "error", json); }

 private:
  void give(std::string_view ok, std::string_view key, std::string_view json) {
    if (answered_.exchange(true)) return;
    lines_->write(fmt::format(R"({{"id":{},"ok":{},"{}":{}}})", id_, ok, key, json));
  }

  std::shared_ptr<Lines> lines_;
  std::string id_;
  std::atomic<bool> answered_{false};
};

// The masters the test lists in its file, as the network would show them.
class FileHubBrowser final : public pos::HubBrowsing {
 public:
  explicit FileHubBrowser(fs::path file) : file_(std::move(file)) {}
  pos::Result<std::vector<pos::DiscoveredHubView>> browse_hubs(std::chrono::milliseconds /*duration*/) const override {
    std::vector<pos::DiscoveredHubView> found;
    std::ifstream in(file_);
    if (!in) return found;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto listed = pos::parse_json(text);
    if (!listed || !listed->is_array()) return found;
    for (const pos::JsonValue& hub : listed->items()) {
      const auto member = [&](std::string_view key) {
        const pos::JsonValue& value = hub.member_or_null(key);
        return value.is_string() ? value.as_string() : std::string();
      };
      found.push_back({.name = member("name"), .address = member("address"), .fingerprint = member("fingerprint")});
    }
    return found;
  }

 private:
  fs::path file_;
};

class AheadClock final : public pos::Clock {
 public:
  explicit AheadClock(std::chrono::seconds ahead) : ahead_(ahead) {}
  pos::Instant now() const override { return system_.now() + ahead_; }
  std::optional<pos::BootTime> boot_clock() const override { return system_.boot_clock(); }

 private:
  pos::SystemClock system_;
  std::chrono::seconds ahead_;
};

AdjustConfig headless_settings(const Options& options) {
  return [options](restaurant::AppConfig& config) {
    pos::CoreConfig& core = config.services;
    if (!options.on_lan) {
      core.hub_bind = "127.0.0.1";
      core.hub_advertise = false;
    }
    if (options.clock_ahead.count() != 0) core.clock = std::make_shared<AheadClock>(options.clock_ahead);
    if (options.hub_database_wait) core.hub_database_wait = *options.hub_database_wait;
    if (options.sync_offline_pause) core.offline_retry = {*options.sync_offline_pause, *options.sync_offline_pause};
    if (options.ca_file) {
      const pos::ApplicationProfile profile = restaurant::restaurant_profile();
      core.connector =
          std::make_shared<const pos::ErpConnector>(pos::MethodPrefixes{.default_prefix = profile.primary_method_prefix,
                                                                        .further = profile.extra_method_prefixes},
                                                    pos::TlsConfig{.ca_file = *options.ca_file});
    }
    if (options.browser_file) {
      core.branch_master_finder =
          std::make_shared<pos::MdnsMasterFinder>(std::make_shared<FileHubBrowser>(*options.browser_file));
    }
  };
}

// Runs one line's call; a line that is no call is answered as a failure.
void take_line(const CommandDispatcher& dispatcher, const std::shared_ptr<Lines>& lines, std::string_view text) {
  auto line = pos::parse_json(text);
  const pos::JsonValue* id = line && line->is_object() ? line->find("id") : nullptr;
  const std::string id_text = id != nullptr ? pos::write_json(*id) : "null";
  const pos::JsonValue* name = line && line->is_object() ? line->find("command") : nullptr;
  const auto reply = std::make_shared<LineAnswer>(lines, id_text);
  if (name == nullptr || !name->is_string()) {
    reply->fail(pos::write_json(pos::JsonValue("a line is {\"id\":..,\"command\":..,\"args\":{..}}")));
    return;
  }
  const pos::JsonValue* args = line->find("args");
  CommandCall call{name->as_string(), CallBody(args != nullptr ? *args : pos::JsonValue::object()), reply};
  if (!dispatcher.dispatch_command(call)) reply->fail(pos::write_json(pos::JsonValue(command_not_found(call.name))));
}

int run_headless(const std::vector<std::string>& arguments) {
  ::umask(077);
  const auto options = read_options(arguments);
  const auto lines = std::make_shared<Lines>();
  if (!options) {
    lines->write(
        R"({"failed":"usage: --data DIR --logs DIR [--ca-file FILE] [--hub-browser-file FILE] [--clock-ahead SECONDS] [--on-lan yes]"})");
    return 2;
  }
  std::atomic<bool> stop_asked{false};
  StopSignals signals([&stop_asked] { stop_asked.store(true); });
  const auto states = std::make_shared<ShellStates>(Mode::station);
  const auto runtime = std::make_shared<Runtime>(4);
  const CommandDispatcher dispatcher(states, runtime);
  const ShellFolders folders{.log = options->logs, .data = options->data, .resources = std::nullopt};
  auto set_up = setup(folders, *states, runtime, arguments, headless_settings(*options));
  if (!set_up) {
    lines->write(fmt::format(R"({{"failed":{}}})", pos::write_json(pos::JsonValue(set_up.error().text))));
    runtime->stop_and_wait();
    states->stop_logging();
    return set_up.error().already_running ? 1 : 101;
  }
  std::optional<StartedShell> started(std::move(*set_up));
  started->emitter->fill(std::make_shared<LineEmitter>(lines));
  lines->write(R"({"ready":true})");

  std::string pending;
  char buffer[4096];
  while (!stop_asked.load()) {
    pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
    if (::poll(&input, 1, 200) <= 0) continue;
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string text = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!text.empty()) take_line(dispatcher, lines, text);
    }
  }
  signals.stopping();
  stop_shell(started, *states, *runtime, stop_asked.load() ? "signal" : "input closed");
  return 0;
}

}  // namespace
}  // namespace tovira

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  std::fflush(stdout);
  return tovira::run_headless(arguments);
}
