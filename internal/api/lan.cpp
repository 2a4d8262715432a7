// Server mode on the settings page: whether the program listens on the farm's
// network, what it listens on now, its certificate and the farm's own
// certificate installed in its place. The listener is the frame's
// (Server::StartLan); the settings and certificate rules are
// domain/lan_settings.h's and domain/tls_certificate.h's.
#include "internal/api/lan.h"

#include <cstdio>
#include <filesystem>

#include "internal/api/routes.h"
#include "internal/base/dates.h"
#include "internal/base/qr_code.h"
#include "internal/base/text.h"
#include "internal/domain/lan_settings.h"
#include "internal/domain/tls_certificate.h"
#include "internal/http/access.h"
#include "internal/http/body.h"
#include "internal/http/context.h"
#include "internal/http/oplog.h"
#include "internal/http/server.h"

namespace tidemarsh::api {

using namespace http;

namespace {

// Answers the settings page's requests about the LAN listener and brings that listener up at
// program start. UpdateLan and InstallCertificate only store settings or certificate files;
// neither touches a running listener, so their changes wait for StartServerMode at the next start.
// GetLan sets what is stored beside the listener's live state, so the page can show where the two
// differ. The handlers and the start share one certificate folder through LanCertificateFiles, and
// one URL form through AddressJson.
constexpr const char* kModule = "系统设置";
// Margin in modules on each side of the QR code: a 25-module code gives a qr_size of 25 + 2 * 4 =
// 33.
constexpr int kQuiet = 4;

Json CertificateJson(const domain::CertificateInfo& info) {
  Json j = Json::object();
  j["fingerprint"] = info.fingerprint;
  j["subject"] = info.subject;
  j["not_before"] = info.not_before;
  j["not_after"] = info.not_after;
  j["alt_names"] = info.alt_names;
  j["own"] = info.own;
  return j;
}

// The address a phone opens, with its QR code as SVG path data in module
// units (quiet zone included in qr_size).
Json AddressJson(const std::string& host, int port) {
  const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  Json j = Json::object();
  j["url"] = "https://" + h + ":" + std::to_string(port) + "/";
  auto qr = EncodeQr(j["url"].get<std::string>());
  // A URL that cannot be encoded gives an empty path and size 0; the url field still serves.
  j["qr_path"] = qr.ok() ? qr->SvgPath(kQuiet) : std::string();
  j["qr_size"] = qr.ok() ? qr->size + 2 * kQuiet : 0;
  return j;
}

Result<Json> GetLan(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  domain::LanSettings stored, next;
  {
    auto conn = c.store().Acquire();
    TM_ASSIGN_OR_RETURN(stored, domain::ReadLanSettings(conn));
    // What the next start serves: the environment may overrule the setting.
    auto at_start = domain::LanSettingsAtStart(conn);
    // If the start settings cannot be worked out, the stored ones stand in and the page still
    // opens.
    next = at_start.ok() ? *at_start : stored;
  }
  const LanState& running = c.server.lan();
  Json data = Json::object();
  data["enabled"] = stored.enabled;
  data["port"] = stored.port;
  data["listen_env"] = Getenv("TIDEMARSH_LISTEN");
  data["running"] = running.on;
  data["running_port"] = running.port;
  data["error"] = running.error;
  // Port 0 asks for no particular port, so it never counts as a difference. Running on 8443 with
  // 9443 next gives true; off now and off next gives false whatever the ports.
  data["restart_needed"] =
      next.enabled != running.on || (running.on && next.port != 0 && next.port != running.port);
  // Addresses first: a phone reaches them without a name service.
  Json addresses = Json::array();
  for (const auto* list : {&running.addresses, &running.names})
    for (const std::string& host : *list) addresses.push_back(AddressJson(host, running.port));
  data["addresses"] = std::move(addresses);
  // Read from the folder, not from the running listener, so this may already be the certificate of
  // the next start. None there gives null.
  TM_ASSIGN_OR_RETURN(std::optional<domain::CertificateInfo> cert,
                      domain::DescribeCertificate(LanCertificateFiles(c.store())));
  data["certificate"] = cert ? CertificateJson(*cert) : Json(nullptr);
  return data;
}

Result<Json> UpdateLan(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  TM_RETURN_IF_ERROR(CheckAction(c, "user:edit"));
  constexpr const char* kUnreadable = "请填写局域网服务设置";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::LanSettings s;
  s.enabled = b->Bool("enabled");
  // Clamped while still 64 bits wide: 4294976739 (2^32 + 9443) would narrow to a valid-looking
  // 9443, but becomes 70000, which is still no valid port.
  s.port = b->Has("port") ? static_cast<int>(std::clamp<int64_t>(b->Int("port"), 0, 70000))
                          : domain::kDefaultLanPort;
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_RETURN_IF_ERROR(domain::SaveLanSettings(tx, s, Now()));
  return CommitAndLog(c, tx,
                      {kModule, "修改", "局域网服务",
                       std::string(s.enabled ? "开启" : "关闭") + "局域网服务，端口 " +
                           std::to_string(s.port) + "（重启后生效）"});
}

Result<Json> InstallCertificate(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "setting"));
  TM_RETURN_IF_ERROR(CheckAction(c, "user:edit"));
  constexpr const char* kUnreadable = "请提供证书和私钥";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::TlsIdentity id{b->Text("cert_pem"), b->Text("key_pem")};
  // Text of blanks only counts as missing.
  if (!b->ok() || Trim(id.cert_pem).empty() || Trim(id.key_pem).empty())
    return Status::InvalidInput(kUnreadable);
  TM_ASSIGN_OR_RETURN(domain::CertificateInfo info,
                      domain::InstallOwnCertificate(LanCertificateFiles(c.store()), id,
                                                    std::chrono::system_clock::now()));
  // The certificate lives in files, so no transaction covers it; the log row is written only once
  // the install has succeeded.
  addLog(c, kModule, "修改", "局域网证书",
         "安装本场证书 " + info.subject + "，指纹 " + info.fingerprint + "（重启后生效）");
  return CertificateJson(info);
}

}  // namespace

