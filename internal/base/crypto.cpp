#include "internal/base/crypto.h"

#include <crypt.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace tidemarsh {

namespace {
std::string Hex(const unsigned char* p, size_t n) {
  static const char* kHex = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kHex[p[i] >> 4];
    out[2 * i + 1] = kHex[p[i] & 15];
  }
  return out;
}

crypt_data* ThreadCryptData() {
  // struct crypt_data is 32 KiB: one zeroed block per thread on the heap.
  thread_local std::unique_ptr<crypt_data> data(new crypt_data());
  return data.get();
}
}  // namespace

Result<std::string> HashPassword(std::string_view password) {
  if (password.size() > kMaxPasswordBytes) return Status::Error("密码长度不能超过 72 字节");
  if (password.find('\0') != std::string_view::npos) return Status::Error("密码不能包含空字符");
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$2b$", 10, nullptr, 0, salt, sizeof salt))
    return Status::Error("生成密码盐失败");
  std::string pw(password);
  crypt_data* data = ThreadCryptData();
  std::memset(data, 0, sizeof *data);
  const char* h = crypt_rn(pw.c_str(), salt, data, sizeof *data);
  if (!h || h[0] == '*') return Status::Error("密码加密失败");
  return std::string(h);
}

bool VerifyPassword(std::string_view password, const std::string& hash) {
  if (hash.size() < 7 || hash[0] != '$') return false;
  // bcrypt stops at the first NUL: "pw\0x" must not pass for "pw".
  if (password.find('\0') != std::string_view::npos) return false;
  std::string pw(password);
  crypt_data* data = ThreadCryptData();
  std::memset(data, 0, sizeof *data);
  const char* h = crypt_rn(pw.c_str(), hash.c_str(), data, sizeof *data);
  if (!h || h[0] == '*') return false;
  size_t n = std::strlen(h);
  if (n != hash.size()) return false;
  // Constant-time comparison.
  unsigned char diff = 0;
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(h[i] ^ hash[i]);
  return diff == 0;
}

Result<std::string> RandomHex(size_t n) {
  std::vector<unsigned char> buf(n);
  if (RAND_bytes(buf.data(), static_cast<int>(n)) != 1) return Status::Error("随机数生成失败");
  return Hex(buf.data(), n);
}

std::string Sha256Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return Hex(md, len);
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_) EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::Update(const void* data, size_t n) {
  if (ctx_) EVP_DigestUpdate(ctx_, data, n);
}

std::string Sha256::Hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!ctx_ || EVP_DigestFinal_ex(ctx_, md, &len) != 1) return {};
  return tidemarsh::Hex(md, len);
}

Result<std::string> Sha256File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("无法读取文件: " + path);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return Status::Error("摘要计算失败");
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), buf.size());
    std::streamsize got = in.gcount();
    if (got > 0) EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(got));
  }
  if (in.bad()) return Status::Error("无法读取文件: " + path);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  return Hex(md, len);
}

std::string Base64Encode(std::string_view data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
  out.resize(n);
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  const Status bad = Status::Error("illegal base64 data");
  if (text.size() % 4 != 0) return bad;
  size_t pad = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '+' || c == '/';
    if (c == '=') {
      if (i + 2 < text.size()) return bad;  // '=' only in the last two places
      ++pad;
    } else if (!alpha || pad > 0) {
      return bad;
    }
  }
  if (text.empty()) return std::string();
  std::string out(text.size() / 4 * 3 + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return bad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

}  // namespace tidemarsh
