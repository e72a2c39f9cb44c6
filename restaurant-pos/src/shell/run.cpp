#include "restaurant-pos/src/shell/run.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "restaurant-pos/src/commands/dispatcher.hpp"
#include "restaurant-pos/src/shell/pages.hpp"
#include "restaurant-pos/src/shell/runtime.hpp"
#include "restaurant-pos/src/shell/setup.hpp"
#include "restaurant-pos/src/shell/window.hpp"

namespace tovira {

namespace {

[[noreturn]] void fail_run(std::string_view error) {
  const std::string text = fmt::format("error while running Tovira Restaurant: {}", error);
  log_panic(text);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::_Exit(101);
}

WindowSettings main_window(Mode mode) {
  if (mode == Mode::kds) return {.page = "kds/index.html", .title = "Tovira Kitchen Display"};
  return {.page = "index.html", .title = "Tovira Restaurant"};
}

[[noreturn]] void run_until_closed(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  const char* mode_variable = std::getenv("TOVIRA_MODE");
  const Mode mode =
      choose_mode(arguments, mode_variable == nullptr ? std::nullopt : std::optional<std::string_view>(mode_variable));

  const auto states = std::make_shared<ShellStates>(mode);
  const auto runtime = std::make_shared<Runtime>(std::max(4U, std::thread::hardware_concurrency()));
  const CommandDispatcher dispatcher(states, runtime);

  auto started = setup(shell_folders(), *states, runtime, arguments);
  if (!started) fail_run(started.error());

  if (auto gtk = start_gtk(); !gtk) fail_run(gtk.error());
  auto window = open_window(main_window(mode), embedded_pages(),
                            [&dispatcher](CommandCall& call) { return dispatcher.dispatch_command(call); });
  if (!window) fail_run(window.error());
  started->emitter->fill(window_emitter(*window));

  run_main_loop();
  // Closing the window ends the process; the tasks end with it.
  std::_Exit(0);
}

}  // namespace

void run(int argc, char** argv) {
  try {
    run_until_closed(argc, argv);
  } catch (const std::exception& error) {
    fail_run(error.what());
  }
}

}  // namespace tovira
