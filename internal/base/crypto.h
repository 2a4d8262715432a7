#pragma once

#include <string>
#include <string_view>

#include "internal/base/status.h"

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace tidemarsh {

// bcrypt ("$2b$", cost 10) through libxcrypt. Passwords longer than 72 bytes
// would be cut silently by bcrypt, so callers refuse them first.
inline constexpr size_t kMaxPasswordBytes = 72;
Result<std::string> HashPassword(std::string_view password);
// True when `password` matches the stored bcrypt hash ($2a$/$2b$/$2y$). A
// password holding a NUL character matches nothing and cannot be hashed.
bool VerifyPassword(std::string_view password, const std::string& hash);

// `n` bytes from the system's secure random source as lower-case hex.
Result<std::string> RandomHex(size_t n);

// SHA-256 of a byte string or of a whole file (read in chunks), lower-case hex.
std::string Sha256Hex(std::string_view data);
Result<std::string> Sha256File(const std::string& path);

// SHA-256 fed in pieces, for bytes that pass through on their way elsewhere.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const void* data, size_t n);
  // The digest of everything fed so far, lower-case hex; ends the digest.
  std::string Hex();

 private:
  ::evp_md_ctx_st* ctx_;
};

// Standard Base64 with padding.
std::string Base64Encode(std::string_view data);
// Strict: only the standard alphabet, length a multiple of 4, correct padding.
Result<std::string> Base64Decode(std::string_view text);

}  // namespace tidemarsh
