#pragma once

// The answers of the kitchen queue, printer and access commands: the kitchen
// print jobs with the state of the outlet hub's queue, the built-in printer
// presets and whether a manager has unlocked the settings or admin screens.

#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/orders.hpp"
#include "restaurant-core/src/records/printer_config.hpp"
#include "restaurant-core/src/records/status_views.hpp"

namespace tovira::commands {

// Whether the outlet hub's kitchen queue was added to this till's.
enum class HubQueueState : std::uint8_t { none, answered, unreachable, older };

struct KitchenQueueView {
  std::vector<restaurant::KotPrintJob> jobs;
  HubQueueState hub = HubQueueState::none;
};

struct SettingsAccessView {
  bool granted = false;
  std::optional<restaurant::ManagerEntry> manager;
  std::vector<std::string> approver_roles;
};

struct AdminAccessView {
  bool granted = false;
  std::optional<restaurant::ManagerEntry> manager;
  bool pin_kept = false;
  bool online = false;
  bool available = false;
  std::string staff_page;
};

// "kotLocalId" ... "onHub", in that order.
pos::JsonValue kot_print_job_json(const restaurant::KotPrintJob& job);
pos::JsonValue kot_print_jobs_json(const std::vector<restaurant::KotPrintJob>& jobs);
// {"jobs", "hub"}, "hub" one of "none", "answered", "unreachable", "older".
pos::JsonValue kitchen_queue_json(const KitchenQueueView& queue);

// The 80 mm and then the 58 mm profile, each with the default code-page slots.
std::vector<restaurant::PrinterProfile> printer_preset_profiles();

// {"granted", "manager", "approverRoles"}, "manager" null without one.
pos::JsonValue settings_access_json(const SettingsAccessView& access);
// {"granted", "manager", "pinKept", "online", "available", "staffPage"}.
pos::JsonValue admin_access_json(const AdminAccessView& access);

}  // namespace tovira::commands
