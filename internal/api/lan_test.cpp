// Server mode over real TLS: the LAN listener on an ephemeral port of
// 127.0.0.1 (standing in for the farm's network address) with a certificate
// made in the test, beside the unchanged loopback listener.
#include "internal/api/lan.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "internal/domain/tls_certificate.h"
#include "tests/testing/api_client.h"

namespace tidemarsh::api {
namespace {

using testing::Answer;
using testing::Json;
using testing::TestServer;
using Clock = std::chrono::system_clock;

constexpr const char* kName = "farm-pc.local";

// A TestServer in server mode, and an HTTPS client of its LAN side that
// trusts the test's certificate and checks the name in it.
class LanServer {
 public:
  LanServer() {
    auto made = domain::MakeSelfSignedCertificate({{"127.0.0.1"}, {kName}}, Clock::now());
    EXPECT_TRUE(made.ok()) << made.message();
    id_ = *made;
    ca_ = t.data_dir() + "/test-ca.pem";
    std::ofstream(ca_) << id_.cert_pem;
    auto port = t.server().StartLan({{"127.0.0.1"}, 0, {kName}, id_.cert_pem, id_.key_pem});
    EXPECT_TRUE(port.ok()) << port.message();
    port_ = port.ok() ? *port : 0;
    client_ = Client();
  }

  std::unique_ptr<httplib::SSLClient> Client() const {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port_);
    c->set_ca_cert_path(ca_.c_str());
    c->enable_server_certificate_verification(true);
    c->set_read_timeout(30, 0);
    return c;
  }

  Answer Send(const std::string& method, const std::string& path, const std::string& body = "",
              const std::string& token = "", httplib::Headers headers = {}) {
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    const std::string full = "/api" + path;
    httplib::Result r = method == "GET"   ? client_->Get(full, headers)
                        : method == "PUT" ? client_->Put(full, headers, body, "application/json")
                                          : client_->Post(full, headers, body, "application/json");
    Answer a;
    if (!r) {
      ADD_FAILURE() << method << " " << path << ": " << httplib::to_string(r.error());
      return a;
    }
    a.status = r->status;
    a.raw = r->body;
    a.body = Json::parse(r->body, nullptr, false);
    if (a.body.is_discarded()) a.body = nullptr;
    if (const auto it = r->headers.find("Access-Control-Allow-Origin"); it != r->headers.end())
      a.raw += "\nACAO " + it->second;
    return a;
  }
  Answer Login(const std::string& user, const std::string& pw = "pearl905") {
    return Send("POST", "/auth/login", Json{{"username", user}, {"password", pw}}.dump());
  }
  std::string Port() const { return std::to_string(port_); }

  TestServer t;

