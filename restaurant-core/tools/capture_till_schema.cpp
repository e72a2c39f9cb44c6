// Run by the build: captures what the till's migrations leave on a new
// database and writes it as the C++ source given as the one argument. The
// file is left alone when it already holds the same source.

#include <array>
#include <chrono>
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
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << source;
  return out.good() ? 0 : 1;
}
