/*
 * Gathers what one print of a sales invoice needs and, when asked, numbers that print in the print
 * log. The device, profile and settings are loaded first, so a failure there returns before
 * anything is written. The company's QR choice then decides which code the document carries, and a
 * failed strict QR becomes a message in the result instead of an error. The log row is written
 * last, while the view is still whole, and only then are the parts moved into the result.
 */
#include "pos-core/src/receipt/printable_invoice.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/uuid.hpp"
#include "pos-core/src/receipt/receipt_qr.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/print_job.hpp"

namespace pos {

namespace {

// The e-invoicing portal's page for the invoice on the back-office site the
// till reaches; none when the till has no such site or no verification page.
std::optional<std::string> verification_link(const DeviceProfile& device, std::string_view local_id) {
  // A terminal links through its erp_url, every other role through its server_url.
  const std::optional<std::string>& base = device.role == DeviceRole::terminal ? device.erp_url : device.server_url;
  if (!device.verify_page || !base || is_blank(*base)) return std::nullopt;
  // This view points into the device's own text, so the device must outlive it. Trailing slashes
  // are dropped because the format below adds its own: a base ending in "//" still yields a single
  // slash before the path.
  std::string_view site = *base;
  while (!site.empty() && site.back() == '/') site.remove_suffix(1);
  // Only ASCII letters, digits and hyphens are kept, so the id needs no escaping in the query. A
  // hyphenated UUID passes unchanged, while "A/1 b" becomes "A1b".
  std::string id;
  for (const char c : local_id) {
    if (is_ascii_alnum(c) || c == '-') id += c;
  }
  return fmt::format("{}/fawtara/verify?id={}", site, id);
}

// The members are views that own nothing; document_kind fills them from string literals, which
// live as long as the program.
struct DocumentKind {
  std::string_view template_id;
  std::string_view label_word;
  std::string_view output_kind;
};

// Any width other than 58 gets the 80 template. Both widths share the output kind "receipt", so
// they are counted together in the print log, apart from A4 prints.
DocumentKind document_kind(bool a4, const Settings& settings) {
  if (a4) return {"a4-invoice", "A4 invoice", "a4"};
  return {settings.receipt_width == 58 ? "receipt-58" : "receipt-80", "Receipt", "receipt"};
}

}  // namespace

// The view is taken by value because its zatca_qr is rewritten here to agree with the QR choice,
// and because it ends up in the result.
Result<PrintableInvoice> print_sales_invoice(Connection& connection, const Clock& clock, InvoiceView view,
                                             std::optional<std::string> device_short, SalesInvoicePrint print) {
  TRY_ASSIGN(const DeviceProfile device, require_registered_device(connection));
  TRY_ASSIGN(const Bootstrap bootstrap, Bootstrap::load_required(connection));
  TRY_ASSIGN(Settings settings, Settings::load(connection));
  PrintCompany company = PrintCompany::from_bootstrap(bootstrap);
  const std::string fallback_timestamp = qr_fallback_timestamp(view.created_at);

  std::optional<std::string> qr;
  std::optional<std::string> qr_error;
  QrKind qr_kind = QrKind::None;
  switch (company.receipt_qr) {
    case ReceiptQrChoice::Zatca: {
      // zatca_qr builds its own PrintCompany from the same profile, so it sees the same choice as
      // this case and its "none" answer does not arise here.
      auto strict = zatca_qr(bootstrap, view);
      if (strict) {
        // Copied into the view first, since the next line moves the text away.
        view.zatca_qr = *strict;
        qr = std::move(*strict);
        qr_kind = QrKind::Tlv;
      } else {
        log_warn("receipt printed without its ZATCA QR",
                 {{"error", strict.error().message}, {"invoice", view.summary.local_id}});
        // Clears a QR the view may have arrived with, so the document does not show one while
        // qr_error says it is missing. The message is moved out only after it has been logged.
        view.zatca_qr.reset();
        qr_error = std::move(strict.error().message);
      }
      break;
    }
    case ReceiptQrChoice::None: view.zatca_qr.reset(); break;
    case ReceiptQrChoice::Default:
      // The link wins when one can be built; otherwise the lenient QR is made, which cuts long
      // texts instead of failing.
      if (auto link = verification_link(device, view.summary.local_id)) {
        qr = std::move(link);
        qr_kind = QrKind::VerifyLink;
      } else {
        qr = simple_receipt_tlv(company, view, fallback_timestamp);
        qr_kind = QrKind::Tlv;
      }
      break;
  }

  const DocumentKind kind = document_kind(print.a4, settings);
  if (print.record_in_log) {
    // A single instant serves both the job id and requested_at, so the two agree.
    const Instant now = clock.now();
    // Counted before the insert, so the new row is not included: with two earlier receipts of this
    // invoice, the next is copy 3. The is_reprint flag comes from the caller and is not derived
    // from this number.
    TRY_ASSIGN(const std::int64_t earlier, count_print_jobs(connection, view.summary.local_id, kind.output_kind));
    TRY(insert_print_job(connection, PrintJobRow{
                                         .print_job_id = new_uuid_v7(now),
                                         .doctype = "Sales Invoice",
                                         .local_document_id = view.summary.local_id,
                                         .erp_name = view.summary.erp_name,
                                         .template_id = std::string(kind.template_id),
                                         .template_version = "1",
                                         .printer_profile_id = "default",
                                         .output_kind = std::string(kind.output_kind),
                                         .copy_number = earlier + 1,
                                         .is_reprint = print.is_reprint,
                                         .requested_by = device.erp_user,
                                         .requested_at = now,
                                         .status = "submitted",
                                         .label = fmt::format("{} · {}", view.summary.offline_number, kind.label_word),
                                     }));
  }

  // The view, company, settings and QR texts are moved from here, so any code that reads them
  // belongs above this point.
  return PrintableInvoice{
      .view = std::move(view),
      .company = std::move(company),
      .profile_name = bootstrap.profile.name,
      .device_short = std::move(device_short),
      .settings = std::move(settings),
      .qr = std::move(qr),
      .qr_error = std::move(qr_error),
      .is_reprint = print.is_reprint,
      .qr_kind = qr_kind,
  };
}

}  // namespace pos
