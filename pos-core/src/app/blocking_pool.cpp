/*
 * Picks the default pool size: twice the cores, within 8 to 32, so 6 cores give 12.
 */
#include "pos-core/src/app/blocking_pool.hpp"

#include <algorithm>
#include <thread>

namespace pos {

std::size_t BlockingPool::default_size() {
  // An undeterminable core count is reported as 0 and taken as 1.
  const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(2 * cores, 8, 32);
}

}  // namespace pos
