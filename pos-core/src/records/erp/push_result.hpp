#pragma once

// The answers to a pushed outbox batch, and the document statuses a hub
// gives its terminals.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

struct PushTotals {
  std::optional<Decimal> grand_total{};
  std::optional<Decimal> rounded_total{};
  std::optional<Decimal> outstanding_amount{};

  bool operator==(const PushTotals&) const = default;
};

// Why an event was refused.
struct PushErrorBody {
  std::string code{};
  std::string message{};
  std::optional<bool> retryable{};  // none: not said

  bool operator==(const PushErrorBody&) const = default;
};

// The answer for one pushed event.
struct PushResult {
  std::optional<std::string> event_id{};
  std::string status{};  // "ok", "duplicate", "error"; anything else is not recognised
  std::optional<std::string> doctype{};
  std::optional<std::string> name{};
  std::int64_t docstatus = 0;
  std::optional<std::string> modified{};
  std::optional<PushTotals> totals{};
  std::optional<std::string> fawtara_status{};
  std::optional<PushErrorBody> error{};
  bool at_hub = false;
  JsonValue raw{};  // the whole object it was read from

  bool operator==(const PushResult&) const = default;
};

// What the hub knows of one document a terminal sent it.
struct HubDocStatus {
  std::string local_id{};
  std::string aggregate_type{};
  std::string status{};  // a document sync state's text
  std::optional<std::string> name{};
  std::optional<std::string> modified{};
  std::optional<PushTotals> totals{};
  std::optional<std::string> fawtara_status{};
  std::optional<std::string> error_message{};
  std::optional<JsonValue> result{};

  bool operator==(const HubDocStatus&) const = default;
};

// Objects only; unknown keys are skipped, a repeated key fails.
JsonResult<PushTotals> read_push_totals(const JsonValue& value);
JsonResult<PushErrorBody> read_push_error_body(const JsonValue& value);
JsonResult<PushResult> read_push_result(const JsonValue& value);
JsonResult<HubDocStatus> read_hub_doc_status(const JsonValue& value);

// The `results` of a push answer, all or nothing: the first element that
// fails to read is the error.
JsonResult<std::vector<PushResult>> read_push_results(const JsonValue& value);

// A hub's answer to a status request; not a list, or any element unreadable,
// reads as no statuses.
std::vector<HubDocStatus> read_hub_doc_statuses(const JsonValue& value);

// branch_event.totals_json: declaration order, each value the decimal's text
// or null, compact.
std::string push_totals_json(const PushTotals& totals);
// Stored totals read back: NULL or unreadable text is none.
std::optional<PushTotals> push_totals_from_text(const std::optional<std::string>& text);

// The hub's results for a terminal's pushed events, every key present.
JsonValue hub_accepted_result(std::string_view event_id, std::string_view aggregate_type);
// The same event sent again: "duplicate" once it is synced, and at the hub
// as long as no back-office name is stored.
JsonValue hub_repeated_result(std::string_view event_id, std::string_view aggregate_type,
                              std::string_view stored_status, const std::optional<std::string>& stored_name);
JsonValue hub_refused_result(std::string_view event_id, std::string_view code, std::string_view message);

// The hub's answer to a status request; `result` is left out when absent.
JsonValue hub_doc_statuses_json(const std::vector<HubDocStatus>& statuses);

}  // namespace pos
