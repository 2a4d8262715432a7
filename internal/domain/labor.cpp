/*
 * Computes a month's pay and turns identity card numbers into masked text or sealed values. Listed
 * and ForEdit both reach the cipher through Cipher, which obtains it on first need and keeps it; a
 * failed attempt is not kept, so the next call tries again. ForEdit relies on Listed to recognise
 * a field that came back unchanged.
 */
#include "internal/domain/labor.h"

#include <filesystem>
#include <vector>

#include "internal/base/decimal.h"

namespace tidemarsh::domain {

PayLine ComputePay(double daily_wage, double days, double overtime_days, double deduct) {
  PayLine p;
  p.base = Round2(daily_wage * days);
  p.bonus = Round2(daily_wage * overtime_days * 1.5);
  p.total = Round2(p.base + p.bonus - deduct);
  if (p.total < 0) p.total = 0;
  // Minus zero equals 0 and slips past the check above; assigning 0 drops its sign.
  if (p.total == 0) p.total = 0;  // no "-0" on the wire
  return p;
}

std::string IdCardKeyPath(const std::string& store_dir) {
  std::filesystem::path dir(store_dir);
  std::filesystem::path data = dir.parent_path();
  if (data.empty()) data = dir.empty() ? std::filesystem::path(".") : dir;
  return (data / "field.key").string();
}

namespace {
// Byte offsets where each UTF-8 character starts.
std::vector<size_t> CharStarts(std::string_view s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}
}  // namespace

std::string MaskIdCard(std::string_view plain) {
  std::vector<size_t> starts = CharStarts(plain);
  const size_t n = starts.size();
  if (n <= 7) return std::string(n, '*');
  return std::string(plain.substr(0, starts[3])) + std::string(n - 7, '*') +
         std::string(plain.substr(starts[n - 4]));
}

Result<const FieldCipher*> IdCardCodec::Cipher() {
  if (!cipher_) {
    auto c = FieldCipher::Shared(key_path_);
    if (!c.ok()) return c.status();
    cipher_ = *c;
  }
  return cipher_.get();
}

std::string IdCardCodec::Listed(const std::string& stored) {
  if (stored.empty()) return {};
  auto c = Cipher();
  if (!c.ok()) return {};
  auto plain = (*c)->Open(stored);
  return plain.ok() ? MaskIdCard(*plain) : std::string();
}

Result<std::string> IdCardCodec::ForEdit(const std::string& stored, const std::string& sent) {
  // Must come before the empty check: Listed gives "" for a value that does not open, and an empty
  // field sent back then keeps that value instead of clearing it.
  if (sent == Listed(stored)) return stored;
  if (sent.empty()) return std::string();
  auto c = Cipher();
  if (!c.ok()) return Status::Error("身份证号无法加密保存：" + c.message());
  return (*c)->Seal(sent);
}

}  // namespace tidemarsh::domain
