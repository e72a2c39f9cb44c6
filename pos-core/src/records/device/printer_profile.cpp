/*
 * Names code pages by using the enumerator as an index, so kCodepageNames must follow the enum's
 * order.
 */
#include "pos-core/src/records/device/printer_profile.hpp"

#include <cstddef>

namespace pos {

std::string_view codepage_name(Codepage page) { return kCodepageNames[static_cast<std::size_t>(page)]; }

std::vector<CodepageSlot> default_codepage_slots() {
  return {{Codepage::cp437, 0}, {Codepage::cp858, 19}, {Codepage::cp1252, 16}, {Codepage::cp866, 17}};
}

}  // namespace pos
