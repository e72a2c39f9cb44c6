/*
 * Tests whether a written time falls within the ten minutes before now.
 */
#include "pos-core/src/session/approval_age.hpp"

#include <chrono>
#include <string>

#include "pos-core/src/base/rfc3339.hpp"

namespace pos {

bool compare_parsed_value(std::string_view text, Instant now) {
  std::string written(text);
  if (written.size() > 10 && written[10] == ' ') written[10] = 'T';
  const auto parsed = parse_rfc3339(written);
  if (!parsed) return false;
  const auto age = now - parsed->instant;
  if (age < Instant::duration::zero()) return false;
  // Flooring drops fractions: an age of 599.9 seconds passes, 600 does not.
  return std::chrono::floor<std::chrono::seconds>(age) < std::chrono::seconds(600);
}

}  // namespace pos
