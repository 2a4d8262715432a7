/*
 * Turns a sales order into a numbered, hashed certificate, and later voids it or renders it as
 * JSON. Issuing cleans and checks the form input, puts the order through the same refusals as the
 * draft, takes the year's next number, then builds the canonical text and its SHA-256 before
 * inserting the row. The repository runs the SQL, so the checks here must come before its writes.
 * Nothing here commits: issuing and voiding work inside the caller's transaction, which must be
 * committed for them to last.
 */
#include "internal/domain/certificate.h"

#include <algorithm>

#include "internal/base/crypto.h"
#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/qr_code.h"
#include "internal/base/text.h"
#include "internal/domain/certificate_repository.h"
#include "internal/domain/withdrawal.h"

namespace tidemarsh::domain {

namespace {

// Several bytes long in UTF-8, so it is searched for as a string and skipped by its full size, not
// as one char.
constexpr const char* kSeparator = "、";
constexpr const char* kNoOrder = "出鱼单不存在";
constexpr const char* kNoCertificate = "合格证不存在";
constexpr const char* kTitle = "承诺达标合格证";
// In kg and inclusive: exactly 1000000 passes. It is compared after rounding.
constexpr double kMaxWeight = 1e6;

// "a、b、c" split at the separator, each part trimmed; empty parts dropped.
std::vector<std::string> SplitBasis(const std::string& text) {
  std::vector<std::string> out;
  const std::string sep = kSeparator;
  size_t at = 0;
  // The last part ends at text.size(), which puts `at` beyond the end and stops the loop. An empty
  // text makes one pass, yields one empty part and returns an empty list.
  while (at <= text.size()) {
    size_t next = text.find(sep, at);
    if (next == std::string::npos) next = text.size();
    std::string part = Trim(std::string_view(text).substr(at, next - at));
    if (!part.empty()) out.push_back(std::move(part));
    at = next + sep.size();
  }
  return out;
}

// Blanks for every control character, so an element stays on its line.
std::string OneLine(std::string_view s) {
  std::string out(s);
  // The cast matters: where char is signed, the bytes of a Chinese character are negative and
  // would count as below 0x20, turning the text into blanks.
  for (char& ch : out)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = ' ';
  // Trimming comes after the replacement, so line breaks at either end disappear as well and " \n
  // " becomes empty.
  return Trim(out);
}

// Checks a text field already made one line: required, at most `max` characters.
Status CheckText(const std::string& v, size_t max, bool required, const char* label) {
  if (required && v.empty()) return Status::InvalidInput(Format("请填写%s", label));
  // The limit counts characters, not bytes, so Chinese text gets the full length the message
  // promises. An empty optional field passes both checks.
  if (CharCount(v) > max) return Status::InvalidInput(Format("%s不能超过 %zu 字", label, max));
  return Status::OK();
}

// Compares whole names after splitting. Either kind of testing among several bases is enough to
// require a report number.
bool NeedsTestReport(const std::string& basis) {
  for (const std::string& b : SplitBasis(basis))
    if (b == "自行检测" || b == "委托检测") return true;
  return false;
}

// The result becomes one line of the hashed content, so rewording a commitment changes the digest
// of certificates issued afterwards, while stored ones keep their text.
std::string JoinCommitments() {
  std::string out;
  for (const std::string& c : CertificateCommitments()) out += (out.empty() ? "" : "；") + c;
  return out;
}

// The refusals issuing and its draft share, in this order: a missing or
// deleted order, a certificate in force for it, the withdrawal period on
// `today`.
Result<CertificateRepository::Order> IssuableOrder(db::Querier& q, int64_t harvest_id,
                                                   const std::string& today) {
  // FindOrder returns deleted orders too, which is what lets a deleted order get a different
  // answer from a missing one.
  CertificateRepository repo(q);
  TM_ASSIGN_OR_RETURN(auto order, repo.FindOrder(harvest_id));
  if (!order) return Status::NotFound(kNoOrder);
  if (order->is_deleted)
    return Status::Conflict(Format("销售单 %s 已删除，不能开具合格证", order->order_no.c_str()));
  // Only a certificate still in force blocks the order; once it is voided the number comes back
  // empty and the order can be issued again.
  TM_ASSIGN_OR_RETURN(std::string held, repo.ValidNumberFor(harvest_id));
  if (!held.empty())
    return Status::Conflict(Format("该销售单已开具合格证 %s，如需重开请先作废", held.c_str()));
  // The same check as the sale itself, on the day of issue.
  if (Status st = CheckWithdrawal(q, order->pond_id, order->batch_id, today, today); !st.ok())
    return Status::WithdrawalRefused(st.message());
  return std::move(*order);
}

}  // namespace

// The sequence of this list is the printed order that NormalizeBasis imposes, and its first entry
// is the draft's fallback. Reordering it changes both.
const std::vector<std::string>& CertificateBases() {
  static const std::vector<std::string> kBases = {"自我承诺", "内部质量控制", "自行检测",
                                                  "委托检测"};
  return kBases;
}

const std::vector<std::string>& CertificateCommitments() {
  static const std::vector<std::string> kCommitments = {
      "不使用禁用的农药、兽药及其他化合物",
      "遵守兽药休药期规定",
      "使用的常规农药、兽药残留不超过国家标准",
      "对产品质量安全以及合格证真实性负责",
  };
  return kCommitments;
}

// `basis` is replaced only on success; after a refusal it still holds the caller's text.
Status NormalizeBasis(std::string& basis) {
  const std::vector<std::string> parts = SplitBasis(basis);
  for (const std::string& p : parts)
    if (std::find(CertificateBases().begin(), CertificateBases().end(), p) ==
        CertificateBases().end())
      return Status::InvalidInput("承诺依据不正确");
  std::string out;
  // Walking the known bases instead of the given parts sorts and removes duplicates in one go:
  // "委托检测、自我承诺、委托检测" becomes "自我承诺、委托检测".
  for (const std::string& b : CertificateBases())
    if (std::find(parts.begin(), parts.end(), b) != parts.end())
      out += (out.empty() ? "" : kSeparator) + b;
  basis = std::move(out);
  return Status::OK();
}

Status NormalizeCertificate(CertificateInput& in) {
  // Cleaning comes first so that the length and presence checks below see the text that will be
  // stored and hashed.
  for (std::string* s : {&in.product, &in.origin, &in.producer, &in.contact, &in.buyer,
                         &in.test_report_no, &in.basis})
    *s = OneLine(*s);
  if (in.harvest_id <= 0) return Status::InvalidInput("请选择销售单");
  TM_RETURN_IF_ERROR(CheckText(in.product, 30, true, "产品名称"));
  // Rounded before the range checks, so 0.004 becomes 0 and is refused, while 499.995 becomes 500.
  in.weight = Round2(in.weight);
  // Written as a negation so that NaN, which fails every comparison, is refused too.
  if (!(in.weight > 0)) return Status::InvalidInput("重量必须大于 0");
  if (in.weight > kMaxWeight) return Status::InvalidInput("重量不能超过 1000000 kg");
  TM_RETURN_IF_ERROR(CheckText(in.origin, 60, true, "产地"));
  TM_RETURN_IF_ERROR(CheckText(in.producer, 60, true, "生产者名称"));
  TM_RETURN_IF_ERROR(CheckText(in.contact, 40, true, "联系方式"));
  TM_RETURN_IF_ERROR(CheckText(in.buyer, 60, false, "购买方"));
  TM_RETURN_IF_ERROR(NormalizeBasis(in.basis));
  // NormalizeBasis accepts a text without any names, such as " 、 ", and leaves it empty, so the
  // requirement of at least one basis is enforced here.
  if (in.basis.empty()) return Status::InvalidInput("请选择承诺依据");
  TM_RETURN_IF_ERROR(CheckText(in.test_report_no, 40, false, "检测报告编号"));
  if (in.test_report_no.empty() && NeedsTestReport(in.basis))
    return Status::InvalidInput("选择自行检测或委托检测时，请填写检测报告编号");
  return Status::OK();
}

// The digest is taken over exactly these bytes. Any change to a label, the line order, the colon
// or the number format gives the same certificate a different hash.
std::string CertificateContent(const Certificate& c) {
  std::string out = std::string(kTitle) + "\n";
  auto line = [&](const char* name, const std::string& value) {
    out += name;
    out += "：";
    out += value;
    out += "\n";
  };
  line("编号", c.cert_no);
  line("产品名称", c.product);
  // Always two decimals, so 500 prints as "500.00 kg" and equal weights give equal text.
  line("数量（重量）", Format("%.2f kg", c.weight));
  line("产地", c.origin);
  line("生产者", c.producer);
  line("联系方式", c.contact);
  line("开具日期", c.issue_date);
  line("承诺依据", c.basis);
  line("检测报告编号", c.test_report_no);
  // Without a buyer the line is still written, with nothing after the colon; the same goes for the
  // report number above.
  line("购买方", c.buyer);
  line("承诺", JoinCommitments());
  return out;
}

// Needs `digest` to be filled in already; it is copied here, not computed.
std::string CertificateQrText(const Certificate& c) {
  return std::string(kTitle) + "\n编号:" + c.cert_no + "\nSHA-256:" + c.digest;
}

Result<CertificateDraft> DraftCertificate(db::Querier& q, int64_t harvest_id,
                                          const std::string& today) {
  TM_ASSIGN_OR_RETURN(CertificateRepository::Order order, IssuableOrder(q, harvest_id, today));
  TM_ASSIGN_OR_RETURN(CertificateRepository::Producer farm,
                      CertificateRepository(q).FindProducer());
  // The test report number stays empty because neither the order nor the farm profile supplies
  // one.
  CertificateDraft d;
  d.harvest_id = order.id;
  d.product = order.species;
  d.weight = order.net;
  d.buyer = order.buyer;
  d.origin = farm.origin;
  d.producer = farm.name;
  d.contact = farm.contact;
  d.basis = farm.basis;
  // A default the program cannot read is no default.
  if (!NormalizeBasis(d.basis).ok() || d.basis.empty()) d.basis = CertificateBases().front();
  d.order_no = order.order_no;
  d.harvest_date = order.harvest_date;
  d.pond_name = order.pond_name;
  d.batch_no = order.batch_no;
  d.issue_date = today;
  return d;
}

// `in` is taken by value because it is normalized in place and then moved into the certificate.
Result<Certificate> IssueCertificate(db::Store::Tx& tx, CertificateInput in,
                                     const std::string& operator_name, const std::string& today,
                                     const std::string& now) {
  // Runs before any query, so bad input is reported ahead of problems with the order.
  TM_RETURN_IF_ERROR(NormalizeCertificate(in));
  TM_ASSIGN_OR_RETURN(CertificateRepository::Order order, IssuableOrder(tx, in.harvest_id, today));
  // Both sides are rounded the same way, so a form that sends back the full net weight is not
  // refused over a binary fraction. With a net weight of 500, 499.995 rounds to 500 and passes,
  // and 500.01 fails.
  if (in.weight > Round2(order.net))
    return Status::InvalidInput(Format("合格证重量不能超过销售单净重 %.2f kg", order.net));
  auto date = ParseDate(today);
  if (!date) return Status::Error("开具日期不正确");
  CertificateRepository repo(tx);
  Certificate c;
  // Assigns just the form's part of the certificate. `in` is moved from here on, so later steps
  // must read `c`.
  static_cast<CertificateInput&>(c) = std::move(in);
  c.year = date->year;
  // The number is read now and used by the insert below, so both must stay in the same write
  // transaction or two issues could pick the same one.
  TM_ASSIGN_OR_RETURN(c.seq, repo.NextSeq(c.year));
  // Padded to at least four digits: 1 gives HG2031-0001, and 10000 would give HG2031-10000.
  c.cert_no =
      Format("HG%lld-%04lld", static_cast<long long>(c.year), static_cast<long long>(c.seq));
  c.pond_id = order.pond_id;
  c.batch_id = order.batch_id;
  c.issue_date = today;
  c.status = kCertificateValid;
  c.operator_name = operator_name;
  c.created_at = now;
  c.order_no = order.order_no;
  c.batch_no = order.batch_no;
  c.pond_name = order.pond_name;
  // Must follow the number, the issue date and the form fields, all of which it prints. The digest
  // in turn needs the finished content.
  c.content = CertificateContent(c);
  c.digest = Sha256Hex(c.content);
  TM_ASSIGN_OR_RETURN(c.id, repo.Insert(c));
  return c;
}

Result<Certificate> VoidCertificate(db::Store::Tx& tx, int64_t id, std::string reason,
                                    const std::string& operator_name, const std::string& now) {
  // Cleaned before the check, so a reason made of blanks and line breaks counts as missing.
  reason = OneLine(reason);
  TM_RETURN_IF_ERROR(CheckText(reason, 100, true, "作废原因"));
  CertificateRepository repo(tx);
  TM_ASSIGN_OR_RETURN(auto found, repo.Find(id));
  if (!found) return Status::NotFound(kNoCertificate);
  if (found->status != kCertificateValid) return Status::Conflict("该合格证已作废");
  TM_ASSIGN_OR_RETURN(int64_t changed, repo.MarkVoided(id, reason, operator_name, now));
  // The update itself matches only a certificate in force, so zero rows means it was no longer
  // valid by then.
  if (changed == 0) return Status::Conflict("该合格证已作废");
  // Repeats the written columns on the loaded copy, so the caller gets the voided state without a
  // second read.
  found->status = kCertificateVoided;
  found->void_reason = std::move(reason);
  found->voided_by = operator_name;
  found->voided_at = now;
  return std::move(*found);
}

Result<Certificate> FindCertificate(db::Querier& q, int64_t id) {
  TM_ASSIGN_OR_RETURN(auto found, CertificateRepository(q).Find(id));
  if (!found) return Status::NotFound(kNoCertificate);
  return std::move(*found);
}

Result<db::ListPage> ListCertificates(db::Querier& q, const CertificateFilter& filter,
                                      const db::Page& page) {
  // An empty date means no bound and is not checked. Others must be full dates: "2031-5-1" is
  // refused.
  if ((!filter.date_from.empty() && !IsDate(filter.date_from)) ||
      (!filter.date_to.empty() && !IsDate(filter.date_to)))
    return Status::InvalidInput("日期筛选格式不正确，应为 YYYY-MM-DD");
  return CertificateRepository(q).List(filter, page);
}

Result<db::Json> CertificateJson(const Certificate& c) {
  // Encoding can fail, which is why this returns a Result while DraftJson does not.
  TM_ASSIGN_OR_RETURN(QrCode qr, EncodeQr(CertificateQrText(c)));
  // Blank modules kept on each side of the code. The size grows by twice this, and the path is
  // drawn with the same margin, so both uses must agree.
  constexpr int kQuiet = 4;
  db::Json commitments = db::Json::array();
  for (const std::string& s : CertificateCommitments()) commitments.push_back(s);
  db::Json bases = db::Json::array();
  for (const std::string& s : CertificateBases()) bases.push_back(s);
  return db::Json{{"id", c.id},
                  {"cert_no", c.cert_no},
                  {"harvest_id", c.harvest_id},
                  {"order_no", c.order_no},
                  {"pond_id", c.pond_id},
                  {"pond_name", c.pond_name},
                  {"batch_id", c.batch_id},
                  {"batch_no", c.batch_no},
                  {"product", c.product},
                  {"weight", c.weight},
                  {"origin", c.origin},
                  {"producer", c.producer},
                  {"contact", c.contact},
                  {"buyer", c.buyer},
                  {"basis", c.basis},
                  {"test_report_no", c.test_report_no},
                  {"issue_date", c.issue_date},
                  {"content", c.content},
                  {"digest", c.digest},
                  {"status", c.status},
                  {"void_reason", c.void_reason},
                  {"voided_at", c.voided_at},
                  {"voided_by", c.voided_by},
                  {"operator", c.operator_name},
                  {"created_at", c.created_at},
                  {"commitments", std::move(commitments)},
                  {"bases", std::move(bases)},
                  {"qr_text", CertificateQrText(c)},
                  {"qr_size", qr.size + 2 * kQuiet},
                  {"qr_path", qr.SvgPath(kQuiet)}};
}

// The keys come out in the order written here, and a test compares the dumped text, so moving a
// key breaks it.
db::Json DraftJson(const CertificateDraft& d) {
  db::Json bases = db::Json::array();
  for (const std::string& s : CertificateBases()) bases.push_back(s);
  db::Json commitments = db::Json::array();
  for (const std::string& s : CertificateCommitments()) commitments.push_back(s);
  return db::Json{{"harvest_id", d.harvest_id},
                  {"order_no", d.order_no},
                  {"harvest_date", d.harvest_date},
                  {"pond_name", d.pond_name},
                  {"batch_no", d.batch_no},
                  {"product", d.product},
                  {"weight", d.weight},
                  {"origin", d.origin},
                  {"producer", d.producer},
                  {"contact", d.contact},
                  {"buyer", d.buyer},
                  {"basis", d.basis},
                  {"test_report_no", d.test_report_no},
                  {"issue_date", d.issue_date},
                  {"bases", std::move(bases)},
                  {"commitments", std::move(commitments)}};
}

}  // namespace tidemarsh::domain
