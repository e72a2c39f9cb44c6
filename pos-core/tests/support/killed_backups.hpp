#pragma once

// Backups that die half-way: a child process copying a database over and
// over until it is SIGKILLed, and checks of what such deaths leave behind.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "pos-core/src/db/backup.hpp"

namespace pos::testing {

// A WAL database of `rows` 2 KB rows, big enough that a copy takes many steps.
inline void make_sizeable_database(const std::filesystem::path& path, int rows) {
  auto db = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  db.execute_batch("PRAGMA journal_mode = WAL; CREATE TABLE blobs (id INTEGER PRIMARY KEY, data BLOB NOT NULL);");
  db.execute_batch(
      fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                  "INSERT INTO blobs (id, data) SELECT i, randomblob(2000) FROM n",
                  rows));
}

// Names in `folder` that only exist while a copy is being written: the
// ".partial" file and what SQLite keeps beside it.
inline std::vector<std::string> partial_files(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.find(".partial") != std::string::npos) names.push_back(name);
  }
  return names;
}

// Every finished backup copy in `folder`.
inline std::vector<std::filesystem::path> finished_backups(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("tovira-pos-") && name.ends_with(".db")) paths.push_back(entry.path());
  }
  return paths;
}

// Each finished copy is a sound database holding all `rows` of the source.
inline void expect_intact_backups(const std::filesystem::path& folder, std::int64_t rows) {
  for (const auto& path : finished_backups(folder)) {
    SCOPED_TRACE(path.filename().string());
    auto copy = Connection::open(path, SQLITE_OPEN_READONLY);
    EXPECT_EQ(copy.query_row<std::string>("PRAGMA integrity_check"), std::make_tuple(std::string("ok")));
    EXPECT_EQ(copy.query_row<std::int64_t>("SELECT COUNT(*) FROM blobs"), std::make_tuple(rows));
  }
}

// Forks a child that backs `source` up into `folder` in a loop, waits until
// it is writing a copy, lets it run for `delay` and SIGKILLs it. True when
// the child died by the kill rather than by a failed backup.
inline bool kill_backup_loop(const std::filesystem::path& source, const std::filesystem::path& folder,
                             std::chrono::microseconds delay) {
  const pid_t child = ::fork();
  if (child == 0) {
    spdlog::set_level(spdlog::level::off);
    auto live = Connection::open(source, SQLITE_OPEN_READWRITE);
    for (;;) {
      if (!backup_database(live, folder, std::chrono::system_clock::now())) ::_exit(1);
    }
  }
  if (child < 0) return false;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (partial_files(folder).empty() && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(child, &status, WNOHANG) == child) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

struct KillTally {
  std::size_t partials = 0;  // ".partial" files the kills left
  std::size_t journals = 0;  // ".partial-journal" files the kills left
};

// Kills a backup loop of `source` into `folder` `rounds` times, each at a
// random moment within about two copies, and runs `next` after each death.
// The tally says whether the kills did land inside copies.
inline KillTally kill_backups_at_random(const std::filesystem::path& source, const std::filesystem::path& folder,
                                        int rounds, const std::function<void()>& next) {
  using namespace std::chrono;
  KillTally tally;
  const auto started = steady_clock::now();
  {
    auto live = Connection::open(source, SQLITE_OPEN_READWRITE);
    if (!backup_database(live, folder, system_clock::now())) {
      ADD_FAILURE() << "the timing copy failed";
      return tally;
    }
  }
  const auto one_copy = duration_cast<microseconds>(steady_clock::now() - started).count();
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(fmt::format("seed {}, one copy {} us", seed, one_copy));
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> moment(0, std::max<std::int64_t>(2 * one_copy, 1000));
  for (int round = 0; round < rounds; ++round) {
    const microseconds delay(moment(random));
    SCOPED_TRACE(fmt::format("killed {} us into a copy", delay.count()));
    if (!kill_backup_loop(source, folder, delay)) {
      ADD_FAILURE() << "the backup loop died by itself";
      return tally;
    }
    for (const auto& name : partial_files(folder)) {
      if (name.ends_with(".partial")) ++tally.partials;
      if (name.ends_with(".partial-journal")) ++tally.journals;
    }
    next();
  }
  return tally;
}

}  // namespace pos::testing
