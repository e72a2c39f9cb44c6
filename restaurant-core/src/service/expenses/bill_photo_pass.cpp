/*
 * Sends the waiting bill photos one by one and writes down what became of each. One job reads the
 * waiting rows and the device id; then each photo is read in a job of its own, sent outside any
 * job, and its result stored in another. A terminal sends through its outlet hub, any other device
 * straight to the server, and both routes come back as a SendOutcome. A failed database step ends
 * the pass at once, while an unreachable server only ends the sending, so the folder is still
 * cleaned.
 */
#include "restaurant-core/src/service/expenses/bill_photo_pass.hpp"

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/base64.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/expenses/photos/bill_photo.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/device.hpp"
#include "restaurant-core/src/service/service_seams.hpp"
#include "restaurant-core/src/service/setup/support_operations.hpp"

namespace restaurant {

namespace {

// What one send came to.
struct SendOutcome {
  // When false, the other fields stay unset and the pass stops without recording anything for the
  // photo.
  bool reached = true;  // false: the server or hub cannot be asked now
  std::optional<pos::JsonValue> answer{};
  std::optional<std::string> failure{};
  bool give_up = false;
};

// A refusal for good gives the photo up at once; anything else counts an
// attempt.
SendOutcome failed_send(RestaurantError error) {
  const ErrorCode code = error.code;
  return {.reached = true,
          .answer = std::nullopt,
          .failure = std::move(error.message),
          .give_up = code == ErrorCode::validation || code == ErrorCode::not_found || code == ErrorCode::permission};
}

SendOutcome send_to_hub(const RestaurantService& service, const pos::JsonValue& body) {
  auto reply = service.outlet_hub().call_outlet_hub("expense_photo", body);
  if (!reply) return failed_send(std::move(reply.error()));
  if (reply->hub_away) return {.reached = false};
  return {.reached = true, .answer = std::move(reply->answer)};
}

// Through the restaurant server call of the outlet settings: https only, no
// redirect followed, its failure texts.
SendOutcome send_to_site(const RestaurantService& service, std::string_view method, const pos::JsonValue& body) {
  // The result has three cases: an error, an empty optional, or a call. The empty one has to be
  // ruled out before the double dereference below.
  auto call = server_call(service);
  // No server set up yet: the photos wait, no attempt is counted.
  if (call && !*call) return {.reached = false};
  if (!call) return failed_send(std::move(call.error()));
  auto answer = post_server_call(service, **call, method, body);
  if (!answer) return failed_send(std::move(answer.error()));
  return {.reached = true, .answer = std::move(*answer)};
}

// Runs one database job and answers whether it succeeded. A failure is only logged, and the caller
// decides whether to leave the pass.
template <class Job>
bool run_step(const RestaurantService& service, Job&& job) {
  auto done = service.app().db_task(job);
  if (done) return true;
  pos::log_info(fmt::format("bill photos: {}", done.error().message));
  return false;
}

}  // namespace

void send_bill_photos(const RestaurantService& service) {
  // Taking the permit does not wait: when another pass holds it, this one returns at once. The
  // permit is kept until the function ends, so two passes never send the same photo side by side.
  const std::optional<SettlePermit> permit = service.photo_pass_lock().try_acquire();
  if (!permit) return;
  const pos::ExpenseHost& host = *service.app().registry().expense_host;
  const std::string_view table = host.expense_table();

  std::vector<pos::WaitingPhoto> waiting;
  std::string device_id;
  if (!run_step(service, [&](pos::Connection& db) -> pos::Result<void> {
        TRY_ASSIGN(waiting, pos::waiting_photos(db, table, pos::kPhotosPerPass));
        TRY_ASSIGN(const std::optional<pos::DeviceProfile> device, pos::load_device_profile(db));
        if (device) device_id = device->device_id;
        return {};
      })) {
    return;
  }
  const bool terminal = service.outlet_hub().device_role() == pos::DeviceRole::terminal;

  for (const pos::WaitingPhoto& photo : waiting) {
    std::optional<std::string> bytes;
    if (!run_step(service, [&](pos::Connection& db) -> pos::Result<void> {
          bytes = pos::read_bill_photo(db, photo.local_id, photo.sha256);
          return {};
        })) {
      return;
    }
    // Nothing is recorded for a missing file, so the row stays as it was and the next photo still
    // gets its turn.
    if (!bytes) {
      pos::log_warn("bill photo file missing: not sent", {{"local_id", photo.local_id}});
      continue;
    }
    pos::JsonValue body = pos::JsonValue::object();
    body.set("device_id", device_id);
    body.set("local_id", photo.local_id);
    body.set("photo", pos::encode_base64({reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()}));
    body.set("sha256", photo.sha256);

    const SendOutcome sent =
        terminal ? send_to_hub(service, body) : send_to_site(service, host.attach_photo_method(), body);
    // The remaining photos would meet the same closed door, so the loop ends here rather than
    // going on to the next.
    if (!sent.reached) break;
    const pos::Instant now = service.clock().now();
    if (sent.answer) {
      // A null answer also ends the sending with no attempt counted. Only an object with a "file"
      // key counts as sent; any other answer falls through and is recorded as a failure.
      if (sent.answer->is_null()) break;
      if (sent.answer->is_object() && sent.answer->find("file") != nullptr) {
        if (!run_step(service, [&](pos::Connection& db) { return pos::mark_photo_sent(db, table, photo, now); })) {
          return;
        }
        continue;
      }
      pos::log_warn(fmt::format("bill photo: unexpected answer {}", pos::write_json(*sent.answer)),
                    {{"local_id", photo.local_id}});
    } else {
      pos::log_warn(fmt::format("bill photo not sent: {}", sent.failure.value_or("")), {{"local_id", photo.local_id}});
    }
    const std::string message = sent.answer ? "The server gave no file for the photo" : sent.failure.value_or("");
    // An unexpected answer never gives the photo up; only a refusal that failed_send marked does.
    const bool give_up = !sent.answer && sent.give_up;
    if (!run_step(service, [&](pos::Connection& db) -> pos::Result<void> {
          TRY(pos::record_photo_failure(db, table, photo, message, give_up));
          return {};
        })) {
      return;
    }
  }
  // The time is read again because the sends above may have taken long. The step's result is
  // ignored, as nothing follows it.
  const pos::Instant now = service.clock().now();
  run_step(service, [&](pos::Connection& db) -> pos::Result<void> {
    TRY(pos::clean_photo_folder(db, table, now));
    return {};
  });
}

}  // namespace restaurant
