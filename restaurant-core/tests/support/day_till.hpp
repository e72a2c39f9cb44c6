#pragma once

// A registered till ("Till 2") of an outlet at three decimals in Tokyo, with
// Cash, Card and the service providers' Delivery modes, whose manager mgr
// (PIN 4321) is signed in; the business day's switches as each test sets
// them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/session/session.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant::testing {

// 03:00 UTC is noon in Tokyo: business date 2025-03-02.
inline const pos::Instant kDayTwo = std::chrono::sys_days{std::chrono::year{2025} / 3 / 2} + std::chrono::hours{3};

class DayTill {
 public:
  // `links` reach the service: the roots its own calls to the site trust.
  explicit DayTill(std::string_view restaurant = R"({"day_open_required":true})", SetupLinks links = {})
      : till(kDayTwo, nullptr, std::make_shared<pos::Session>(), nullptr, std::move(links)) {
    till.stand_ins.approvals->add("mgr", "4321", "Mona Manager");
    till.stand_ins.approvals->add("omar", "1111", "Omar Cashier", {"Cashier"});
    till.stand_ins.acting_user->answer = std::optional<std::string>("mgr");
    settings(restaurant);
    till.on_database([](pos::Connection& db) {
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.test', erp_user = 'till@erp.test', device_short = "
          "'T2', device_name = 'Till 2', pos_profile = 'Main Street POS', offline_prefix = 'T2-' WHERE id = 1");
      db.execute(
          "INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES "
          "('mgr', 'Mona Manager', 1, '[\"Restaurant Manager\"]', 'x')");
    });
  }

  // The outlet's restaurant settings object.
  void settings(std::string_view restaurant) {
    till.on_database([&](pos::Connection& db) {
      cache_outlet_profile(
          db, outlet_profile_json(
                  "Main Street POS", 3,
                  fmt::format(
                      R"("payment_methods":[{{"mode_of_payment":"Cash","type":"Cash","default":1}},)"
                      R"({{"mode_of_payment":"Card","type":"Bank"}},{{"mode_of_payment":"Delivery","type":"Bank"}}],)"
                      R"("restaurant":{})",
                      restaurant)));
    });
  }

  std::int64_t count(std::string_view sql) {
    std::int64_t n = 0;
    till.on_database([&](pos::Connection& db) { n = std::get<0>(db.query<std::int64_t>(sql).at(0)); });
    return n;
  }

  std::vector<std::string> texts(std::string_view sql) {
    std::vector<std::string> out;
    till.on_database([&](pos::Connection& db) {
      for (const auto& [text] : db.query<std::string>(sql)) out.push_back(text);
    });
    return out;
  }

  ServiceOnDisk till;
  RestaurantService& service = till.service();
};

}  // namespace restaurant::testing
