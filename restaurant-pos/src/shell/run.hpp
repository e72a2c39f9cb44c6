#pragma once

// The process's entry: chooses the mode, starts the system and runs the
// window until it closes or a signal stops it.

namespace tovira {

// Ends the process: status 0 once stopped (the window closed, SIGTERM or
// SIGINT), 1 when another till holds the data folder, 101 after "error while
// running Tovira Restaurant: {}" when the start failed.
[[noreturn]] void run(int argc, char** argv);

}  // namespace tovira
