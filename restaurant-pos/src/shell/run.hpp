#pragma once

// The process's entry: chooses the mode, starts the system and runs the
// window until it closes.

namespace tovira {

// Ends the process: status 0 when the window closed, 101 after "error while
// running Tovira Restaurant: {}" when the start failed.
[[noreturn]] void run(int argc, char** argv);

}  // namespace tovira
