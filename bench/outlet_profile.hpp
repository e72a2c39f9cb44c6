/*
 * Builds one large outlet profile as JSON text, the same bytes on every call, for benchmarks to
 * use as input. Fixed raw literals alternate with two loops that append the tax templates and the
 * payment methods. The pieces depend on their order: a literal before each loop opens an array,
 * and the literal after it closes that array, so the text is valid JSON only once the last piece
 * is appended. Nothing here parses or checks the result.
 */
#pragma once

#include <iterator>
#include <string>

#include <fmt/format.h>

namespace bench {

// A large outlet's profile as the back office sends it: 20 modes of payment,
// 30 tax templates of two rows each, the full company block, and the lists
// and settings around them.
inline std::string outlet_profile_text() {
  // The brace that opens this text is the root object's and stays open until the very last
  // character of the function. Each raw literal ends at the first closing parenthesis followed by
  // a quote, so no value may contain that pair.
  std::string text = R"({"device":{"device_id":"DEV-0007","device_short":"T7","pos_profile":"Main Street POS"},)";
  // Neighbouring literals are joined by the compiler with nothing between them, so every piece has
  // to carry its own comma. The last one leaves both the profile object and its tax_templates
  // array open for the loop below.
  text += R"("profile":{"name":"Main Street POS","company":"Tovira Foods","warehouse":"Main Street Stores - TF",)"
          R"("selling_price_list":"Standard Selling","currency":"JOD","currency_precision":3,)"
          R"("smallest_currency_fraction_value":"0.005","customer":"Walk-in Customer","update_stock":1,)"
          R"("allow_rate_change":1,"allow_discount_change":1,"taxes_and_charges":"Template 1 - TF",)"
          R"("item_groups":[{"item_group":"Drinks"},{"item_group":"Mains"},{"item_group":"Desserts"}],)"
          R"("customer_groups":[{"customer_group":"Individual"}],"write_off_limit":"0.500",)"
          R"("print_format":"Tovira Receipt","tax_templates":[)";
  // Counting from 1 makes the first name "Template 1 - TF", the one taxes_and_charges above refers
  // to and the only one marked as default.
  for (int i = 1; i <= 30; ++i) {
    // Braces are doubled because this text goes through fmt, unlike the plain literals around it.
    // The first argument puts a comma before all but the first template. The rate is i % 17, so
    // template 16 gets "16.00", template 17 gets "0.00" and template 18 starts again at "1.00".
    // The first row's rate is a string and the second's a number, so a reader of this text meets
    // both forms.
    fmt::format_to(
        std::back_inserter(text),
        R"({}{{"name":"Template {} - TF","title":"Template {}","is_default":{},"taxes":[)"
        R"({{"charge_type":"On Net Total","account_head":"Sales Tax - TF","description":"Sales Tax {}%","rate":"{}.00","included_in_print_rate":1}},)"
        R"({{"charge_type":"On Net Total","account_head":"Service - TF","description":"Service 10%","rate":10,"included_in_print_rate":0}}]}})",
        i == 1 ? "" : ",", i, i, i == 1 ? 1 : 0, i % 17, i % 17);
  }
  // Closes tax_templates, adds the barcode rules, then closes the profile object; the keys that
  // follow belong to the root.
  text += R"(],"scale_barcode_rules":[{"prefix":"21","plu_length":5,"value_type":"weight","value_decimals":3},)"
          R"({"prefix":"22","plu_length":5,"value_type":"price","value_decimals":2}]},)";
  // The Arabic values take more than one byte per letter in UTF-8, so the text's size in bytes
  // exceeds its count of characters.
  text +=
      R"("company":{"name":"Tovira Foods","company_name":"Tovira Foods LLC","company_name_ar":"شركة توفيرا للأغذية",)"
      R"("tax_id":"300123456700003","cr_number":"1010123456","address_lines":["12 Rainbow Street","Jabal Amman","Amman 11183"],)"
      R"("phone":"+962 6 555 0101","email":"accounts@tovira.example","phone_country_code":"+962","country":"Jordan",)"
      R"("tax_name":"Sales Tax","tax_name_ar":"ضريبة المبيعات","tax_id_label":"Tax No.","tax_id_label_ar":"الرقم الضريبي",)"
      R"("invoice_title":"Tax Invoice","invoice_title_ar":"فاتورة ضريبية","credit_note_title":"Credit Note",)"
      R"("credit_note_title_ar":"إشعار دائن","receipt_title":"Receipt","receipt_title_ar":"إيصال",)"
      R"("receipt_credit_note_title":"Return Receipt","receipt_credit_note_title_ar":"إيصال مرتجع",)"
      R"("receipt_qr":"zatca_tlv","tax_code_label":"Tax code"},)";
  text += R"("payment_methods":[)";
  for (int i = 1; i <= 20; ++i) {
    // Modes 1 and 2 are cash and the other 18 bank, with mode 1 the default. The payment terminals
    // below name Mode 3 and Mode 4, so the loop must reach at least 4 for those names to match.
    fmt::format_to(std::back_inserter(text), R"({}{{"mode_of_payment":"Mode {}","type":"{}","default":{}}})",
                   i == 1 ? "" : ",", i, i <= 2 ? "Cash" : "Bank", i == 1 ? 1 : 0);
  }
  // Closes payment_methods first. The currency block repeats the precision of 3 and the smallest
  // fraction of 0.005 given in the profile, so a change to one belongs in both. The final two
  // braces close features and the root.
  text +=
      R"(],"taxes":[{"idx":1,"charge_type":"On Net Total","account_head":"Sales Tax - TF","description":"Sales Tax 16%","rate":16},)"
      R"({"idx":2,"charge_type":"On Net Total","account_head":"Service - TF","description":"Service 10%","rate":10}],)"
      R"("item_tax_templates":[{"name":"Zero Rated - TF","taxes":[{"tax_type":"Sales Tax - TF","tax_rate":0}]},)"
      R"({"name":"Reduced - TF","taxes":[{"tax_type":"Sales Tax - TF","tax_rate":4}]}],)"
      R"("server_time":"2025-03-07 09:05:03.040512",)"
      R"("currency":{"code":"JOD","symbol":"JD","symbol_on_right":1,"fraction":"Fils","fraction_units":1000,)"
      R"("number_format":"#,###.###","precision":3,"smallest_currency_fraction_value":"0.005"},)"
      R"("phone_country_codes":[{"iso":"JO","name":"Jordan","code":"+962"},{"iso":"SA","name":"Saudi Arabia","code":"+966"},)"
      R"({"iso":"AE","name":"United Arab Emirates","code":"+971"},{"iso":"EG","name":"Egypt","code":"+20"}],)"
      R"("cash_denominations":[{"value":50,"label":"50 JD","kind":"note"},{"value":20,"label":"20 JD","kind":"note"},)"
      R"({"value":10,"label":"10 JD","kind":"note"},{"value":5,"label":"5 JD","kind":"note"},{"value":1,"label":"1 JD","kind":"coin"},)"
      R"({"value":"0.5","label":"Half dinar","kind":"coin"},{"value":"0.25","label":"Quarter dinar","kind":"coin"}],)"
      R"("site_timezone":"Asia/Amman","settings":{"qty_precision":3,"rate_precision":3},)"
      R"("payment_terminals":[{"name":"Counter Card","provider":"Pine Labs Cloud","mode_of_payment":"Mode 3",)"
      R"("label":"Card at counter","needs_internet":true,"config":{"merchant_id":"29610","store_id":1221258,"environment":"uat"}},)"
      R"({"name":"CliQ QR","provider":"UPI QR","mode_of_payment":"Mode 4","config":{"upi_vpa":"tovira@bank"}}],)"
      R"("date_format":"dd-mm-yyyy",)"
      R"("approvals":{"approver_roles":["Outlet Manager"],"max_discount_percent":"15","required":["line_void","bill_clear"],)"
      R"("labels":[{"action":"line_void","label":"Void a line","label_ar":"إلغاء سطر"}]},)"
      R"("restaurant":{"outlet":"Main Street","kds":true},"credit":{"enabled":true},"features":{"credit_sales":1}})";
  return text;
}

}  // namespace bench
