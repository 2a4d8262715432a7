// The LAN listener's certificate: made here, checked when the farm brings
// its own, kept in the data folder and made again when it no longer fits.
#include "internal/domain/tls_certificate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "internal/domain/lan_settings.h"
#include "tests/testing/temp_dir.h"
#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

using std::chrono::hours;
using Clock = std::chrono::system_clock;

const MachineNames kMachine{{"192.168.1.20", "fd00::20"}, {"farm-pc", "farm-pc.local"}};

unsigned Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(TlsCertificate, MadeHereNamesTheMachineAndChecksAsValid) {
  const auto now = Clock::now();
  auto made = MakeSelfSignedCertificate(kMachine, now);
  ASSERT_TRUE(made.ok()) << made.message();
  auto info = CheckCertificate(*made, now);
  ASSERT_TRUE(info.ok()) << info.message();
  EXPECT_EQ(info->alt_names, (std::vector<std::string>{"localhost", "farm-pc", "farm-pc.local",
                                                       "192.168.1.20", "fd00::20"}));
  EXPECT_EQ(info->fingerprint.size(), 32u * 3 - 1);
  EXPECT_EQ(info->subject, "潮田宝 Tidemarsh farm-pc");
  // Valid from an hour before now, for 825 days.
  EXPECT_TRUE(CheckCertificate(*made, now + hours(24 * kSelfSignedDays - 2)).ok());
  EXPECT_EQ(CheckCertificate(*made, now + hours(24 * kSelfSignedDays + 1)).message(), "证书已过期");
  EXPECT_EQ(CheckCertificate(*made, now - hours(2)).message(), "证书尚未生效");
}

TEST(TlsCertificate, TheFarmsOwnIsRefusedForEachFault) {
  const auto now = Clock::now();
  auto a = *MakeSelfSignedCertificate(kMachine, now);
  auto b = *MakeSelfSignedCertificate(kMachine, now);
  auto old = *MakeSelfSignedCertificate(kMachine, now - hours(24 * 900));
  std::string encrypted_key =
      "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIGbMFcGCSqGSIb3DQEFDTBKMCkGCSqGSIb3\n"
      "-----END ENCRYPTED PRIVATE KEY-----\n";
  struct Case {
    const char* what;
    TlsIdentity id;
    const char* message;
  } cases[] = {
      {"not PEM", {"hello", a.key_pem}, "证书无法读取"},
      {"a key for a certificate", {a.key_pem, a.key_pem}, "证书无法读取"},
      {"a broken second certificate",
       {a.cert_pem + "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", a.key_pem},
       "证书无法读取"},
      {"no key",
       {a.cert_pem, "-----BEGIN PRIVATE KEY-----\n-----END PRIVATE KEY-----\n"},
       "私钥无法读取（应为未加密的 PEM 私钥）"},
      {"an encrypted key", {a.cert_pem, encrypted_key}, "私钥无法读取（应为未加密的 PEM 私钥）"},
      {"another's key", {a.cert_pem, b.key_pem}, "证书与私钥不匹配"},
      {"expired", old, "证书已过期"},
  };
  for (const Case& c : cases) {
    auto r = CheckCertificate(c.id, now);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.kind(), ErrorKind::kInvalidInput) << c.what;
    EXPECT_EQ(r.message(), c.message) << c.what;
  }
  // A chain (the server's certificate, then another) is taken.
  EXPECT_TRUE(CheckCertificate({a.cert_pem + b.cert_pem, a.key_pem}, now).ok());
}