 private:
  domain::TlsIdentity id_;
  std::string ca_;
  int port_ = 0;
  std::unique_ptr<httplib::SSLClient> client_;
};

// A worker account made on the loopback side; returns its id.
int64_t MakeWorker(TestServer& t, const std::string& admin, const std::string& name,
                   Json extra = Json::object()) {
  Json body = {
      {"username", name},
      {"password", "secret88"},
      {"name", name},
      {"role_code", "worker"},
      {"pond_ids",
       Json::array({*t.store().QueryInt("SELECT MIN(id) FROM pond WHERE is_deleted = 0")})}};
  body.update(extra);
  Answer a = t.Post("/users", body.dump(), admin);
  EXPECT_EQ(a.status, 200) << a.raw;
  return *t.store().QueryInt("SELECT id FROM sys_user WHERE username = ?", {name});
}

TEST(LanListener, ServesTlsOnlyWithTheLanHostsAndOrigins) {
  LanServer s;
  // Plain HTTP to the LAN port gets no answer.
  httplib::Client plain("127.0.0.1", std::stoi(s.Port()));
  plain.set_read_timeout(5, 0);
  auto r = plain.Get("/api/public/info");
  EXPECT_TRUE(!r || r->status != 200);

  const std::string p = ":" + s.Port();
  const std::string loop = ":" + std::to_string(s.t.server().port());
  struct Case {
    const char* what;
    std::string host;
    std::string origin;  // "" for none
    int status;
  } cases[] = {
      {"the address", "127.0.0.1" + p, "", 200},
      {"the machine's name", std::string(kName) + p, "https://" + std::string(kName) + p, 200},
      {"the address as origin", "127.0.0.1" + p, "https://127.0.0.1" + p, 200},
      {"another name", "evil.example" + p, "", 403},
      {"the loopback listener's host", "127.0.0.1" + loop, "", 403},
      {"localhost", "localhost" + p, "", 403},
      {"plain http origin", "127.0.0.1" + p, "http://127.0.0.1" + p, 403},
      {"the window's origin", "127.0.0.1" + p, "tidemarsh://app", 403},
      {"another site", std::string(kName) + p, "https://evil.example", 403},
  };
  for (const Case& c : cases) {
    httplib::Headers h{{"Host", c.host}};
    if (!c.origin.empty()) h.emplace("Origin", c.origin);
    Answer a = s.Send("GET", "/public/info", "", "", h);
    EXPECT_EQ(a.status, c.status) << c.what << " " << a.raw;
    if (c.status == 200 && !c.origin.empty()) {
      EXPECT_NE(a.raw.find("ACAO " + c.origin), std::string::npos) << c.what;
    }
  }
  // The loopback listener keeps its own rules: a LAN origin is no origin there.
  Answer a =
      s.t.Send("GET", "/public/info", "", "", {{"Origin", "https://" + std::string(kName) + p}});
  EXPECT_EQ(a.status, 403);
}

TEST(LanListener, LoopbackOnlyAccountsAndSessionsOfTheLan) {
  LanServer s;
  const std::string admin = s.t.Login();
  // The owner is limited to this machine until allowed; told so only with
  // the right password.
  Answer owner = s.Login("admin");
  EXPECT_EQ(owner.status, 403) << owner.raw;
  EXPECT_EQ(owner.message(), "此账号只允许在本机登录");
  EXPECT_EQ(s.Login("admin", "wrong-pw").message(), "账号或密码错误");

  const int64_t wang = MakeWorker(s.t, admin, "wang");
  Answer signed_in = s.Login("wang", "secret88");
  ASSERT_EQ(signed_in.status, 200) << signed_in.raw;
  const std::string lan_token = signed_in.data()["token"];
  EXPECT_EQ(s.Send("GET", "/auth/me", "", lan_token).status, 200);
  // A token of this machine's desk opens nothing on the LAN.
  EXPECT_EQ(s.Send("GET", "/auth/me", "", admin).status, 401);

  // Limited to this machine: the LAN session stops, the desk still signs in.
  const std::string id = std::to_string(wang);
  Json edit = {
      {"name", "wang"},
      {"role_code", "worker"},
      {"status", 1},
      {"pond_ids",
       Json::array({*s.t.store().QueryInt("SELECT MIN(id) FROM pond WHERE is_deleted = 0")})},
      {"lan_allowed", false}};
  ASSERT_EQ(s.t.Put("/users/" + id, edit.dump(), admin).status, 200);
  EXPECT_EQ(s.Send("GET", "/auth/me", "", lan_token).status, 401);
  EXPECT_EQ(s.Login("wang", "secret88").status, 403);
  EXPECT_FALSE(s.t.Login("wang", "secret88").empty());
  // An edit without the field keeps it.
  edit.erase("lan_allowed");
  ASSERT_EQ(s.t.Put("/users/" + id, edit.dump(), admin).status, 200);
  EXPECT_EQ(s.Login("wang", "secret88").status, 403);

  // Allowed by an owner, the owner signs in from the LAN too.
  Json me = {{"name", "系统管理员"},
             {"role_code", "owner"},
             {"status", 1},
             {"pond_ids", Json::array()},
             {"lan_allowed", true}};
  ASSERT_EQ(s.t.Put("/users/1", me.dump(), admin).status, 200);
  EXPECT_EQ(s.Login("admin").status, 200);
  Answer list = s.t.Get("/users", admin);
  EXPECT_EQ(list.data()["list"][0]["lan_allowed"], 1);
  EXPECT_EQ(list.data()["list"][1]["lan_allowed"], 0);
  // A new owner account starts on this machine only, a new worker not.
  MakeWorker(s.t, admin, "boss2", {{"role_code", "owner"}});
  MakeWorker(s.t, admin, "li");
  auto flags = s.t.store().Query(
      "SELECT username, lan_allowed FROM sys_user WHERE username IN ('boss2', 'li') ORDER BY id");
  EXPECT_EQ(flags->dump(),
            R"([{"username":"boss2","lan_allowed":0},{"username":"li","lan_allowed":1}])");
}

TEST(LanListener, LanSessionsEndAfterTwelveHoursIdle) {
  LanServer s;
  auto now = Clock::now();
  s.t.server().sessions().SetClockForTest([&] { return now; });
  const std::string admin = s.t.Login();
  MakeWorker(s.t, admin, "wang");
  const std::string token = s.Login("wang", "secret88").data()["token"];
  now += std::chrono::hours(11);
  EXPECT_EQ(s.Send("GET", "/auth/me", "", token).status, 200);  // use moves the limit on
  now += std::chrono::hours(11);
  EXPECT_EQ(s.Send("GET", "/auth/me", "", token).status, 200);
  now += std::chrono::hours(12) + std::chrono::seconds(1);
  Answer late = s.Send("GET", "/auth/me", "", token);
  EXPECT_EQ(late.status, 401);
  EXPECT_EQ(late.message(), "登录已过期，请重新登录");
  // The desk's session of the same hours is the 24-hour one, as before.
  now = Clock::now();
  const std::string desk = s.t.Login();
  now += std::chrono::hours(13);
  EXPECT_EQ(s.t.Get("/auth/me", desk).status, 200);
}

TEST(LanListener, FailuresAreCountedPerAddressAndLoggedWithIt) {
  LanServer s;
  const std::string admin = s.t.Login();
  MakeWorker(s.t, admin, "wang");
  ASSERT_EQ(s.Login("wang", "secret88").status, 200);
  // Different names each time: the address is locked, even for a right password.
  for (int i = 0; i < http::LoginGuard::kAddressFailuresToLock; ++i)
    EXPECT_EQ(s.Login("guess" + std::to_string(i), "nope-nope").status, 401) << i;
  Answer locked = s.Login("wang", "secret88");
  EXPECT_EQ(locked.status, 429) << locked.raw;
  // The desk's sign-in is another guard's: untouched by the LAN.
  EXPECT_FALSE(s.t.Login("wang", "secret88").empty());

  // Every LAN sign-in, success and failure, is a log row with its address.
  auto rows = s.t.store().Query(
      "SELECT username, action, detail, ip FROM sys_log WHERE module = '用户登录' "
      "AND detail LIKE '%局域网%' ORDER BY id");
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u + http::LoginGuard::kAddressFailuresToLock);
  EXPECT_EQ(
      (*rows)[0].dump(),
      R"({"username":"wang","action":"登录","detail":"登录系统（局域网）","ip":"127.0.0.1"})");
  EXPECT_EQ(
      (*rows)[1].dump(),
      R"({"username":"guess0","action":"登录失败","detail":"账号或密码错误（局域网）","ip":"127.0.0.1"})");
  // The desk's own rows stay as they were.
  auto desk = s.t.store().QueryOne(
      "SELECT detail FROM sys_log WHERE username = 'wang' ORDER BY id DESC LIMIT 1");
  EXPECT_EQ((*desk)["detail"], "登录系统");
}

