#pragma once

// Connections that only read, beside the one writer: in WAL mode SQLite lets
// each read the last commit while a write goes on, so a read needs no turn
// of the writer's. Opened as reads first need them, up to a number, and lent
// to one job at a time; SQLite itself refuses a write on them.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"

namespace pos {

class ReadConnections {
 public:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  // What a caller asking for a connection got: one, none before its deadline,
  // or none because no further one could be opened.
  struct Lent {
    enum class Kind : std::uint8_t { lent, timed_out, unavailable };
    Kind kind = Kind::unavailable;
    std::unique_ptr<Connection> connection{};
  };

  ReadConnections(std::filesystem::path file, std::size_t most) : file_(std::move(file)), most_(most) {}

  // A free connection, a new one while fewer than the most are open, or the
  // next one given back (waiting until `deadline` when there is one).
  Lent lend(Deadline deadline);
  // Takes a lent connection back, a transaction its job left open rolled
  // back so that it holds no old snapshot.
  void give_back(std::unique_ptr<Connection> connection) noexcept;

 private:
  std::unique_ptr<Connection> open_one() const;

  const std::filesystem::path file_;
  const std::size_t most_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> free_;
  std::size_t opened_ = 0;
  // Once one could not be opened, none is tried again.
  bool failed_ = false;
};

}  // namespace pos
