#pragma once

// The start-up: puts the system together once, on the main thread, before
// the window opens. Logging first, then the core with the restaurant layer's
// registrations and the restaurant service, registered for the commands.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/start/core_config.hpp"
#include "restaurant-pos/src/logging/logging.hpp"
#include "restaurant-pos/src/shell/event_emitter.hpp"
#include "restaurant-pos/src/shell/folders.hpp"
#include "restaurant-pos/src/shell/instance_lock.hpp"
#include "restaurant-pos/src/shell/print_fonts.hpp"
#include "restaurant-pos/src/shell/runtime.hpp"
#include "restaurant-pos/src/shell/shell_states.hpp"
#include "restaurant-pos/src/shell/tasks.hpp"

namespace tovira {

// What the start-up built; it lives until the process ends.
struct StartedShell {
  std::shared_ptr<pos::PosApp> app;
  std::shared_ptr<restaurant::RestaurantService> service;
  // Parsed for printing text as images; none when none loaded.
  std::shared_ptr<const pos::PrintFonts> print_fonts;
  // The event sink's way to the pages; the window fills it once open.
  std::shared_ptr<EmitterSlot> emitter;
  // The web view's folder, below the data folder.
  std::filesystem::path web_folder;
  // The shell's threads; stopped before the core closes.
  std::unique_ptr<ShellTasks> tasks;
  // This process's hold on the data folder.
  std::unique_ptr<InstanceLock> lock;
};

struct StartFailure {
  std::string text;
  // Another process holds the data folder: the start ends with status 1 and
  // `text` alone, not as a failed run.
  bool already_running = false;
};

// Changes the core's settings just before the core opens: a start-up without
// the window puts its own clock, trusted certificate, hub address and master
// finder there.
using AdjustConfig = std::function<void(restaurant::AppConfig&)>;

// Every step the till cannot start without stops it with its text; optional
// ones are logged and skipped. The data folder is locked before the database
// opens. The log writer is registered in `states` first,
// so it outlives a failed start, and the service last.
// `arguments` are the process's, for restarting it after an update.
std::expected<StartedShell, StartFailure> setup(const ShellFolders& folders, ShellStates& states,
                                                const std::shared_ptr<Runtime>& runtime,
                                                const std::vector<std::string>& arguments,
                                                const AdjustConfig& adjust = {});

// Stops what the start-up began, in the order that lets each part finish:
// the shell's threads, the branch master's service with its goodbye on the
// LAN, the command tasks under way, then the sync; then
// the core closes (the database with it, its WAL checkpointed) as the last
// holders let go. The "stopped" record is the log's last; the writer ends
// after it, so no thread is left to log when the process ends.
void stop_shell(std::optional<StartedShell>& started, ShellStates& states, Runtime& runtime, std::string_view reason);

}  // namespace tovira
