/*
 * Keeps the LAN switch and port in sys_config and collects the addresses and host names under
 * which this machine can be reached. LanSettingsAtStart reads the stored values first and lets two
 * environment variables override them for this run, without writing anything back. SaveLanSettings
 * writes both rows in the caller's transaction, so they take effect together or not at all.
 */
#include "internal/domain/lan_settings.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "internal/base/text.h"
#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {

constexpr const char* kBadPort = "端口应为 1024 至 65535 之间的整数";

std::optional<int> ReadPort(std::string_view text) {
  auto n = ParseInt64(Trim(text));
  if (!n || *n < 1024 || *n > 65535) return std::nullopt;
  return static_cast<int>(*n);
}

void AddOnce(std::vector<std::string>& list, std::string value) {
  if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end())
    list.push_back(std::move(value));
}

}  // namespace

Result<LanSettings> ReadLanSettings(db::Querier& q) {
  LanSettings s;
  TM_RETURN_IF_ERROR(
      q.Each("SELECT key, value FROM sys_config WHERE key IN ('lan_enabled', 'lan_port')", {},
             [&](const db::Stmt& row) {
               const std::string key = row.Text(0);
               const std::string value = row.Text(1);
               if (key == "lan_enabled") s.enabled = Trim(value) == "1";
               // A stored port that is no number or out of range falls back to the default, so a
               // bad row does not stop the start. A bad port in the environment is an error
               // instead.
               if (key == "lan_port") s.port = ReadPort(value).value_or(kDefaultLanPort);
               return true;
             }));
  return s;
}

Status SaveLanSettings(db::Store::Tx& tx, const LanSettings& s, const std::string& now) {
  // This also refuses the port 0 that LanSettingsAtStart can return, which keeps it out of the
  // table.
  if (s.port < 1024 || s.port > 65535) return Status::InvalidInput(kBadPort);
  for (const auto& [key, value] :
       {std::pair<const char*, std::string>{"lan_enabled", s.enabled ? "1" : "0"},
        std::pair<const char*, std::string>{"lan_port", std::to_string(s.port)}}) {
    TM_RETURN_IF_ERROR(tx.Exec("INSERT INTO sys_config(key, value, \"group\", updated_at) "
                               "VALUES (?, ?, 'lan', ?) ON CONFLICT(key) DO UPDATE SET "
                               "value = excluded.value, \"group\" = 'lan', "
                               "updated_at = excluded.updated_at",
                               {std::string(key), value, now})
                           .status());
  }
  return Status::OK();
}

Result<LanSettings> LanSettingsAtStart(db::Querier& q) {
  TM_ASSIGN_OR_RETURN(LanSettings s, ReadLanSettings(q));
  const std::string listen = Trim(Getenv("TIDEMARSH_LISTEN"));
  if (listen == "lan") {
    s.enabled = true;
  } else if (listen == "loopback") {
    s.enabled = false;
  } else if (!listen.empty()) {
    return Status::InvalidInput("TIDEMARSH_LISTEN 应为 lan 或 loopback: \"" + listen + "\"");
  }
  const std::string port = Trim(Getenv("TIDEMARSH_LAN_PORT"));
  if (port == "0") {
    s.port = 0;  // any free port: for scripts and tests, never stored
  } else if (!port.empty()) {
    auto p = ReadPort(port);
    if (!p) return Status::InvalidInput("TIDEMARSH_LAN_PORT: " + std::string(kBadPort));
    s.port = *p;
  }
  return s;
}

MachineNames FindMachineNames() {
  MachineNames m;
  std::vector<std::string> v6;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      // ifa_addr can be null for an interface without an address, so it is tested before the
      // family is read.
      if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
      char text[INET6_ADDRSTRLEN] = {};
      if (i->ifa_addr->sa_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        const uint32_t host = ntohl(a->sin_addr.s_addr);
        // Loopback and link-local (169.254/16: no DHCP answer) reach no phone.
        if ((host >> 24) == 127 || (host >> 16) == 0xA9FE) continue;
        if (inet_ntop(AF_INET, &a->sin_addr, text, sizeof text)) AddOnce(m.addresses, text);
      } else if (i->ifa_addr->sa_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
        if (IN6_IS_ADDR_LINKLOCAL(&a->sin6_addr) || IN6_IS_ADDR_LOOPBACK(&a->sin6_addr)) continue;
        if (inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text)) AddOnce(v6, text);
      }
    }
    freeifaddrs(list);
  }
  // IPv6 addresses are gathered apart and added last, so that the IPv4 ones come first whatever
  // order the system lists them in.
  for (std::string& a : v6) AddOnce(m.addresses, std::move(a));
  char host[256] = {};
  // One byte is held back because a truncated name may come without its closing zero; the zeroed
  // buffer then supplies it.
  if (gethostname(host, sizeof host - 1) == 0) {
    std::string name = host;
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const bool usable =
        !name.empty() && name != "localhost" && std::all_of(name.begin(), name.end(), [](char ch) {
          return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '.';
        });
    if (usable) {
      AddOnce(m.names, name);
      // A name without a dot is also listed under .local, the domain of multicast DNS: "farm"
      // gives "farm" and "farm.local", while "farm.lan" stays as it is.
      if (name.find('.') == std::string::npos) AddOnce(m.names, name + ".local");
    }
  }
  return m;
}

}  // namespace tidemarsh::domain
