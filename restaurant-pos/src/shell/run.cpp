/*
 * Runs the application from start to exit status: choose the mode, set up the shell, open the
 * window, run the main loop, then take things down. A till already running ends with status 1,
 * other start-up failures and exceptions with 101 through fail_run, and a normal stop with 0.
 * Shared states and runtime are created before setup, since both the command dispatcher and the
 * shutdown use them.
 */
#include "restaurant-pos/src/shell/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/base/log.hpp"
#include "restaurant-pos/src/commands/dispatcher.hpp"
#include "restaurant-pos/src/shell/pages.hpp"
#include "restaurant-pos/src/shell/runtime.hpp"
#include "restaurant-pos/src/shell/setup.hpp"
#include "restaurant-pos/src/shell/stop_signals.hpp"
#include "restaurant-pos/src/shell/window.hpp"

namespace tovira {

namespace {

[[noreturn]] void fail_run(std::string_view error) {
  const std::string text = fmt::format("error while running Tovira Restaurant: {}", error);
  log_panic(text);
  std::fprintf(stderr, "%s\n", text.c_str());
  // Ends at once, without destructors or exit handlers, so the text is logged and printed
  // beforehand.
  std::_Exit(101);
}

WindowSettings main_window(Mode mode, const std::filesystem::path& web_folder) {
  if (mode == Mode::kds) {
    return {.page = "kds/index.html", .title = "Tovira Kitchen Display", .web_folder = web_folder};
  }
  return {.page = "index.html", .title = "Tovira Restaurant", .web_folder = web_folder};
}

// The exit status once the till has stopped; every thread it started has
// ended by then.
int run_until_stopped(int argc, char** argv) {
  // Whatever this process writes, the web view's own folders and files too, is
  // for this user alone.
  ::umask(077);
  const std::vector<std::string> arguments(argv, argv + argc);
  const char* mode_variable = std::getenv("TOVIRA_MODE");
  const Mode mode =
      choose_mode(arguments, mode_variable == nullptr ? std::nullopt : std::optional<std::string_view>(mode_variable));

  // First, so that a signal during the start-up already asks for a stop.
  StopSignals signals(quit_main_loop);
  const auto states = std::make_shared<ShellStates>(mode);
  const auto runtime = std::make_shared<Runtime>();
  const CommandDispatcher dispatcher(states, runtime);

  auto set_up = setup(shell_folders(), *states, runtime, arguments);
  // An expected refusal, so it skips the panic log; the runtime and logging are still stopped in
  // order before returning.
  if (!set_up && set_up.error().already_running) {
    std::fprintf(stderr, "%s\n", set_up.error().text.c_str());
    runtime->stop_and_wait();
    states->stop_logging();
    return 1;
  }
  if (!set_up) fail_run(set_up.error().text);
  std::optional<StartedShell> started(std::move(*set_up));

  if (auto gtk = start_gtk(); !gtk) fail_run(gtk.error());
  // The handler refers to the dispatcher, which is declared earlier and so outlives the window.
  auto window = open_window(main_window(mode, started->web_folder), embedded_pages(),
                            [&dispatcher](CommandCall& call) { return dispatcher.dispatch_command(call); });
  if (!window) fail_run(window.error());
  // Until this call the slot is empty and events raised during setup reach no page.
  started->emitter->fill(window_emitter(*window));

  run_main_loop();
  signals.stopping();
  // No signal reason means the main loop ended by itself, taken as the window being closed.
  const std::string reason = signals.reason().value_or("the window was closed");
  // The window goes before the shell stops, so pages cannot send commands into a shell that is
  // shutting down.
  window->reset();
  stop_shell(started, *states, *runtime, reason);
  return 0;
}

}  // namespace

void run(int argc, char** argv) {
  try {
    // std::exit does not unwind the stack; calling it out here lets the locals of
    // run_until_stopped be destroyed first.
    std::exit(run_until_stopped(argc, argv));
  } catch (const std::exception& error) {
    fail_run(error.what());
  }
}

}  // namespace tovira
