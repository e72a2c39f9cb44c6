#pragma once

// The company record of the outlet profile.

#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// The selling company and the texts printed at the head of its documents.
// Optional texts are never blank when present; they are kept untrimmed.
struct BootstrapCompany {
  std::string name;  // required
  std::string company_name;
  std::optional<std::string> company_name_ar;
  std::optional<std::string> tax_id;
  std::optional<std::string> cr_number;
  std::vector<std::string> address_lines;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> phone_country_code;
  std::optional<std::string> country;
  std::optional<std::string> tax_name;
  std::optional<std::string> tax_name_ar;
  std::optional<std::string> tax_id_label;
  std::optional<std::string> tax_id_label_ar;
  std::optional<std::string> invoice_title;
  std::optional<std::string> invoice_title_ar;
  std::optional<std::string> credit_note_title;
  std::optional<std::string> credit_note_title_ar;
  std::optional<std::string> receipt_title;
  std::optional<std::string> receipt_title_ar;
  std::optional<std::string> receipt_credit_note_title;
  std::optional<std::string> receipt_credit_note_title_ar;
  std::optional<std::string> receipt_qr;
  std::optional<std::string> tax_code_label;
  bool operator==(const BootstrapCompany&) const = default;
};

JsonResult<BootstrapCompany> read_bootstrap_company(const JsonValue& value);

}  // namespace pos
