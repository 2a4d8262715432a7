#include "internal/base/field_cipher.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "internal/base/crypto.h"

namespace tidemarsh {

namespace {

constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
// Binds every sealed value to this program's field scheme.
constexpr std::string_view kAad = "tidemarsh-field-v1";

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Status SysError(const std::string& what, const std::string& path) {
  return Status::Error(what + " " + path + ": " + std::strerror(errno));
}

// Closes the descriptor on every path out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool ReadAll(int fd, unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

enum class Load { kRead, kMissing };

// Reads an existing key file; kMissing when there is none.
Result<Load> ReadKey(const std::string& path, std::array<unsigned char, 32>* key) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (f.fd < 0) {
    if (errno == ENOENT) return Load::kMissing;
    return SysError("无法读取密钥文件", path);
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return SysError("无法读取密钥文件", path);
  if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(key->size()))
    return Status::Error("密钥文件已损坏: " + path);
  if ((st.st_mode & 077) != 0 && ::fchmod(f.fd, 0600) != 0)
    return SysError("无法收紧密钥文件权限", path);
  if (!ReadAll(f.fd, key->data(), key->size())) return SysError("无法读取密钥文件", path);
  return Load::kRead;
}

// Writes a new random key beside `path` and links it into place, so the key
// file appears whole or not at all, and a file another process created first
// is kept (the link then fails with EEXIST and the caller reads that one).
Status CreateKey(const std::string& path) {
  std::array<unsigned char, 32> key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
    return Status::Error("随机数生成失败");
  auto suffix = RandomHex(8);
  if (!suffix.ok()) return suffix.status();
  const std::string tmp = path + ".tmp-" + *suffix;
  Status st;
  {
    Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (f.fd < 0) {
      OPENSSL_cleanse(key.data(), key.size());
      return SysError("无法创建密钥文件", tmp);
    }
    if (::fchmod(f.fd, 0600) != 0 || !WriteAll(f.fd, key.data(), key.size()) || ::fsync(f.fd) != 0)
      st = SysError("无法写入密钥文件", tmp);
  }
  OPENSSL_cleanse(key.data(), key.size());
  if (st.ok() && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST)
    st = SysError("无法创建密钥文件", path);
  ::unlink(tmp.c_str());
  return st;
}

}  // namespace

FieldCipher::~FieldCipher() { OPENSSL_cleanse(key_.data(), key_.size()); }

Result<std::shared_ptr<const FieldCipher>> FieldCipher::LoadOrCreate(const std::string& key_path) {
  std::array<unsigned char, kKeyBytes> key{};
  auto got = ReadKey(key_path, &key);
  if (!got.ok()) return got.status();
  if (*got == Load::kMissing) {
    TM_RETURN_IF_ERROR(CreateKey(key_path));
    got = ReadKey(key_path, &key);
    if (!got.ok()) return got.status();
    if (*got == Load::kMissing) return Status::Error("无法创建密钥文件 " + key_path);
  }
  auto cipher = std::make_shared<const FieldCipher>(key);
  OPENSSL_cleanse(key.data(), key.size());
  return std::shared_ptr<const FieldCipher>(std::move(cipher));
}

Result<std::shared_ptr<const FieldCipher>> FieldCipher::Shared(const std::string& key_path) {
  static std::mutex mu;
  static std::map<std::string, std::shared_ptr<const FieldCipher>> loaded;
  std::lock_guard<std::mutex> lock(mu);
  auto it = loaded.find(key_path);
  if (it != loaded.end()) return it->second;
  auto c = LoadOrCreate(key_path);
  if (!c.ok()) return c.status();
  loaded.emplace(key_path, *c);
  return *c;
}

Result<std::string> FieldCipher::Seal(std::string_view plain) const {
  const Status failed = Status::Error("加密失败");
  std::vector<unsigned char> out(kNonceBytes + plain.size() + kTagBytes);
  unsigned char* nonce = out.data();
  unsigned char* body = nonce + kNonceBytes;
  unsigned char* tag = body + plain.size();
  if (RAND_bytes(nonce, static_cast<int>(kNonceBytes)) != 1) return failed;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                        reinterpret_cast<const unsigned char*>(kAad.data()),
                        static_cast<int>(kAad.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), body, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), body + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag) != 1)
    return failed;
  return std::string(kPrefix) +
         Base64Encode(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
}

Result<std::string> FieldCipher::Open(std::string_view sealed) const {
  const Status bad = Status::Error("密文无法解密");
  if (sealed.substr(0, kPrefix.size()) != kPrefix) return bad;
  auto raw = Base64Decode(sealed.substr(kPrefix.size()));
  if (!raw.ok() || raw->size() < kNonceBytes + kTagBytes) return bad;
  const auto* nonce = reinterpret_cast<const unsigned char*>(raw->data());
  const unsigned char* body = nonce + kNonceBytes;
  const size_t n = raw->size() - kNonceBytes - kTagBytes;
  std::vector<unsigned char> tag(body + n, body + n + kTagBytes);
  std::string plain(n, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                        reinterpret_cast<const unsigned char*>(kAad.data()),
                        static_cast<int>(kAad.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &len, body, static_cast<int>(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes),
                          tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + len, &len) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return bad;
  }
  return plain;
}

}  // namespace tidemarsh
