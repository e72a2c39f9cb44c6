// Run by the build: captures what the till's migrations leave on a new
// database, checks that it makes that database, and writes it as the C++
// source given as the one argument: whole, through a file renamed into place.
// The file is left alone when it already holds the same source.

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <spdlog/spdlog.h>

#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/schema_capture.hpp"
#include "restaurant-core/src/migrations.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: capture_till_schema OUTPUT.cpp\n";
    return 2;
  }
  spdlog::set_level(spdlog::level::off);
  // The lists the till opens with, in its order.
  const std::array modules{pos::hub_push_module(), pos::branch_module(), restaurant::restaurant_module()};
  const pos::Instant first{std::chrono::milliseconds(1'000'000'000'000)};
  const auto captured =
      pos::capture_schema({pos::core_migrations(), modules}, first, first + std::chrono::milliseconds(86'400'001));
  if (!captured) {
    std::cerr << "capture_till_schema: " << captured.error().message << '\n';
    return 1;
  }
  const std::string source =
      pos::capture_source(captured->view(), "restaurant-core/src/till_schema.hpp", "restaurant", "till_schema_capture");
  std::ifstream existing(argv[1], std::ios::binary);
  const std::string before{std::istreambuf_iterator<char>(existing), std::istreambuf_iterator<char>()};
  if (before == source) return 0;
  existing.close();
  const std::filesystem::path target = argv[1];
  std::filesystem::path partial = target;
  partial += ".tmp";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << source;
    out.close();
    if (!out) {
      std::cerr << "capture_till_schema: cannot write " << partial << '\n';
      std::remove(partial.c_str());
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::rename(partial, target, error);
  if (error) {
    std::cerr << "capture_till_schema: " << error.message() << '\n';
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
