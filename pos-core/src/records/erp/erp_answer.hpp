#pragma once

// The back office's answers to signing in, exchanging the key, asking what
// the server can do and asking about a customer's credit, and the saved set-up
// workspace. Members given twice are refused; other members ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/erp/open_invoice.hpp"

namespace pos {

// Answer of "auth.login".
struct LoginResult {
  std::string user;
  std::optional<std::string> full_name;
  std::string api_key;
  std::string api_secret;
  std::optional<std::string> key_kind;  // "device": a key of this device alone
  std::optional<std::string> pin_seal_key;

  bool operator==(const LoginResult&) const = default;
};

// Answer of "device.rekey_device".
struct RekeyResult {
  std::string user;
  std::string api_key;
  std::string api_secret;
  std::optional<std::string> key_kind;
  std::optional<std::string> pin_seal_key;

  bool operator==(const RekeyResult&) const = default;
};

struct Features {
  bool sales = false;
  bool returns = false;
  bool fawtara = false;
  bool verify_page = false;

  bool operator==(const Features&) const = default;
};

// Answer of "sync.get_sync_capabilities".
struct Capabilities {
  std::int64_t protocol_version = 0;
  std::optional<std::string> app_version{};
  std::optional<std::string> frappe_version{};
  std::optional<std::string> erpnext_version{};
  std::optional<std::string> server_time{};
  std::optional<std::string> site_timezone{};
  std::string user{};
  Features features{};

  bool operator==(const Capabilities&) const = default;
};

// Answer of "credit.get_status" for one customer.
struct CreditStatusRecord {
  std::optional<Decimal> credit_limit{};
  Decimal outstanding{};
  std::optional<std::string> as_of{};
  std::optional<bool> credit_enabled{};
  std::optional<Decimal> overdue{};
  std::optional<std::string> oldest_unpaid{};  // an ISO date
  std::optional<std::uint32_t> credit_days{};

  bool operator==(const CreditStatusRecord&) const = default;
};

// Answer of "credit.get_open_invoices".
struct OpenInvoicesAnswer {
  std::string customer{};
  Decimal outstanding{};
  Decimal advance{};
  std::optional<std::string> as_of{};
  bool more = false;  // more bills exist than were sent
  std::vector<OpenInvoiceRow> invoices{};
  bool offline = false;  // a branch master answered from its own copy

  bool operator==(const OpenInvoicesAnswer&) const = default;
};

// One settlement of a bill in the answer of "credit.get_invoice_outstanding".
struct InvoiceSettlement {
  std::optional<std::string> mode_type{};  // type of the settlement's mode of payment
  bool from_till = false;
  std::optional<Decimal> allocated{};  // the part allocated to this bill

  bool operator==(const InvoiceSettlement&) const = default;
};

// The site the set-up works with, kept under the setting "setup_workspace".
struct Workspace {
  std::string url{};
  std::string name{};

  bool operator==(const Workspace&) const = default;
};

// Keys, secrets and the seal key are refused without quoting what was sent.
JsonResult<LoginResult> read_login_result(const JsonValue& value);
JsonResult<RekeyResult> read_rekey_result(const JsonValue& value);
JsonResult<Capabilities> read_capabilities(const JsonValue& value);
// A "credit_days" past 32 bits, or below zero, reads as none.
JsonResult<CreditStatusRecord> read_credit_status_record(const JsonValue& value);
// At most kMaxOpenInvoiceRows invoices; null reads as none.
JsonResult<OpenInvoicesAnswer> read_open_invoices_answer(const JsonValue& value);
// Amounts as numbers or numeric texts, null or absent for none; "mode_type"
// a string and "from_till" a boolean.
JsonResult<InvoiceSettlement> read_invoice_settlement(const JsonValue& value);
JsonResult<Workspace> read_workspace(const JsonValue& value);

// Compact, members in the order url, name.
std::string workspace_json(const Workspace& workspace);

// A time the server sent, as RFC 3339, else as "YYYY-MM-DD HH:MM:SS[.f]" or
// "YYYY-MM-DDTHH:MM:SS[.f]" taken as UTC; none when absent or unreadable.
std::optional<Instant> parse_stored_time(const std::optional<std::string>& text);

// An answer sent as a positional array must carry every member: "invalid
// length {n}, expected {expecting} with {members} elements" otherwise.
JsonResult<void> require_every_element(const JsonValue& value, std::size_t members, std::string_view expecting);

}  // namespace pos
