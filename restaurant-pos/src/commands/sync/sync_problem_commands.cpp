/*
 * Answers the command with one JSON entry for each sync problem the service lists, where "charge"
 * is null if the problem has none.
 */
#include <string>
#include <utility>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/records/sync/sync_problem_view.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

namespace {

// The screen reads "charge" on every entry: null beside "createdAt" when the
// entry has no charge problem.
pos::JsonValue sync_problem_answer_entry(const restaurant::SyncProblemView& view) {
  pos::JsonValue entry = restaurant::sync_problem_view_json(view);
  if (view.charge) return entry;
  // The object is rebuilt so that the null lands directly behind "createdAt": members createdAt, x
  // become createdAt, charge, x. An entry without "createdAt" gets no "charge".
  pos::JsonValue out = pos::JsonValue::object();
  for (auto& [key, value] : entry.members()) {
    out.set(key, std::move(value));
    if (key == "createdAt") out.set("charge", pos::JsonValue(nullptr));
  }
  return out;
}

}  // namespace

Answer sync_problems(const CommandInput& input) {
  TRY_ASSIGN(const std::vector<restaurant::SyncProblemView> problems, input.service().sync_problems());
  return record_answer(pos::list_json(problems, sync_problem_answer_entry));
}

}  // namespace tovira::commands
