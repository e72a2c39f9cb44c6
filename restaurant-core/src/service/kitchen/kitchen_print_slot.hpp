#pragma once

// The kitchen print slots: the jobs of the kitchen print queue being printed
// at this moment in this process, each claimed by one caller (the retry pass,
// a reprint, an order's tickets printed again) so that no job prints twice at
// once. Memory only; empty at start.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace restaurant {

// "{kot}|{kind}|{printer key}".
std::string print_slot_key(std::string_view kot_local_id, std::string_view kind, std::string_view printer_key);

// The job's key once claimed; none while another caller holds it.
std::optional<std::string> claim_print_slot(std::string_view kot_local_id, std::string_view kind,
                                            std::string_view printer_key);

void release_print_slot(const std::string& key);

// A claimed slot, released when the holder goes.
class PrintSlot {
 public:
  // None while another caller holds the job.
  static std::optional<PrintSlot> claim(std::string_view kot_local_id, std::string_view kind,
                                        std::string_view printer_key);

  PrintSlot(PrintSlot&& other) noexcept : key_(std::move(other.key_)) { other.key_.reset(); }
  PrintSlot& operator=(PrintSlot&&) = delete;
  PrintSlot(const PrintSlot&) = delete;
  PrintSlot& operator=(const PrintSlot&) = delete;
  ~PrintSlot() {
    if (key_) release_print_slot(*key_);
  }

 private:
  explicit PrintSlot(std::string key) : key_(std::move(key)) {}

  std::optional<std::string> key_;
};

}  // namespace restaurant
