#pragma once

// The start-up: puts the system together once, on the main thread, before
// the window opens. Logging first, then the core with the restaurant layer's
// registrations and the restaurant service, registered for the commands.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "pos-core/src/app.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-pos/src/logging/logging.hpp"
#include "restaurant-pos/src/shell/event_emitter.hpp"
#include "restaurant-pos/src/shell/folders.hpp"
#include "restaurant-pos/src/shell/print_fonts.hpp"
#include "restaurant-pos/src/shell/runtime.hpp"
#include "restaurant-pos/src/shell/shell_states.hpp"

namespace tovira {

// What the start-up built; it lives until the process ends.
struct StartedShell {
  std::shared_ptr<pos::PosApp> app;
  std::shared_ptr<restaurant::RestaurantService> service;
  // Parsed for printing text as images; none when none loaded.
  std::shared_ptr<const pos::PrintFonts> print_fonts;
  // The event sink's way to the pages; the window fills it once open.
  std::shared_ptr<EmitterSlot> emitter;
};

// Every step the till cannot start without stops it with its text; optional
// ones are logged and skipped. The log writer is registered in `states` first,
// so it outlives a failed start, and the service last.
// `arguments` are the process's, for restarting it after an update.
std::expected<StartedShell, std::string> setup(const ShellFolders& folders, ShellStates& states,
                                               const std::shared_ptr<Runtime>& runtime,
                                               const std::vector<std::string>& arguments);

}  // namespace tovira
