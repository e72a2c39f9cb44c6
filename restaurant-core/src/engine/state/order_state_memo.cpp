#include "restaurant-core/src/engine/state/order_state_memo.hpp"

#include <cstddef>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace restaurant {
namespace {

// More than the open orders of a busy outlet, one text each; the least
// recently used goes first.
constexpr std::size_t kKeptOrders = 512;

// A state is shared with the callers copying it at the time, and changed
// (moved from) only once nobody else holds it.
struct KeptState {
  std::string order;  // the local id
  std::string text;
  std::shared_ptr<OrderState> state;
};

// One for the process, as the parse it stands in for: what it answers is a
// function of the text alone. Most recently used first; found by the order
// the text opens with. An order has one text kept, the newest: its earlier
// texts are no longer what its row holds, once the newer one is saved.
struct Memo {
  std::mutex mutex;
  std::list<KeptState> kept;
  std::unordered_map<std::string_view, std::list<KeptState>::iterator> by_order;
};

// Never destroyed: a thread still reading orders while the process exits
// finds it in place.
Memo& memo() {
  static Memo* const memo = new Memo();
  return *memo;
}

// The local id a state's text opens with, as OrderState::to_json writes it:
// its first member, with nothing to escape. Empty for any other text, which
// is then never found; finding a text by its order rather than by a hash of
// the whole text spares reading several kilobytes twice per order write.
std::string_view opening_order(std::string_view text) {
  constexpr std::string_view opening = R"({"local_id":")";
  if (!text.starts_with(opening)) return {};
  text.remove_prefix(opening.size());
  const std::size_t end = text.find_first_of("\\\"");
  if (end == std::string_view::npos || text[end] != '"') return {};
  return text.substr(0, end);
}

// The entry kept for exactly `text`; under the memo's lock.
std::list<KeptState>::iterator find_kept(Memo& m, std::string_view text) {
  const std::string_view order = opening_order(text);
  if (order.empty()) return m.kept.end();
  const auto found = m.by_order.find(order);
  if (found == m.by_order.end() || found->second->text != text) return m.kept.end();
  return found->second;
}

// Lets the entry go; under the memo's lock.
void drop(Memo& m, std::list<KeptState>::iterator entry) {
  m.by_order.erase(entry->order);
  m.kept.erase(entry);
}

}  // namespace

std::optional<OrderState> recall_order_state(std::string_view text) {
  Memo& m = memo();
  std::shared_ptr<const OrderState> state;
  {
    const std::lock_guard lock(m.mutex);
    const auto found = find_kept(m, text);
    if (found == m.kept.end()) return std::nullopt;
    m.kept.splice(m.kept.begin(), m.kept, found);
    state = found->state;
  }
  return *state;
}

std::optional<OrderState> take_order_state(std::string_view text) {
  Memo& m = memo();
  std::shared_ptr<OrderState> state;
  {
    const std::lock_guard lock(m.mutex);
    const auto found = find_kept(m, text);
    if (found == m.kept.end()) return std::nullopt;
    state = std::move(found->state);
    drop(m, found);
  }
  // Out of the memo, nobody can come by it again: one still copying it holds
  // a share of its own.
  if (state.use_count() == 1) return std::move(*state);
  return *state;
}

void keep_order_state(std::string text, OrderState state) {
  std::string order = state.local_id;
  KeptState entry{std::move(order), std::move(text), std::make_shared<OrderState>(std::move(state))};
  Memo& m = memo();
  const std::lock_guard lock(m.mutex);
  if (const auto found = m.by_order.find(entry.order); found != m.by_order.end()) drop(m, found->second);
  if (m.kept.size() >= kKeptOrders) drop(m, std::prev(m.kept.end()));
  m.kept.push_front(std::move(entry));
  try {
    m.by_order.emplace(m.kept.front().order, m.kept.begin());
  } catch (...) {
    m.kept.pop_front();
    throw;
  }
}

}  // namespace restaurant
