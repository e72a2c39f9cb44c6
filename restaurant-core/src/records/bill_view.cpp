/*
 * Turns a bill view into compact JSON text by appending to a single string. `bill_view_text` owns
 * the string and passes one `JsonText` by reference through the part, quote, line and hold
 * writers, so the order of the calls is the order of the members. Comma placement rests on one
 * flag in that writer, which keys, brackets and list items update as they are written. Only the
 * split and the credit figures pass through a `JsonValue` first.
 */
#include "restaurant-core/src/records/bill_view.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/json/write.hpp"

namespace restaurant {

namespace {

// Compact JSON text written in one pass, members in the order given, as
// write_json writes the same value.
class JsonText {
 public:
  // Keeps a reference, so the string must outlive the writer.
  explicit JsonText(std::string& out) : out_(out) {}

  void text(std::string_view name, std::string_view value) {
    key(name);
    pos::escape_json_string(value, out_);
  }
  void text_or_null(std::string_view name, const std::optional<std::string>& value) {
    key(name);
    if (value) {
      pos::escape_json_string(*value, out_);
    } else {
      out_ += "null";
    }
  }
  void flag(std::string_view name, bool value) {
    key(name);
    out_ += value ? "true" : "false";
  }
  void number(std::string_view name, std::uint32_t value) {
    key(name);
    out_ += std::to_string(value);
  }
  void number_or_null(std::string_view name, const std::optional<std::uint32_t>& value) {
    // `null` and `number` each write the key themselves, so exactly one of them may run.
    if (!value) return null(name);
    number(name, *value);
  }
  void value(std::string_view name, const pos::JsonValue& value) {
    key(name);
    // The nested value is appended whole; `first_` is already false from `key`, so the next member
    // still gets its comma.
    pos::write_json(value, out_);
  }
  void null(std::string_view name) {
    key(name);
    out_ += "null";
  }
  void texts(std::string_view name, const std::vector<std::string>& values) {
    // The callback writes just the escaped text; `list` puts the commas between items.
    list(name, values, [&](const std::string& item) { pos::escape_json_string(item, out_); });
  }

  // A member whose value is the object `body` writes the members of.
  template <class Body>
  void object(std::string_view name, Body&& body) {
    // The key comes before the bracket: `key` settles the comma in the outer object, and only then
    // may `open` reset the flag for the inner one.
    key(name);
    open('{');
    body();
    close('}');
  }
  // The whole value an object of `body`'s members.
  template <class Body>
  void object(Body&& body) {
    // Places no comma of its own: as a list item the object already got one from `list`, and as
    // the outermost value it needs none.
    open('{');
    body();
    close('}');
  }
  // A member whose value is the array of each item as `write` writes it.
  template <class T, class Write>
  void list(std::string_view name, const std::vector<T>& items, Write&& write) {
    key(name);
    open('[');
    for (const T& item : items) {
      comma();
      write(item);
    }
    close(']');
  }

 private:
  void comma() {
    if (!first_) out_ += ',';
    first_ = false;
  }
  void key(std::string_view name) {
    comma();
    pos::escape_json_string(name, out_);
    out_ += ':';
  }
  void open(char bracket) {
    out_ += bracket;
    first_ = true;
  }
  // One flag serves every depth, since a closed value is itself an entry of the object or array
  // around it. In {"a":{},"c":2} the inner `open` sets the flag to true and nothing is written
  // inside; without the reset to false here, "c" would lose its comma.
  void close(char bracket) {
    out_ += bracket;
    first_ = false;
  }

