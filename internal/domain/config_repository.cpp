/*
 * Reads and writes the sys_config rows outside the group 'lan': both statements carry the same
 * filter, so a key of that group is neither listed nor overwritten.
 */
#include "internal/domain/config_repository.h"

#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

Status ConfigRepository::Upsert(const ConfigEntry& e, const std::string& now) {
  // Upserting a key of the group 'lan' changes no row yet returns OK, because .status() drops the
  // row count.
  return q_
      .Exec(
          "INSERT INTO sys_config(key, value, \"group\", updated_at) VALUES (?, ?, 'business', ?) "
          "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at "
          // The server mode's keys are its own page's (lan_settings.h).
          "WHERE sys_config.\"group\" IS NOT 'lan'",
          {e.key, e.value, now})
      .status();
}

Result<std::vector<ConfigEntry>> ConfigRepository::List() {
  return db::QueryAll(q_,
                      "SELECT key, value FROM sys_config WHERE \"group\" IS NOT 'lan' ORDER BY key",
                      {}, [](const db::Stmt& s) {
                        return ConfigEntry{s.Text(0), s.Text(1)};
                      });
}

}  // namespace tidemarsh::domain
