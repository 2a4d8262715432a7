#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/base/field_cipher.h"
#include "internal/base/status.h"

namespace tidemarsh::domain {

inline constexpr const char* kStaffNoPrefix = "YG-";

// One member's pay for a month. Money is rounded to two decimals, halves
// away from zero, at each step: base = wage × days, bonus = wage × overtime
// × 1.5, total = base + bonus − deduct, and never below 0.
struct PayLine {
  double base = 0;
  double bonus = 0;
  double total = 0;
};
PayLine ComputePay(double daily_wage, double days, double overtime_days, double deduct);

// ---- Identity card numbers ----
//
// Stored sealed by FieldCipher, listed masked, and never sent back in full.

// The key file of the identity card numbers: "field.key" in the data
// directory, the folder above the database's own folder (the one holding
// "data/tidemarsh.db"), so a restored database file finds the same key.
std::string IdCardKeyPath(const std::string& store_dir);

// The first 3 and the last 4 characters with one "*" for each character
// between them; a text of 7 characters or fewer is all "*". Counts
// characters, not bytes, so a multi-byte character is never cut.
std::string MaskIdCard(std::string_view plain);

// Opens the cipher only when a value needs it: a database without any
// identity card number never creates a key file.
class IdCardCodec {
 public:
  explicit IdCardCodec(std::string key_path) : key_path_(std::move(key_path)) {}

  // The masked number of a stored value, as lists show it: "" for nothing
  // stored and for a value that does not open (it stays stored untouched).
  std::string Listed(const std::string& stored);

  // The value to store when an edit sends `sent` for a member whose current
  // stored value is `stored`: the same stored value when `sent` is exactly
  // what Listed shows for it (the form sent the masked text back), "" for an
  // empty text, else `sent` sealed anew.
  Result<std::string> ForEdit(const std::string& stored, const std::string& sent);
  // The value to store for a new member.
  Result<std::string> ForCreate(const std::string& sent) { return ForEdit("", sent); }

 private:
  Result<const FieldCipher*> Cipher();
  std::string key_path_;
  std::shared_ptr<const FieldCipher> cipher_;
};

}  // namespace tidemarsh::domain
