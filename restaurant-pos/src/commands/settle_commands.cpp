#include "restaurant-pos/src/commands/settle_commands.hpp"

#include "restaurant-core/src/storage.hpp"

namespace tovira::commands {

Answer settle_answer(const restaurant::SettleResult& result) {
  auto written = restaurant::settle_result_json(result);
  if (!written) return std::unexpected(restaurant::serialization_error(written.error().text()));
  return record_answer(*written);
}

}  // namespace tovira::commands
