/*
 * Tests a printer's settings and supplies the two built-in paper profiles. PrinterConfig::validate
 * chooses between check_queue_name and network_target by the connection, then ends with the core's
 * geometry check, and the first failure comes back as a validation error. The two helpers return
 * the trimmed text, but validate is const and drops it, so the record keeps its own spacing and a
 * caller that needs the trimmed form has to call them itself.
 */
#include "restaurant-core/src/records/printing/printer_checks.hpp"

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/escpos/builder.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"

namespace restaurant {
namespace {

RestaurantError invalid(std::string_view text) { return RestaurantError(ErrorCode::validation, text); }

constexpr std::string_view kBadQueue = "The printer's name contains characters that cannot be used";

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_';
}

pos::PrinterProfile built_in_profile(std::uint16_t paper_mm, std::uint16_t dots, std::uint16_t chars) {
  return {.paper_mm = paper_mm,
          .dots = dots,
          .chars = chars,
          .codepages = pos::default_codepage_slots(),
          .raster_band_rows = 128,
          .native_qr = true,
          .cut_feed_lines = 4};
}

}  // namespace

pos::PrinterProfile printer_profile_80mm() { return built_in_profile(80, 576, 48); }
pos::PrinterProfile printer_profile_58mm() { return built_in_profile(58, 384, 32); }

Result<std::string> check_queue_name(std::optional<std::string_view> queue) {
  const std::string_view name = queue ? pos::trim(*queue) : std::string_view{};
  if (name.empty()) return std::unexpected(invalid("Choose the installed printer"));
  if (name.front() == '-') return std::unexpected(invalid(kBadQueue));
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size();) {
    // next_code_point moves i past the character it reads, which is why the loop header has no
    // step. The limit counts characters, not bytes: 256 two-byte letters pass at 512 bytes, and a
    // 257th character fails.
    const std::optional<char32_t> code = pos::next_code_point(name, i);
    // A byte that starts no character is not a name the spooler can be given.
    if (!code || *code < 0x20 || (*code >= 0x7F && *code <= 0x9F) || ++chars > 256) {
      return std::unexpected(invalid(kBadQueue));
    }
  }
  return std::string(name);
}

Result<NetworkTarget> network_target(std::string_view host, std::uint16_t port) {
  const std::string_view trimmed = pos::trim(host);
  if (trimmed.empty() || trimmed.size() > 253) {
    return std::unexpected(invalid("Printer address contains invalid characters"));
  }
  // Only the characters are tested here, not the shape of the address. The colon is in the set so
  // that IPv6 literals get through.
  for (const char c : trimmed) {
    if (!host_char(c)) return std::unexpected(invalid("Printer address contains invalid characters"));
  }
  if (port == 0) return std::unexpected(invalid("Printer port must be between 1 and 65535"));
  return NetworkTarget{.host = std::string(trimmed), .port = port};
}

Result<void> PrinterConfig::validate() const {
  if (pos::trim(name).empty()) return std::unexpected(invalid("Every printer needs a name of its own"));
  if (connection == PrinterConnection::installed) {
    // The view borrows this record's queue for the length of the call. A missing queue is passed
    // on as none, so it gives the same error as a blank one.
    TRY(check_queue_name(queue ? std::optional<std::string_view>(*queue) : std::nullopt));
  } else {
    TRY(network_target(host, port));
  }
  return from_core(pos::validate_printer_geometry(profile));
}

}  // namespace restaurant
