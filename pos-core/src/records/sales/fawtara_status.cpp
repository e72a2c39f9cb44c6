/*
 * Turns a status answer into records: it first finds the list inside the answer, then reads the
 * entries through read_status, up to a fixed maximum.
 */
#include "pos-core/src/records/sales/fawtara_status.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bounded_list.hpp"

namespace pos {

namespace {

// All four fields go through lenient readers. local_id is a plain string, so it uses the variant
// that falls back to empty text, while the others can stay absent.
JsonResult<FawtaraStatusRecord> read_status(const JsonValue& value) {
  FawtaraStatusRecord r;
  TRY(read_record(value, {.expecting = "struct FawtaraStatusRecord"},
                  field("local_id", r.local_id, lenient_text_or_empty), field("name", r.name, lenient_text),
                  field("fawtara_status", r.fawtara_status, lenient_text),
                  field("document_id", r.document_id, lenient_text)));
  return r;
}

}  // namespace

JsonResult<std::vector<FawtaraStatusRecord>> read_fawtara_status_answer(const JsonValue& answer) {
  if (answer.is_null()) return {};
  static const JsonValue kNull;
  const JsonValue* list = &answer;
  if (answer.is_object()) {
    // An object without "results" is handled like one whose "results" is null: the list reader
    // gets a null, which is not a sequence. Only an answer that is itself null counts as an empty
    // list.
    list = answer.find("results");
    if (list == nullptr) list = &kNull;
  }
  return read_bounded_list(*list, kMaxFawtaraStatusRecords, read_status);
}

}  // namespace pos
