#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/field_cipher.h"
#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/store.h"

namespace tidemarsh::domain {

inline constexpr const char* kStaffNoPrefix = "YG-";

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

// ---- The staff register ----

// The fields a user writes, on creation and on every edit.
struct StaffInput {
  std::string staff_no;  // creation only: blank takes the next "YG-" number; an edit keeps it
  std::string name;      // must not be blank; stored as sent
  std::string post;
  std::optional<std::vector<int64_t>> pond_ids;  // live ponds; nullopt: absent (stored "null")
  double daily_wage = 0;                         // yuan, rounded to the fen
  std::string phone;
  std::string id_card;     // as typed (trimmed), or the masked text the list showed
  std::string entry_date;  // "" or "YYYY-MM-DD"
  int64_t status = 0;      // an edit's: 0 left, anything else employed
};

// A staff row; pond_ids is its stored JSON text, id_card_enc the sealed number.
struct Staff {
  int64_t id = 0;
  std::string staff_no;
  std::string name;
  std::string post;
  std::string pond_ids;
  double daily_wage = 0;
  std::string phone;
  std::string id_card_enc;
  std::string entry_date;
  int64_t status = 1;
  std::string created_at;
  std::string updated_at;
  bool is_deleted = false;
};

// The filters of the staff list; empty values filter nothing.
struct StaffFilter {
  std::string post;     // exactly this post
  std::string keyword;  // name, staff_no or phone contains it
};

// Checks the fields (name, wage, entry date, identity card length), rounds
// the wage and drops repeated pond ids; kInvalidInput with the message.
Status NormalizeStaff(StaffInput& in);

// The services. Each takes the caller's transaction (the caller commits and
// logs) and the codec of the identity card numbers; `now` is the time written
// to created_at / updated_at.

// A new member, employed, with the ponds it looks after (live ponds only:
// "负责塘口不存在或已删除").
Result<Staff> CreateStaff(db::Store::Tx& tx, IdCardCodec& codec, StaffInput in,
                          const std::string& now);
// Rewrites the live member `id` except its number: kNotFound "员工不存在".
Result<Staff> UpdateStaff(db::Store::Tx& tx, IdCardCodec& codec, int64_t id, StaffInput in,
                          const std::string& now);
// Soft-deletes the live member `id` and returns it as it was; its attendance
// and payroll rows stay.
Result<Staff> DeleteStaff(db::Store::Tx& tx, int64_t id, const std::string& now);

// Every live member that passes the filter, newest first, with every column;
// id_card_enc is the masked number (Listed), never the stored value.
Result<db::Json> ListStaff(db::Querier& q, IdCardCodec& codec, const StaffFilter& filter);

}  // namespace tidemarsh::domain
