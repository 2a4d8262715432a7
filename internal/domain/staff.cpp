/*
 * Holds the rules of the staff register and the handling of identity card numbers. CreateStaff and
 * UpdateStaff take the same path: NormalizeStaff cleans the input, PondIdsText checks the ponds,
 * IdCardCodec turns the card number into its stored form, and StaffRepository writes the row last,
 * inside the caller's transaction. An error at one step returns before that write. The codec keeps
 * its cipher once opened, so one codec can serve a whole list.
 */
#include "internal/domain/staff.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/domain/numbering.h"
#include "internal/domain/staff_repository.h"

namespace tidemarsh::domain {

std::string IdCardKeyPath(const std::string& store_dir) {
  std::filesystem::path dir(store_dir);
  // "/x/data" gives "/x/field.key". A bare "data" has no parent, so the key goes into that folder
  // itself, and an empty path falls back to the current directory.
  std::filesystem::path data = dir.parent_path();
  if (data.empty()) data = dir.empty() ? std::filesystem::path(".") : dir;
  return (data / "field.key").string();
}

namespace {
// Byte offsets where each UTF-8 character starts.
std::vector<size_t> CharStarts(std::string_view s) {
  std::vector<size_t> starts;
  // UTF-8 continuation bytes have the form 10xxxxxx; a byte of another form starts a character.
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}
}  // namespace

std::string MaskIdCard(std::string_view plain) {
  std::vector<size_t> starts = CharStarts(plain);
  const size_t n = starts.size();
  // This return also guards the indexing below, which needs 3 + 4 characters and at least one to
  // hide: "12345678" gives "123*5678".
  if (n <= 7) return std::string(n, '*');
  return std::string(plain.substr(0, starts[3])) + std::string(n - 7, '*') +
         std::string(plain.substr(starts[n - 4]));
}

Result<const FieldCipher*> IdCardCodec::Cipher() {
  // Only a success is kept, so a failed opening is tried again on the next call. The pointer
  // returned is borrowed from cipher_ and must not outlive the codec.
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
  // Must come before the empty test. A stored value that does not open is listed as "", so a form
  // sending "" back keeps it; tested the other way round, that edit would erase it.
  if (sent == Listed(stored)) return stored;
  if (sent.empty()) return std::string();
  auto c = Cipher();
  if (!c.ok()) return Status::Error("身份证号无法加密保存：" + c.message());
  return (*c)->Seal(sent);
}

namespace {
constexpr const char* kNoStaff = "员工不存在";
constexpr double kMaxDailyWage = 1000000;
constexpr size_t kMaxIdCardBytes = 64;

// The JSON text stored for the list: "[2,5]", "[]", or "null" when none was
// sent. Every id must name a live pond.
Result<std::string> PondIdsText(StaffRepository& staff,
                                const std::optional<std::vector<int64_t>>& ids) {
  if (!ids) return std::string("null");
  if (!ids->empty()) {
    TM_ASSIGN_OR_RETURN(int64_t live, staff.CountLivePonds(*ids));
    // Comparing counts needs distinct ids, which NormalizeStaff provides: [5,5] would find one
    // live pond for two ids and be refused.
    if (live != static_cast<int64_t>(ids->size()))
      return Status::InvalidInput("负责塘口不存在或已删除");
  }
  return db::Json(*ids).dump();
}
}  // namespace

Status NormalizeStaff(StaffInput& in) {
  if (Trim(in.name).empty()) return Status::InvalidInput("员工姓名不能为空");
  if (in.daily_wage < 0) return Status::InvalidInput("日工资不能为负数");
  // Checked before rounding, so 1000000.004 is refused although it would round to the limit.
  if (in.daily_wage > kMaxDailyWage) return Status::InvalidInput("日工资不能超过 1000000 元");
  in.daily_wage = Round2(in.daily_wage);
  if (!in.entry_date.empty() && !IsDate(in.entry_date))
    return Status::InvalidInput("入职日期格式应为 YYYY-MM-DD");
  // Trimmed before ForEdit sees it, so masked text sent back with stray spaces still matches.
  in.id_card = Trim(in.id_card);
  if (in.id_card.size() > kMaxIdCardBytes) return Status::InvalidInput("身份证号过长");
  if (in.pond_ids) {
    // Duplicates dropped, first appearance kept.
    std::vector<int64_t> unique;
    for (int64_t id : *in.pond_ids)
      if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(id);
    in.pond_ids = std::move(unique);
  }
  return Status::OK();
}

Result<Staff> CreateStaff(db::Store::Tx& tx, IdCardCodec& codec, StaffInput in,
                          const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizeStaff(in));
  StaffRepository staff(tx);
  Staff s;
  TM_ASSIGN_OR_RETURN(s.pond_ids, PondIdsText(staff, in.pond_ids));
  s.staff_no = in.staff_no;
  if (Trim(s.staff_no).empty()) {
    TM_ASSIGN_OR_RETURN(s.staff_no, NextNumber(tx, "staff", "staff_no", kStaffNoPrefix));
  }
  // Sealing waits until the fields and ponds have passed, so refused input does not create a key
  // file.
  TM_ASSIGN_OR_RETURN(s.id_card_enc, codec.ForCreate(in.id_card));
  s.name = std::move(in.name);
  s.post = std::move(in.post);
  s.daily_wage = in.daily_wage;
  s.phone = std::move(in.phone);
  s.entry_date = std::move(in.entry_date);
  s.status = 1;  // a new member is employed, whatever was sent
  s.created_at = s.updated_at = now;
  TM_ASSIGN_OR_RETURN(s.id, staff.Insert(s));
  return s;
}

Result<Staff> UpdateStaff(db::Store::Tx& tx, IdCardCodec& codec, int64_t id, StaffInput in,
                          const std::string& now) {
  TM_RETURN_IF_ERROR(NormalizeStaff(in));
  StaffRepository staff(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Staff> old, staff.FindLive(id));
  if (!old) return Status::NotFound(kNoStaff);
  // Starting from the old row is what preserves staff_no and created_at; in.staff_no is ignored.
  Staff s = *old;
  TM_ASSIGN_OR_RETURN(s.pond_ids, PondIdsText(staff, in.pond_ids));
  TM_ASSIGN_OR_RETURN(s.id_card_enc, codec.ForEdit(old->id_card_enc, in.id_card));
  s.name = std::move(in.name);
  s.post = std::move(in.post);
  s.daily_wage = in.daily_wage;
  s.phone = std::move(in.phone);
  s.entry_date = std::move(in.entry_date);
  s.status = in.status == 0 ? 0 : 1;
  s.updated_at = now;
  TM_ASSIGN_OR_RETURN(int64_t changed, staff.Update(s));
  if (changed == 0) return Status::NotFound(kNoStaff);
  return s;
}

Result<Staff> DeleteStaff(db::Store::Tx& tx, int64_t id, const std::string& now) {
  StaffRepository staff(tx);
  TM_ASSIGN_OR_RETURN(std::optional<Staff> old, staff.FindLive(id));
  if (!old) return Status::NotFound(kNoStaff);
  // MarkDeleted does not test for a live row, so the FindLive above has to. The member returned is
  // the copy read before the change, with is_deleted still false.
  TM_RETURN_IF_ERROR(staff.MarkDeleted(id, now));
  return std::move(*old);
}

Result<db::Json> ListStaff(db::Querier& q, IdCardCodec& codec, const StaffFilter& filter) {
  return StaffRepository(q).List(filter, codec);
}

}  // namespace tidemarsh::domain
