#pragma once

// The selling company as its documents print it: the outlet profile's
// company texts with the print defaults filled in.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/records/bootstrap/bootstrap.hpp"

namespace pos {

// Which QR a printed invoice carries: the strict e-invoice QR, none, or the
// default (a verification link where the till has one, else the lenient QR).
enum class ReceiptQrChoice : std::uint8_t { Default, Zatca, None };

struct PrintCompany {
  std::string name;
  std::string company_name;
  std::vector<std::string> address_lines;
  std::string tax_name;
  std::string tax_id_label;
  std::string invoice_title;
  std::string credit_note_title;
  std::string receipt_title;
  std::string receipt_credit_note_title;
  std::optional<std::string> company_name_ar;
  std::optional<std::string> tax_id;
  std::optional<std::string> cr_number;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> country;
  std::optional<std::string> tax_name_ar;
  std::optional<std::string> tax_id_label_ar;
  std::optional<std::string> invoice_title_ar;
  std::optional<std::string> credit_note_title_ar;
  std::optional<std::string> receipt_title_ar;
  std::optional<std::string> receipt_credit_note_title_ar;
  std::optional<std::string> tax_code_label;
  ReceiptQrChoice receipt_qr = ReceiptQrChoice::Default;

  // Never fails: every text the company leaves out has its default.
  static PrintCompany from_bootstrap(const Bootstrap& bootstrap);

  // Whether any of its second-language texts is given, so its documents
  // print both languages.
  bool has_arabic_text() const;

  bool operator==(const PrintCompany&) const = default;
};

}  // namespace pos
