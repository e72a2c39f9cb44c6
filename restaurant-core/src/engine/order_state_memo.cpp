#include "restaurant-core/src/engine/order_state_memo.hpp"

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace restaurant {
namespace {

// About the open orders of a busy outlet with a text or two each; the least
// recently used goes first.
constexpr std::size_t kKeptTexts = 256;

struct KeptState {
  std::size_t key;
  std::string text;
  std::shared_ptr<const OrderState> state;
};

// One for the process, as the parse it stands in for: what it answers is a
// function of the text alone. Most recently used first; found by the text's
// hash, and a text whose hash another text holds replaces it.
std::mutex memo_mutex;
std::list<KeptState> kept;
std::unordered_map<std::size_t, std::list<KeptState>::iterator> by_key;

}  // namespace

std::optional<OrderState> recall_order_state(std::string_view text) {
  const std::size_t key = std::hash<std::string_view>{}(text);
  std::shared_ptr<const OrderState> state;
  {
    const std::lock_guard lock(memo_mutex);
    const auto found = by_key.find(key);
    if (found == by_key.end() || found->second->text != text) return std::nullopt;
    kept.splice(kept.begin(), kept, found->second);
    state = found->second->state;
  }
  return *state;
}

void keep_order_state(std::string_view text, const OrderState& state) {
  const std::size_t key = std::hash<std::string_view>{}(text);
  KeptState entry{key, std::string(text), std::make_shared<const OrderState>(state)};
  const std::lock_guard lock(memo_mutex);
  if (const auto found = by_key.find(key); found != by_key.end()) {
    kept.erase(found->second);
    by_key.erase(found);
  } else if (kept.size() >= kKeptTexts) {
    by_key.erase(kept.back().key);
    kept.pop_back();
  }
  kept.push_front(std::move(entry));
  try {
    by_key.emplace(key, kept.begin());
  } catch (...) {
    kept.pop_front();
    throw;
  }
}

}  // namespace restaurant
