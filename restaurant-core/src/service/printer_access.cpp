/*
 * Answers printer questions for the interface: which printers are installed, and how one printer's
 * paper stands. Both calls need an acting user before they reach the printers, and the paper
 * status can then be turned into a JSON object.
 */
#include "restaurant-core/src/service/printer_access.hpp"

#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

namespace {

// An unknown state gives no problem text, just like a good one, so the paper field is what tells
// them apart.
std::optional<std::string> paper_problem(pos::PaperState paper) {
  switch (paper) {
    case pos::PaperState::out: return "Out of paper";
    case pos::PaperState::near_end: return "Paper is running out";
    case pos::PaperState::ok:
    case pos::PaperState::unknown: break;
  }
  return std::nullopt;
}

}  // namespace

pos::JsonValue paper_status_view_value(const PaperStatusView& view) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("printer", pos::JsonValue(view.printer));
  out.set("reachable", pos::JsonValue(view.reachable));
  out.set("paper", pos::JsonValue(std::string(pos::paper_state_name(view.paper))));
  out.set("problem", pos::json_or_null(view.problem));
  return out;
}

Result<std::vector<std::string>> installed_printers(const RestaurantService& service) {
  TRY(service.acting_user());
  auto names = service.printers().installed_printers();
  if (!names) return std::unexpected(RestaurantError(names.error().error));
  return std::move(*names);
}

Result<PaperStatusView> printer_paper_status(const RestaurantService& service, const PrinterConfig& printer) {
  TRY(service.acting_user());
  TRY(printer.validate());
  const auto paper = service.printers().paper_status(printer);
  // A printer that cannot be read is still a successful result: reachable is false and problem
  // carries the error's message. Only a missing user or an invalid printer configuration fails the
  // call.
  if (!paper) {
    return PaperStatusView{.printer = printer.name, .reachable = false, .problem = paper.error().error.message};
  }
  return PaperStatusView{.printer = printer.name, .reachable = true, .paper = *paper, .problem = paper_problem(*paper)};
}

}  // namespace restaurant
