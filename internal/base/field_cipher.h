#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "internal/base/status.h"

namespace tidemarsh {

// Authenticated encryption of single text fields (personal data kept in the
// database) with AES-256-GCM through OpenSSL's EVP interface.
//
// The sealed form is "v1:" + Base64(nonce[12] || ciphertext || tag[16]); the
// prefix names the scheme so that a later one can be told apart. Every Seal
// draws a fresh random nonce, so sealing the same text twice gives two
// different results.
//
// The 32-byte key lives in a file readable only by its owner (0600). It is
// created with random bytes the first time it is needed and never replaced
// afterwards: a key file that cannot be read is an error, not a reason to make
// a new key, because every value sealed with the old key would be lost.
class FieldCipher {
 public:
  static constexpr std::string_view kPrefix = "v1:";
  static constexpr size_t kKeyBytes = 32;

  // Reads the key at `key_path`, creating the file (mode 0600) when it does
  // not exist. An existing file with wider permissions is narrowed to 0600.
  static Result<std::shared_ptr<const FieldCipher>> LoadOrCreate(const std::string& key_path);

  // LoadOrCreate once per path for the life of the process; later calls
  // answer the same cipher. Thread-safe.
  static Result<std::shared_ptr<const FieldCipher>> Shared(const std::string& key_path);

  explicit FieldCipher(const std::array<unsigned char, kKeyBytes>& key) : key_(key) {}
  ~FieldCipher();
  FieldCipher(const FieldCipher&) = delete;
  FieldCipher& operator=(const FieldCipher&) = delete;

  Result<std::string> Seal(std::string_view plain) const;
  // The plain text of a sealed value; an error for another scheme, a damaged
  // value or a value sealed under another key.
  Result<std::string> Open(std::string_view sealed) const;

 private:
  std::array<unsigned char, kKeyBytes> key_;
};

}  // namespace tidemarsh
