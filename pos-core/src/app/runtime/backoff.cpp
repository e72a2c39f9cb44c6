/*
 * Works out the wait before a retry: retry_delay looks up the base, RandomBackoff draws a random
 * share of it, and utc_after adds a delay to a time without overflowing.
 */
#include "pos-core/src/app/runtime/backoff.hpp"

#include <array>
#include <cstddef>
#include <limits>
#include <span>

#include "pos-core/src/base/os_random.hpp"

namespace pos {

namespace {

constexpr std::array<std::int64_t, 5> kBaseDelaySecs = {2, 5, 15, 45, 120};
constexpr std::int64_t kLongDelaySecs = 900;

std::uint64_t random_word() {
  std::uint64_t word = 0;
  fill_os_random(std::as_writable_bytes(std::span(&word, 1)));
  return word;
}

}  // namespace

std::chrono::milliseconds retry_delay(std::int64_t attempt) {
  // Attempt 3 gives index 2, so 15 s; attempt 6 gives index 5, past the table, so 900 s.
  const std::int64_t index = attempt < 1 ? 0 : attempt - 1;
  const std::int64_t secs =
      index < static_cast<std::int64_t>(kBaseDelaySecs.size()) ? kBaseDelaySecs[index] : kLongDelaySecs;
  return std::chrono::seconds(secs);
}

std::chrono::milliseconds RandomBackoff::adjust(std::chrono::milliseconds base) const {
  if (base.count() <= 0) return std::chrono::milliseconds(0);
  // The + 1 lets the base itself be drawn: 2000 ms gives a remainder from 0 to 2000.
  const auto span = static_cast<std::uint64_t>(base.count()) + 1;
  // The modulo's bias is below one part in 2^40 for any delay used here.
  return std::chrono::milliseconds(static_cast<std::int64_t>(random_word() % span));
}

Instant utc_after(Instant time, std::chrono::milliseconds delay) {
  using Duration = Instant::duration;
  constexpr auto kMaxMillis = std::chrono::duration_cast<std::chrono::milliseconds>(Duration::max()).count();
  constexpr auto kMinMillis = std::chrono::duration_cast<std::chrono::milliseconds>(Duration::min()).count();
  // Checked in milliseconds first, since converting an oversized delay to the clock's unit could
  // overflow.
  if (delay.count() > kMaxMillis || delay.count() < kMinMillis) return time;
  const auto step = std::chrono::duration_cast<Duration>(delay);
  const auto since = time.time_since_epoch().count();
  const auto add = step.count();
  // The step is taken off the limit instead, because since + add could itself overflow.
  if ((add > 0 && since > std::numeric_limits<Duration::rep>::max() - add) ||
      (add < 0 && since < std::numeric_limits<Duration::rep>::min() - add)) {
    return time;
  }
  return time + step;
}

}  // namespace pos
