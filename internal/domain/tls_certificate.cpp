#include "internal/domain/tls_certificate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "internal/base/crypto.h"

namespace tidemarsh::domain {

namespace {

namespace fs = std::filesystem;
using SysClock = std::chrono::system_clock;

struct Free {
  void operator()(X509* p) const { X509_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
  void operator()(GENERAL_NAMES* p) const { GENERAL_NAMES_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

Owned<BIO> ReadBio(const std::string& text) {
  return Owned<BIO>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

// Asks for no passphrase: an encrypted key does not read.
int NoPassphrase(char*, int, int, void*) { return -1; }

std::string TimeText(const ASN1_TIME* t) {
  std::tm tm{};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return "";
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
  return out;
}

std::string Fingerprint(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (X509_digest(cert, EVP_sha256(), md, &n) != 1) return "";
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    if (i) out += ':';
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

std::vector<std::string> AltNames(X509* cert) {
  std::vector<std::string> out;
  Owned<GENERAL_NAMES> names(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  if (!names) return out;
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(names.get(), i);
    if (g->type == GEN_DNS) {
      const ASN1_IA5STRING* s = g->d.dNSName;
      out.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                       static_cast<size_t>(ASN1_STRING_length(s)));
    } else if (g->type == GEN_IPADD) {
      const ASN1_OCTET_STRING* s = g->d.iPAddress;
      char text[64] = {};
      const int len = ASN1_STRING_length(s);
      const unsigned char* bytes = ASN1_STRING_get0_data(s);
      if (len == 4) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
        out.emplace_back(text);
      } else if (len == 16) {
        // The text form the listener lists its addresses in.
        in6_addr a;
        std::memcpy(&a, bytes, 16);
        if (inet_ntop(AF_INET6, &a, text, sizeof text)) out.emplace_back(text);
      }
    }
  }
  return out;
}

std::string CommonName(X509* cert) {
  char cn[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
  return cn;
}

CertificateInfo InfoOf(X509* cert) {
  CertificateInfo info;
  info.fingerprint = Fingerprint(cert);
  info.subject = CommonName(cert);
  info.not_before = TimeText(X509_get0_notBefore(cert));
  info.not_after = TimeText(X509_get0_notAfter(cert));
  info.alt_names = AltNames(cert);
  return info;
}

Status AddExtension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return Status::Error("证书扩展无法生成: " + value);
  const int added = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  return added == 1 ? Status::OK() : Status::Error("证书扩展无法写入");
}

std::string KeyPath(const CertificateFiles& f) {
  return (fs::path(f.folder) / "server.key").string();
}
std::string CertPath(const CertificateFiles& f) {
  return (fs::path(f.folder) / "server.crt").string();
}
std::string MarkPath(const CertificateFiles& f) {
  return (fs::path(f.folder) / "self-signed").string();
}

Result<std::optional<std::string>> ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Status::Error(path + ": " + std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  return std::optional<std::string>(text.str());
}

// Writes `text` beside `path` (0600) and moves it into place, so a reader
// never sees half a file.
Status WriteFileAtomically(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  ::unlink(tmp.c_str());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Status::Error(tmp + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return Status::Error(tmp + ": " + why);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return Status::Error(tmp + ": " + std::strerror(errno));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(tmp.c_str());
    return Status::Error(path + ": " + why);
  }
  return Status::OK();
}

Status Store(const CertificateFiles& f, const TlsIdentity& id, bool self_signed) {
  std::error_code ec;
  fs::create_directories(f.folder, ec);
  if (ec) return Status::Error(f.folder + ": " + ec.message());
  fs::permissions(f.folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return Status::Error(f.folder + ": " + ec.message());
  // The key first: a certificate never names a key that is not there yet.
  TM_RETURN_IF_ERROR(WriteFileAtomically(KeyPath(f), id.key_pem));
  TM_RETURN_IF_ERROR(WriteFileAtomically(CertPath(f), id.cert_pem));
  if (self_signed) return WriteFileAtomically(MarkPath(f), "");
  if (::unlink(MarkPath(f).c_str()) != 0 && errno != ENOENT)
    return Status::Error(MarkPath(f) + ": " + std::strerror(errno));
  return Status::OK();
}

}  // namespace

Result<TlsIdentity> MakeSelfSignedCertificate(const MachineNames& machine,
                                              SysClock::time_point now) {
  ERR_clear_error();
  Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
  if (!key) return Status::Error("无法生成密钥");
  Owned<X509> cert(X509_new());
  if (!cert || X509_set_version(cert.get(), 2) != 1) return Status::Error("无法生成证书");

  TM_ASSIGN_OR_RETURN(std::string serial_hex, RandomHex(16));
  serial_hex[0] = '7';  // positive, and never zero
  BIGNUM* bn = nullptr;
  if (BN_hex2bn(&bn, serial_hex.c_str()) == 0) return Status::Error("无法生成证书序号");
  Owned<BIGNUM> serial(bn);
  if (!BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
    return Status::Error("无法生成证书序号");

  const time_t start = SysClock::to_time_t(now) - 3600;
  if (!ASN1_TIME_set(X509_getm_notBefore(cert.get()), start) ||
      !ASN1_TIME_set(X509_getm_notAfter(cert.get()),
                     start + 3600 + static_cast<time_t>(kSelfSignedDays) * 86400))
    return Status::Error("无法写入证书有效期");
  if (X509_set_pubkey(cert.get(), key.get()) != 1) return Status::Error("无法写入证书公钥");

  X509_NAME* name = X509_get_subject_name(cert.get());
  const std::string cn =
      "潮田宝 Tidemarsh" + (machine.names.empty() ? std::string() : " " + machine.names.front());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("潮田宝 Tidemarsh"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  if (X509_set_issuer_name(cert.get(), name) != 1) return Status::Error("无法写入证书签发者");

  std::string alt = "DNS:localhost";
  for (const std::string& n : machine.names) alt += ",DNS:" + n;
  for (const std::string& a : machine.addresses) alt += ",IP:" + a;
  // Self-signed and installed on a phone as its own root: a CA without
  // subordinates that serves this one machine.
  TM_RETURN_IF_ERROR(AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0"));
  TM_RETURN_IF_ERROR(
      AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign"));
  TM_RETURN_IF_ERROR(AddExtension(cert.get(), NID_ext_key_usage, "serverAuth"));
  TM_RETURN_IF_ERROR(AddExtension(cert.get(), NID_subject_key_identifier, "hash"));
  TM_RETURN_IF_ERROR(AddExtension(cert.get(), NID_subject_alt_name, alt));
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) return Status::Error("无法签署证书");

  Owned<BIO> cert_out(BIO_new(BIO_s_mem()));
  Owned<BIO> key_out(BIO_new(BIO_s_mem()));
  if (!cert_out || !key_out || PEM_write_bio_X509(cert_out.get(), cert.get()) != 1 ||
      PEM_write_bio_PrivateKey(key_out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
          1)
    return Status::Error("无法写出证书");
  return TlsIdentity{BioText(cert_out.get()), BioText(key_out.get())};
}

Result<CertificateInfo> CheckCertificate(const TlsIdentity& id, SysClock::time_point now) {
  ERR_clear_error();
  auto cert_bio = ReadBio(id.cert_pem);
  Owned<X509> cert(cert_bio ? PEM_read_bio_X509(cert_bio.get(), nullptr, NoPassphrase, nullptr)
                            : nullptr);
  if (!cert) return Status::InvalidInput("证书无法读取");
  // The rest of the chain must read too.
  while (Owned<X509> next{PEM_read_bio_X509(cert_bio.get(), nullptr, NoPassphrase, nullptr)}) {
  }
  const unsigned long end = ERR_peek_last_error();
  if (end && !(ERR_GET_LIB(end) == ERR_LIB_PEM && ERR_GET_REASON(end) == PEM_R_NO_START_LINE))
    return Status::InvalidInput("证书无法读取");
  ERR_clear_error();

  auto key_bio = ReadBio(id.key_pem);
  Owned<EVP_PKEY> key(
      key_bio ? PEM_read_bio_PrivateKey(key_bio.get(), nullptr, NoPassphrase, nullptr) : nullptr);
  ERR_clear_error();
  if (!key) return Status::InvalidInput("私钥无法读取（应为未加密的 PEM 私钥）");
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    return Status::InvalidInput("证书与私钥不匹配");
  }
  time_t t = SysClock::to_time_t(now);
  if (X509_cmp_time(X509_get0_notAfter(cert.get()), &t) <= 0)
    return Status::InvalidInput("证书已过期");
  if (X509_cmp_time(X509_get0_notBefore(cert.get()), &t) > 0)
    return Status::InvalidInput("证书尚未生效");
  return InfoOf(cert.get());
}

Result<std::optional<TlsIdentity>> LoadCertificate(const CertificateFiles& files) {
  TM_ASSIGN_OR_RETURN(std::optional<std::string> cert, ReadFileText(CertPath(files)));
  TM_ASSIGN_OR_RETURN(std::optional<std::string> key, ReadFileText(KeyPath(files)));
  if (!cert || !key) return std::optional<TlsIdentity>();
  return std::optional<TlsIdentity>(TlsIdentity{std::move(*cert), std::move(*key)});
}

Result<std::optional<CertificateInfo>> DescribeCertificate(const CertificateFiles& files) {
  TM_ASSIGN_OR_RETURN(std::optional<TlsIdentity> stored, LoadCertificate(files));
  if (!stored) return std::optional<CertificateInfo>();
  auto bio = ReadBio(stored->cert_pem);
  Owned<X509> cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, NoPassphrase, nullptr) : nullptr);
  ERR_clear_error();
  if (!cert) return Status::Error(CertPath(files) + ": 证书无法读取");
  CertificateInfo info = InfoOf(cert.get());
  info.own = IsOwnCertificate(files);
  return std::optional<CertificateInfo>(std::move(info));
}

bool IsOwnCertificate(const CertificateFiles& files) {
  struct stat st;
  return ::stat(CertPath(files).c_str(), &st) == 0 && ::stat(MarkPath(files).c_str(), &st) != 0;
}

Result<TlsIdentity> EnsureCertificate(const CertificateFiles& files, const MachineNames& machine,
                                      SysClock::time_point now) {
  TM_ASSIGN_OR_RETURN(std::optional<TlsIdentity> stored, LoadCertificate(files));
  if (stored) {
    const bool own = IsOwnCertificate(files);
    // The farm's own is served as installed; a fault in it is the farm's to see.
    if (own) {
      auto checked = CheckCertificate(*stored, now);
      if (!checked.ok()) return Status::InvalidInput("已安装的证书不可用: " + checked.message());
      return std::move(*stored);
    }
    auto checked = CheckCertificate(*stored, now + std::chrono::hours(24 * 30));
    if (checked.ok()) {
      bool covers = true;
      for (const auto* list : {&machine.addresses, &machine.names})
        for (const std::string& n : *list)
          covers = covers && std::find(checked->alt_names.begin(), checked->alt_names.end(), n) !=
                                 checked->alt_names.end();
      if (covers) return std::move(*stored);
    }
  }
  TM_ASSIGN_OR_RETURN(TlsIdentity made, MakeSelfSignedCertificate(machine, now));
  TM_RETURN_IF_ERROR(Store(files, made, true));
  return made;
}

Result<CertificateInfo> InstallOwnCertificate(const CertificateFiles& files, const TlsIdentity& id,
                                              SysClock::time_point now) {
  TM_ASSIGN_OR_RETURN(CertificateInfo info, CheckCertificate(id, now));
  TM_RETURN_IF_ERROR(Store(files, id, false));
  info.own = true;
  return info;
}

}  // namespace tidemarsh::domain
