#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/status.h"
#include "internal/domain/lan_settings.h"

namespace tidemarsh::domain {

// The LAN listener's certificate chain and private key, as PEM text.
struct TlsIdentity {
  std::string cert_pem;
  std::string key_pem;
};

// What the settings page shows of a certificate (the first of its chain).
struct CertificateInfo {
  std::string fingerprint;  // SHA-256 of the DER bytes, "AB:CD:…" (32 pairs)
  std::string subject;      // its common name
  std::string not_before;   // UTC, "YYYY-MM-DD HH:MM:SS"
  std::string not_after;
  std::vector<std::string> alt_names;  // DNS names and IP addresses
  bool own = false;                    // installed by the farm, not made here
};

// Days a certificate made here is valid: phones refuse a server certificate
// valid for longer than 825 days.
inline constexpr int kSelfSignedDays = 825;

// A new P-256 key and a self-signed certificate for it, valid from an hour
// before `now` for kSelfSignedDays, naming the machine's addresses and names
// (and "localhost") as subjectAltNames, for server authentication.
Result<TlsIdentity> MakeSelfSignedCertificate(const MachineNames& machine,
                                              std::chrono::system_clock::time_point now);

// Checks a chain and key as the farm hands them in: both read as PEM (an
// encrypted key does not), the key is the first certificate's, and that one
// is valid at `now`. kInvalidInput naming the fault ("证书无法读取",
// "私钥无法读取", "证书与私钥不匹配", "证书已过期", "证书尚未生效").
Result<CertificateInfo> CheckCertificate(const TlsIdentity& id,
                                         std::chrono::system_clock::time_point now);

// The files in `folder` (made 0700 as needed): server.crt and server.key,
// both 0600, and self-signed beside them for a certificate made here.
struct CertificateFiles {
  std::string folder;
};

// The identity stored in the folder; nullopt when there is none.
Result<std::optional<TlsIdentity>> LoadCertificate(const CertificateFiles& files);
// What the stored certificate is, expired or not; nullopt when there is none.
Result<std::optional<CertificateInfo>> DescribeCertificate(const CertificateFiles& files);
// Whether the stored certificate is the farm's own.
bool IsOwnCertificate(const CertificateFiles& files);
// The identity start-up serves: the stored one when it is the farm's own or
// when, made here, it is good for another 30 days and names every address
// and name of `machine`; else a new self-signed one, stored first.
Result<TlsIdentity> EnsureCertificate(const CertificateFiles& files, const MachineNames& machine,
                                      std::chrono::system_clock::time_point now);
// Checks (CheckCertificate) and stores the farm's own certificate and key in
// place of what is there; the listener takes them at the next start.
Result<CertificateInfo> InstallOwnCertificate(const CertificateFiles& files, const TlsIdentity& id,
                                              std::chrono::system_clock::time_point now);

}  // namespace tidemarsh::domain
