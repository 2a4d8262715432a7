#pragma once

#include <string>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/database/store.h"

namespace tidemarsh::domain {

// Server mode: whether the program also listens on the farm's network, and
// on which port. Stored in sys_config (group "lan": keys lan_enabled "0"/"1",
// lan_port); read once at start, so a change takes effect after a restart.
inline constexpr int kDefaultLanPort = 8791;

struct LanSettings {
  bool enabled = false;
  int port = kDefaultLanPort;
};

// The stored settings; absent keys read as the defaults (off, 8791).
Result<LanSettings> ReadLanSettings(db::Querier& q);
// Checks the port (1024 to 65535: "端口应为 1024 至 65535 之间的整数") and
// writes both keys. The caller commits and logs.
Status SaveLanSettings(db::Store::Tx& tx, const LanSettings& s, const std::string& now);
// What start-up serves: the stored settings, with TIDEMARSH_LISTEN ("lan"
// turns server mode on, "loopback" off) and TIDEMARSH_LAN_PORT (0: any free
// port) over them. A value of either that does not read is an error naming it.
Result<LanSettings> LanSettingsAtStart(db::Querier& q);

// The machine as the farm's network reaches it: its addresses (interfaces
// that are up; IPv4 other than loopback and link-local, then global IPv6) and
// its names (the host name and host.local), each once, in that order.
struct MachineNames {
  std::vector<std::string> addresses;
  std::vector<std::string> names;
};
MachineNames FindMachineNames();

}  // namespace tidemarsh::domain
