#include "pos-core/src/json/write.hpp"

#include "pos-core/src/canonical.hpp"

namespace pos {

void write_json(const JsonValue& value, std::string& out) {
  switch (value.kind()) {
    case JsonKind::null: out += "null"; break;
    case JsonKind::boolean: out += value.as_bool() ? "true" : "false"; break;
    case JsonKind::number: out += value.number_literal(); break;
    case JsonKind::string: escape_json_string(value.as_string(), out); break;
    case JsonKind::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value.items()) {
        if (!first) out += ',';
        first = false;
        write_json(item, out);
      }
      out += ']';
      break;
    }
    case JsonKind::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.members()) {
        if (!first) out += ',';
        first = false;
        escape_json_string(key, out);
        out += ':';
        write_json(member, out);
      }
      out += '}';
      break;
    }
  }
}

std::string write_json(const JsonValue& value) {
  std::string out;
  write_json(value, out);
  return out;
}

}  // namespace pos