TEST(TlsCertificate, KeptInTheDataFolderAndMadeAgainWhenItNoLongerFits) {
  testing::TempDir dir;
  const CertificateFiles files{dir.Join("tls")};
  const auto now = Clock::now();
  EXPECT_FALSE(DescribeCertificate(files)->has_value());
  auto first = EnsureCertificate(files, kMachine, now);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(Mode(files.folder), 0700u);
  EXPECT_EQ(Mode(files.folder + "/server.key"), 0600u);
  EXPECT_EQ(Mode(files.folder + "/server.crt"), 0600u);
  EXPECT_FALSE(IsOwnCertificate(files));

  // The next start serves the same one.
  auto again = EnsureCertificate(files, kMachine, now + hours(24));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->cert_pem, first->cert_pem);
  // A new address, or 30 days before the end: a new one.
  MachineNames moved = kMachine;
  moved.addresses[0] = "192.168.1.77";
  auto remade = EnsureCertificate(files, moved, now + hours(24));
  ASSERT_TRUE(remade.ok());
  EXPECT_NE(remade->cert_pem, first->cert_pem);
  auto renewed = EnsureCertificate(files, moved, now + hours(24 * (kSelfSignedDays - 29)));
  ASSERT_TRUE(renewed.ok());
  EXPECT_NE(renewed->cert_pem, remade->cert_pem);

  // The farm's own is kept as installed, whatever it names; a faulty one is
  // refused and leaves the stored one in place.
  auto own = *MakeSelfSignedCertificate({{"10.1.1.1"}, {"office"}}, now);
  auto other = *MakeSelfSignedCertificate(kMachine, now);
  auto refused = InstallOwnCertificate(files, {own.cert_pem, other.key_pem}, now);
  EXPECT_EQ(refused.message(), "证书与私钥不匹配");
  EXPECT_EQ((*LoadCertificate(files))->cert_pem, renewed->cert_pem);
  auto installed = InstallOwnCertificate(files, own, now);
  ASSERT_TRUE(installed.ok()) << installed.message();
  EXPECT_TRUE(installed->own);
  EXPECT_TRUE(IsOwnCertificate(files));
  EXPECT_EQ(Mode(files.folder + "/server.key"), 0600u);
  auto served = EnsureCertificate(files, kMachine, now + hours(24));
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(served->cert_pem, own.cert_pem);
  EXPECT_EQ((*DescribeCertificate(files))->fingerprint, installed->fingerprint);
  // Expired, it stops the LAN side instead of being replaced behind the farm's back.
  auto late = EnsureCertificate(files, kMachine, now + hours(24 * 900));
  EXPECT_FALSE(late.ok());
  EXPECT_EQ(late.message(), "已安装的证书不可用: 证书已过期");
}

TEST(LanSettings, StoredWithTheirOwnKeysAndOverriddenAtStart) {
  testing::TempStore t;
  {
    auto tx = t.store().Begin();
    ASSERT_TRUE(tx.ok());
    EXPECT_EQ(SaveLanSettings(*tx, {true, 80}, "2026-01-01 00:00:00").message(),
              "端口应为 1024 至 65535 之间的整数");
    ASSERT_TRUE(SaveLanSettings(*tx, {true, 9443}, "2026-01-01 00:00:00").ok());
    ASSERT_TRUE(tx->Commit().ok());
  }
  auto conn = t.store().Acquire();
  struct Case {
    const char* listen;
    const char* port;
    bool ok;
    bool enabled;
    int served_port;
  } cases[] = {
      {"", "", true, true, 9443},        {"loopback", "", true, false, 9443},
      {"lan", "8800", true, true, 8800}, {"wifi", "", false, false, 0},
      {"lan", "80", false, false, 0},    {"lan", "x", false, false, 0},
      {"lan", "0", true, true, 0},
  };
  for (const Case& c : cases) {
    ::setenv("TIDEMARSH_LISTEN", c.listen, 1);
    ::setenv("TIDEMARSH_LAN_PORT", c.port, 1);
    auto s = LanSettingsAtStart(conn);
    ASSERT_EQ(s.ok(), c.ok) << c.listen << " " << c.port;
    if (!c.ok) continue;
    EXPECT_EQ(s->enabled, c.enabled) << c.listen;
    EXPECT_EQ(s->port, c.served_port) << c.listen;
  }
  ::unsetenv("TIDEMARSH_LISTEN");
  ::unsetenv("TIDEMARSH_LAN_PORT");
}

}  // namespace
}  // namespace tidemarsh::domain
