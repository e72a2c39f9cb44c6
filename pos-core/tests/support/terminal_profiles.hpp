#pragma once

// Outlet profiles with payment terminal elements, for the token tests.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/profile_text.hpp"

namespace pos::testing {

inline Bootstrap read(std::string_view text) {
  auto read = read_bootstrap_text(text);
  EXPECT_TRUE(read) << read.error().text() << "\n" << text;
  return read ? std::move(*read) : Bootstrap{};
}

// A profile listing these terminal elements.
inline std::string with_terminals(const std::vector<std::string>& terminals) {
  return profile_text(fmt::format(R"("payment_terminals":[{}])", fmt::join(terminals, ",")));
}

// A terminal element whose config holds a merchant id and the members given.
inline std::string terminal(std::string_view name, std::string_view provider, std::string_view config = "") {
  return fmt::format(
      R"({{"name":"{}","provider":"{}","mode_of_payment":"Cash","config":{{"merchant_id":"29610"{}{}}}}})", name,
      provider, config.empty() ? "" : ",", config);
}

inline std::vector<BootstrapPaymentTerminal> records(const JsonValue& profile) {
  return lenient_list(*profile.find("payment_terminals"), read_bootstrap_payment_terminal);
}

// "name=flag" for every terminal whose config carries "security_token_stored",
// in the records and in the document's elements.
inline std::vector<std::string> flags(const Bootstrap& bootstrap) {
  std::vector<std::string> out;
  for (const auto& t : bootstrap.payment_terminals) {
    if (const JsonValue* flag = t.config.find("security_token_stored")) {
      out.push_back(fmt::format("record {}={}", t.name, write_json(*flag)));
    }
  }
  for (const JsonValue& element : bootstrap.document.value().find("payment_terminals")->items()) {
    const JsonValue* config = element.find("config");
    if (const JsonValue* flag = config == nullptr ? nullptr : config->find("security_token_stored")) {
      out.push_back(fmt::format("element {}={}", write_json(*element.find("name")), write_json(*flag)));
    }
  }
  return out;
}

}  // namespace pos::testing