TEST(LanListener, AStreamedListArrivesWholeOverTls) {
  LanServer s;
  const std::string admin = s.t.Login();
  Json me = {{"name", "系统管理员"},
             {"role_code", "owner"},
             {"status", 1},
             {"pond_ids", Json::array()},
             {"lan_allowed", true}};
  ASSERT_EQ(s.t.Put("/users/1", me.dump(), admin).status, 200);
  const std::string lan = s.Login("admin").data()["token"];
  // Far more than one piece of the stream (64 KiB).
  ASSERT_TRUE(s.t.store()
                  .Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                        "WHERE i < 3000) INSERT INTO sys_log(log_time, username, module, action, "
                        "detail) SELECT '2026-01-01 08:00:00', 'admin', '测试', '写入', "
                        "printf('%0200d', i) FROM n")
                  .ok());
  Answer desk = s.t.Get("/logs?pageSize=5000", admin);
  Answer far = s.Send("GET", "/logs?pageSize=5000", "", lan);
  ASSERT_EQ(far.status, 200);
  ASSERT_GT(desk.raw.size(), 600u * 1024);
  EXPECT_GE(far.data()["list"].size(), 3000u);
  EXPECT_EQ(far.data(), desk.data());
}

TEST(LanSettingsApi, SettingsCertificateAndTheBusinessParametersApart) {
  LanServer s;
  const std::string admin = s.t.Login();
  Answer bad = s.t.Put("/system/lan", R"({"enabled":true,"port":80})", admin);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.message(), "端口应为 1024 至 65535 之间的整数");
  ASSERT_EQ(s.t.Put("/system/lan", R"({"enabled":true,"port":9443})", admin).status, 200);
  // The business parameters neither show nor write the server mode's keys.
  Answer configs = s.t.Get("/configs", admin);
  EXPECT_FALSE(configs.data().contains("lan_port")) << configs.raw;
  ASSERT_EQ(s.t.Put("/configs", R"({"lan_port":"2000","lan_enabled":"0"})", admin).status, 200);

  Answer got = s.t.Get("/system/lan", admin);
  ASSERT_EQ(got.status, 200) << got.raw;
  const Json& d = got.data();
  EXPECT_EQ(d["enabled"], true);
  EXPECT_EQ(d["port"], 9443);
  EXPECT_EQ(d["running"], true);
  EXPECT_EQ(d["restart_needed"], true);  // 9443 is not the port it runs on
  ASSERT_EQ(d["addresses"].size(), 2u);
  EXPECT_EQ(d["addresses"][0]["url"], "https://127.0.0.1:" + s.Port() + "/");
  EXPECT_EQ(d["addresses"][1]["url"], "https://" + std::string(kName) + ":" + s.Port() + "/");
  EXPECT_GT(d["addresses"][0]["qr_size"].get<int>(), 20);
  EXPECT_FALSE(d["addresses"][0]["qr_path"].get<std::string>().empty());
  EXPECT_TRUE(d["certificate"].is_null());  // none in the data folder yet

  // The farm's own: refused when it does not fit, stored 0600 when it does.
  auto own = *domain::MakeSelfSignedCertificate({{"10.0.0.2"}, {"office"}}, Clock::now());
  auto other = *domain::MakeSelfSignedCertificate({{"10.0.0.2"}, {"office"}}, Clock::now());
  Answer mismatch =
      s.t.Post("/system/lan/certificate",
               Json{{"cert_pem", own.cert_pem}, {"key_pem", other.key_pem}}.dump(), admin);
  EXPECT_EQ(mismatch.status, 400);
  EXPECT_EQ(mismatch.message(), "证书与私钥不匹配");
  Answer empty = s.t.Post("/system/lan/certificate", R"({"cert_pem":" "})", admin);
  EXPECT_EQ(empty.message(), "请提供证书和私钥");
  Answer installed =
      s.t.Post("/system/lan/certificate",
               Json{{"cert_pem", own.cert_pem}, {"key_pem", own.key_pem}}.dump(), admin);
  ASSERT_EQ(installed.status, 200) << installed.raw;
  Answer after = s.t.Get("/system/lan", admin);
  EXPECT_EQ(after.data()["certificate"]["fingerprint"], installed.data()["fingerprint"]);
  EXPECT_EQ(after.data()["certificate"]["own"], true);
  struct stat st {};
  ASSERT_EQ(::stat((LanCertificateFiles(s.t.store()).folder + "/server.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Changing them takes the settings action; a worker may not.
  const std::string worker = s.t.LoginAs("worker");
  EXPECT_EQ(s.t.Put("/system/lan", R"({"enabled":false})", worker).status, 403);
}

}  // namespace
}  // namespace tidemarsh::api