  std::string& out_;
  bool first_ = true;
};

void write_line(JsonText& out, const BillLineView& line) {
  out.object([&] {
    out.text("lineId", line.line_id);
    out.text("itemCode", line.item_code);
    out.text("itemName", line.item_name);
    out.text("qty", line.qty);
    out.text("rate", line.rate);
    out.text("amount", line.amount);
    // The return leaves just the lambda, so `object` still writes the closing brace. "share" is
    // the last member, so nothing after it is skipped.
    if (!line.share) return out.null("share");
    out.object("share", [&] {
      out.number("index", line.share->index);
      out.number("count", line.share->count);
    });
  });
}

void write_quote_line(JsonText& out, const QuoteLineView& line) {
  out.object([&] {
    out.text("key", line.key);
    out.text("qty", line.qty);
    out.text("rate", line.rate);
    out.text("amount", line.amount);
    out.text("netAmount", line.net_amount);
    out.text("taxAmount", line.tax_amount);
  });
}

void write_service_charge(JsonText& out, const std::optional<ServiceChargeView>& charge) {
  // Without a charge the key is still written, as null.
  if (!charge) return out.null("serviceCharge");
  out.object("serviceCharge", [&] {
    out.text("amount", charge->amount);
    out.text("percent", charge->percent);
    out.text("mode", charge->mode);
    out.flag("taxable", charge->taxable);
  });
}

void write_tax_row(JsonText& out, const BillTaxRowView& tax) {
  out.object([&] {
    out.text("accountHead", tax.account_head);
    out.text("description", tax.description);
    out.text_or_null("descriptionAr", tax.description_ar);
    out.text("rate", tax.rate);
    out.flag("inclusive", tax.inclusive);
    out.flag("serviceCharge", tax.service_charge);
    // A text here, while "taxable" in the service charge object is true or false.
    out.text("taxable", tax.taxable);
    out.text("amount", tax.amount);
  });
}

// Writes its own key, so it must be called inside an open object; `write_tax_row` writes a bare
// object to serve as a list item.
void write_totals(JsonText& out, const QuoteTotalsView& totals) {
  out.object("totals", [&] {
    out.text("totalQty", totals.total_qty);
    out.text("total", totals.total);
    out.text("netTotal", totals.net_total);
    out.list("taxes", totals.taxes, [&](const BillTaxRowView& tax) { write_tax_row(out, tax); });
    out.text("totalTaxes", totals.total_taxes);
    out.text("grandTotal", totals.grand_total);
    out.text("roundingAdjustment", totals.rounding_adjustment);
    out.text("roundedTotal", totals.rounded_total);
  });
}

void write_part_quote(JsonText& out, const PartQuoteView& quote) {
  out.object("quote", [&] {
    out.list("lines", quote.lines, [&](const QuoteLineView& line) { write_quote_line(out, line); });
    out.text("itemsTotal", quote.items_total);
    write_service_charge(out, quote.service_charge);
    out.text_or_null("tip", quote.tip);
    write_totals(out, quote.totals);
    out.text("payable", quote.payable);
  });
}

void write_part(JsonText& out, const BillPartView& part) {
  out.object([&] {
    out.text("id", part.id);
    out.number_or_null("seat", part.seat);
    out.list("lines", part.lines, [&](const BillLineView& line) { write_line(out, line); });
    write_part_quote(out, part.quote);
    out.flag("paid", part.paid);
    out.text_or_null("invoiceLocalId", part.invoice_local_id);
  });
}

void write_hold(JsonText& out, const BillHoldView& hold) {
  out.object([&] {
    out.text("partId", hold.part_id);
    out.text("deviceName", hold.device_name);
    out.text_or_null("cashierName", hold.cashier_name);
    out.flag("mine", hold.mine);
    out.text_or_null("until", hold.until);
  });
}

}  // namespace

std::string bill_view_text(const BillView& bill) {
  std::string text;
  // A starting capacity that saves early regrowth, not a limit: the string grows for longer bills.
  text.reserve(4096);
  JsonText out(text);
  out.object([&] {
    out.text("orderLocalId", bill.order_local_id);
    out.value("split", split_request_json(bill.split));
    out.flag("locked", bill.locked);
    out.list("parts", bill.parts, [&](const BillPartView& part) { write_part(out, part); });
    // An absent list becomes null, while a present but empty one becomes [].
    if (bill.equal_amounts) {
      out.texts("equalAmounts", *bill.equal_amounts);
    } else {
      out.null("equalAmounts");
    }
    out.texts("paidParts", bill.paid_parts);
    out.text("total", bill.total);
    out.text("paid", bill.paid);
    out.text("due", bill.due);
    out.object("shareErrors", [&] {
      // The keys here are data rather than fixed names, and `key` escapes them like any other. No
      // errors gives {}.
      for (const auto& [key, message] : bill.share_errors) out.text(key, message);
    });
    out.list("holds", bill.holds, [&](const BillHoldView& hold) { write_hold(out, hold); });
    // Left out altogether when absent, unlike "equalAmounts", so a reader has to allow for the
    // missing key.
    if (bill.credit_so_far) out.value("creditSoFar", credit_so_far_json(*bill.credit_so_far));
  });
  return text;
}

}  // namespace restaurant
