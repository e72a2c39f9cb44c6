#pragma once

// What a printer can print: its paper and line geometry, the code pages it
// switches to with ESC t, and the slot list a profile gets when none is set.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pos {

enum class Codepage : std::uint8_t { cp437, cp850, cp858, cp866, cp1252 };

inline constexpr std::array<std::string_view, 5> kCodepageNames = {"cp437", "cp850", "cp858", "cp866", "cp1252"};

std::string_view codepage_name(Codepage page);

// A code page the printer switches to with ESC t `number`.
struct CodepageSlot {
  Codepage page = Codepage::cp437;
  std::uint8_t number = 0;

  bool operator==(const CodepageSlot&) const = default;
};

// The slots a profile gets when none are configured: cp437 as 0, cp858 as 19,
// cp1252 as 16, cp866 as 17; cp850 has none.
std::vector<CodepageSlot> default_codepage_slots();

struct PrinterProfile {
  std::uint16_t paper_mm = 0;
  std::uint16_t dots = 0;
  std::uint16_t chars = 0;
  std::vector<CodepageSlot> codepages{};  // in the order they are tried
  std::uint16_t raster_band_rows = 0;
  bool native_qr = false;
  std::uint8_t cut_feed_lines = 0;

  bool operator==(const PrinterProfile&) const = default;
};

}  // namespace pos
