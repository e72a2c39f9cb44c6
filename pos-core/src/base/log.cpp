#include "pos-core/src/base/log.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

namespace pos {

namespace {

spdlog::level::level_enum spdlog_level(LogLevel level) {
  switch (level) {
    case LogLevel::trace: return spdlog::level::trace;
    case LogLevel::debug: return spdlog::level::debug;
    case LogLevel::info: return spdlog::level::info;
    case LogLevel::warn: return spdlog::level::warn;
    case LogLevel::error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

bool needs_quotes(std::string_view value) {
  return value.empty() || value.find_first_of(" \"=\t\r\n") != std::string_view::npos;
}

void append_value(std::string& out, std::string_view value) {
  if (!needs_quotes(value)) {
    out += value;
    return;
  }
  out += '"';
  for (const char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

void log_event(LogLevel level, std::string_view event, std::initializer_list<LogField> fields,
               std::source_location where) {
  const auto spd_level = spdlog_level(level);
  auto logger = spdlog::default_logger();
  if (!logger->should_log(spd_level)) return;
  std::string line(event);
  for (const auto& field : fields) {
    line += ' ';
    line += field.name;
    line += '=';
    append_value(line, field.value);
  }
  logger->log(spdlog::source_loc{where.file_name(), static_cast<int>(where.line()), where.function_name()}, spd_level,
              "{}", line);
}

std::string log_target(std::string_view source_file) {
  struct Package {
    std::string_view sources;
    std::string_view crate;
    std::string_view root_folder;  // a folder of src/ that counts as the crate root
  };
  static constexpr Package kPackages[] = {
      {"pos-core/src/", "pos_core", ""},
      {"restaurant-core/src/", "restaurant_core", ""},
      {"restaurant-pos/src/", "tovira_restaurant_lib", "lib"},
  };
  for (const auto& package : kPackages) {
    std::size_t at = source_file.rfind(package.sources);
    if (at == std::string_view::npos || (at != 0 && source_file[at - 1] != '/')) continue;
    std::string_view rest = source_file.substr(at + package.sources.size());
    const std::size_t last_slash = rest.rfind('/');
    std::string_view folders = last_slash == std::string_view::npos ? std::string_view{} : rest.substr(0, last_slash);
    if (!package.root_folder.empty() && folders.substr(0, folders.find('/')) == package.root_folder) {
      folders.remove_prefix(std::min(folders.size(), package.root_folder.size() + 1));
    }
    std::string target(package.crate);
    while (!folders.empty()) {
      const std::size_t slash = folders.find('/');
      target += "::";
      target += folders.substr(0, slash);
      folders.remove_prefix(slash == std::string_view::npos ? folders.size() : slash + 1);
    }
    return target;
  }
  std::string_view name = source_file.substr(source_file.rfind('/') + 1);
  return std::string(name.substr(0, name.find('.')));
}

}  // namespace pos
