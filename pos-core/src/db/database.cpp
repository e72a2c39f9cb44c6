#include "pos-core/src/db/database.hpp"

#include <sqlite3.h>

#include "pos-core/src/base/log.hpp"

namespace pos {

bool Database::roll_back_open_transaction() {
  if (!connection_.in_transaction()) return false;
  log_warn("rolled back a transaction a database job left open");
  sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  return true;
}

}  // namespace pos
