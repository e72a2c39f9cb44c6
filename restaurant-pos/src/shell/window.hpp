#pragma once

// The one application window: a web view showing the embedded pages on the
// "tovira://app/" scheme, whose pages call commands through a script bridge
// and hear the shell's events. Everything but emit runs on the GTK main
// thread.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "restaurant-pos/src/commands/command_call.hpp"
#include "restaurant-pos/src/shell/event_emitter.hpp"
#include "restaurant-pos/src/shell/pages.hpp"

namespace tovira {

struct WindowSettings {
  std::string page;   // an embedded page: "index.html", "kds/index.html"
  std::string title;  // "Tovira Restaurant", "Tovira Kitchen Display"
  int width = 1366;
  int height = 820;
  int min_width = 1000;
  int min_height = 640;
  // Where the web view keeps its data ("data") and cache ("cache"), made
  // private; empty keeps nothing on disk.
  std::filesystem::path web_folder{};
};

// Takes a page's call; false when no command has its name.
using CallHandler = std::function<bool(CommandCall&)>;

// GTK started on this thread; the display's error otherwise.
std::expected<void, std::string> start_gtk();

class AppWindow;

// Opens the window (after start_gtk) showing `settings.page` from `pages`.
// Closing it quits the main loop.
std::expected<std::shared_ptr<AppWindow>, std::string> open_window(const WindowSettings& settings,
                                                                   std::span<const EmbeddedFile> pages,
                                                                   CallHandler handler);

// The window as the event sink's emitter.
std::shared_ptr<EventEmitter> window_emitter(const std::shared_ptr<AppWindow>& window);

// Runs the GTK main loop until the window closes or quit_main_loop is called.
void run_main_loop();

// Ends the main loop at its next turn (or at once when it starts later); callable
// from any thread.
void quit_main_loop();

}  // namespace tovira