domain::CertificateFiles LanCertificateFiles(const db::Store& store) {
  return {(std::filesystem::path(store.Dir()) / "tls").string()};
}

void StartServerMode(Server& srv, std::FILE* out) {
  auto settings = [&] {
    auto conn = srv.store().Acquire();
    return domain::LanSettingsAtStart(conn);
  }();
  auto fail = [&](const std::string& why) {
    srv.SetLanError(why);
    std::fprintf(out, "局域网服务启动失败: %s\n", why.c_str());
  };
  if (!settings.ok()) return fail(settings.message());
  // Switched off is no failure: nothing is printed and no error is set.
  if (!settings->enabled) return;
  domain::MachineNames machine = domain::FindMachineNames();
  if (machine.addresses.empty()) return fail("本机没有可用的局域网地址");
  // The machine's names and addresses must be known first, since the certificate is made for them.
  auto id = domain::EnsureCertificate(LanCertificateFiles(srv.store()), machine,
                                      std::chrono::system_clock::now());
  if (!id.ok()) return fail(id.message());
  auto port =
      srv.StartLan({machine.addresses, settings->port, machine.names, id->cert_pem, id->key_pem});
  if (!port.ok()) return fail(port.message());
  // Prints *port, the port StartLan reports, because the port in the settings may be 0.
  for (const auto* list : {&srv.lan().addresses, &srv.lan().names})
    for (const std::string& host : *list)
      std::fprintf(out, "Tidemarsh LAN: %s\n",
                   AddressJson(host, *port)["url"].get<std::string>().c_str());
}

void RegisterLanRoutes(Router& r) {
  r.Get("/system/lan", GetLan);
  r.Put("/system/lan", UpdateLan);
  r.Post("/system/lan/certificate", InstallCertificate);
}

}  // namespace tidemarsh::api
