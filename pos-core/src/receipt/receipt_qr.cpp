#include "pos-core/src/receipt/receipt_qr.hpp"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include "pos-core/src/base/base64.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/time_zone.hpp"

namespace pos {

namespace {

// Seller name, VAT number, time stamp, invoice total, VAT total: tags 1 to 5.
using QrValues = std::array<std::string, 5>;
constexpr std::array<std::string_view, 5> kFieldNames{"seller name", "VAT number", "timestamp", "invoice total",
                                                      "VAT total"};
constexpr std::size_t kFieldMax = 255;

std::string encode_fields(const QrValues& values) {
  std::string bytes;
  for (std::size_t i = 0; i < values.size(); ++i) {
    bytes += static_cast<char>(i + 1);
    bytes += static_cast<char>(values[i].size());
    bytes += values[i];
  }
  return encode_base64({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

// The longest prefix of at most a field's size that splits no character.
std::string cut_to_field(std::string_view text) {
  if (text.size() <= kFieldMax) return std::string(text);
  std::size_t end = kFieldMax;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// An amount trimmed and without its minus signs: a return's QR carries the
// amounts it gives back.
std::string unsigned_amount(std::string_view text) {
  std::string_view amount = trim(text);
  while (!amount.empty() && amount.front() == '-') amount.remove_prefix(1);
  return std::string(amount);
}

// The posting date and time as a local time of the outlet's zone, written
// with its offset; an ambiguous time is the earlier of its instants. None
// when the texts are no such time, the outlet has no known zone, or the time
// does not exist there.
std::optional<std::string> local_posting_timestamp(const InvoiceSummary& summary,
                                                   const std::optional<std::string>& site_zone) {
  const std::optional<std::string> zone_name = known_zone(site_zone);
  if (!zone_name) return std::nullopt;
  const auto wall = parse_wall_time(trim(summary.posting_date), trim(summary.posting_time));
  if (!wall) return std::nullopt;
  const date::local_seconds local{wall->time_since_epoch()};
  try {
    const date::local_info info = date::locate_zone(*zone_name)->get_info(local);
    if (info.result == date::local_info::nonexistent) return std::nullopt;
    const auto offset = info.first.offset.count();
    const auto minutes = std::abs(offset) / 60;
    return fmt::format("{}{}{:02}:{:02}", date::format("%Y-%m-%dT%H:%M:%S", local), offset < 0 ? '-' : '+',
                       minutes / 60, minutes % 60);
  } catch (const std::exception&) {
    return std::nullopt;  // the zone table went missing since the name was checked
  }
}

}  // namespace

std::string qr_fallback_timestamp(std::string_view created_at) {
  const std::size_t point = created_at.find('.');
  if (point == std::string_view::npos) return std::string(created_at);
  return fmt::format("{}Z", created_at.substr(0, point));
}

Result<std::optional<std::string>> zatca_qr(const Bootstrap& bootstrap, const InvoiceView& view) {
  const PrintCompany company = PrintCompany::from_bootstrap(bootstrap);
  if (company.receipt_qr != ReceiptQrChoice::Zatca) return std::nullopt;
  std::optional<std::string> vat_number = trimmed_or_none(company.tax_id);
  if (!vat_number) {
    return std::unexpected(CoreError::validation(
        fmt::format("ZATCA QR: company {} has no {} (VAT registration number)", company.name, company.tax_id_label)));
  }
  const QrValues values{
      std::string(trim(company.company_name)),
      std::move(*vat_number),
      local_posting_timestamp(view.summary, bootstrap.site_timezone).value_or(qr_fallback_timestamp(view.created_at)),
      unsigned_amount(view.totals.grand_total),
      unsigned_amount(view.totals.total_taxes),
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].size() > kFieldMax) {
      return std::unexpected(CoreError::validation(fmt::format(
          "ZATCA QR: the {} is {} bytes long; a QR field holds at most 255", kFieldNames[i], values[i].size())));
    }
  }
  return encode_fields(values);
}

std::string simple_receipt_tlv(const PrintCompany& company, const InvoiceView& view,
                               std::string_view fallback_timestamp) {
  return encode_fields({
      cut_to_field(company.company_name),
      cut_to_field(company.tax_id.value_or("")),
      cut_to_field(fallback_timestamp),
      cut_to_field(view.totals.rounded_total),
      cut_to_field(view.totals.total_taxes),
  });
}

InvoiceView attach_zatca_qr(const Bootstrap& bootstrap, InvoiceView view) {
  auto qr = zatca_qr(bootstrap, view);
  if (qr) {
    view.zatca_qr = std::move(*qr);
  } else {
    log_warn("no ZATCA QR", {{"error", qr.error().message}, {"invoice", view.summary.local_id}});
    view.zatca_qr.reset();
  }
  return view;
}

}  // namespace pos
