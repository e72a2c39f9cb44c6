#pragma once

// A print layout as text, one line per block, so that a test reads a slip as
// it prints: "# heading", "left = right", "* item | detail | amount | notes",
// "~ centred", "---", "QR data"; a second-language text after " / ", flags in
// brackets.

#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/escpos/layout.hpp"

namespace pos::testing {

inline std::string layout_block_line(const LayoutBlock& block) {
  const auto second = [](const std::optional<std::string>& text) { return text ? " / " + *text : std::string(); };
  return std::visit(
      [&](const auto& b) -> std::string {
        using Block = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<Block, LayoutHeading>) {
          return fmt::format("# {}{}{}{}", b.text, second(b.second_text), b.large ? " [large]" : "",
                             b.bold ? " [bold]" : "");
        } else if constexpr (std::is_same_v<Block, LayoutRow>) {
          return fmt::format("{}{} = {}{}", b.left, second(b.second_left), b.right, b.bold ? " [bold]" : "");
        } else if constexpr (std::is_same_v<Block, LayoutItem>) {
          return fmt::format("* {}{} | {} | {}{}{}", b.name, second(b.second_name), b.detail, b.amount,
                             b.notes.empty() ? "" : fmt::format(" | {}", fmt::join(b.notes, "; ")),
                             b.sub_item ? " [sub]" : "");
        } else if constexpr (std::is_same_v<Block, LayoutCentered>) {
          return fmt::format("~ {}{}", b.text, second(b.second_text));
        } else if constexpr (std::is_same_v<Block, LayoutRule>) {
          return "---";
        } else {
          return "QR " + b.data;
        }
      },
      block);
}

inline std::vector<std::string> layout_lines(const PrintLayout& layout) {
  std::vector<std::string> out;
  for (const LayoutBlock& block : layout.blocks) out.push_back(layout_block_line(block));
  return out;
}

}  // namespace pos::testing
