#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/store.h"

namespace tidemarsh::domain {

// The 承诺达标合格证 that goes with every sale: the producer's commitment that
// the fish sold were raised without banned drugs or compounds, with the
// withdrawal periods kept and residues within the national limits, on the
// basis it names, for a named product, weight, origin and producer, dated and
// uniquely numbered. The farm keeps each one as issued: a certificate is never
// edited or deleted, and a wrong one is voided with its reason and kept.

inline constexpr const char* kCertificateValid = "有效";
inline constexpr const char* kCertificateVoided = "已作废";

// The bases of a commitment, in the order a certificate prints them.
const std::vector<std::string>& CertificateBases();
// What the producer commits to, in order.
const std::vector<std::string>& CertificateCommitments();

// A basis text is one or more names of CertificateBases joined by "、".
// Rewrites `basis` with each name once, in that order; an empty text stays
// empty. kInvalidInput "承诺依据不正确" for any other name.
Status NormalizeBasis(std::string& basis);

// What the issuing form sends: the order and every element of the
// certificate (the form pre-fills them from DraftCertificate).
struct CertificateInput {
  int64_t harvest_id = 0;
  std::string product;  // the product's name (the species by default)
  double weight = 0;    // kg, at most the order's net weight
  std::string origin;   // 产地
  std::string producer;
  std::string contact;
  std::string buyer;
  std::string basis;           // see NormalizeBasis; at least one
  std::string test_report_no;  // required with 自行检测 or 委托检测
};

// A certificate as issued, with the order's number, batch and pond.
struct Certificate : CertificateInput {
  int64_t id = 0;
  std::string cert_no;  // "HG" + year + "-" + the year's sequence (four digits or more)
  int64_t year = 0;
  int64_t seq = 0;
  int64_t pond_id = 0;
  int64_t batch_id = 0;  // 0: the order has no batch
  std::string issue_date;
  std::string content;  // CertificateContent, as issued
  std::string digest;   // SHA-256 of `content`, lower-case hex
  std::string status;   // kCertificateValid or kCertificateVoided
  std::string void_reason;
  std::string voided_at;
  std::string voided_by;
  std::string operator_name;
  std::string created_at;
  std::string order_no;
  std::string batch_no;
  std::string pond_name;
};

// The form's starting values for an order: product = the order's species,
// weight = its net weight, buyer = its customer; origin, producer (the farm's
// name), contact (the producer contact, else the farm's phone) and basis (the
// farm's default, else 自我承诺) from the farm profile; the issue date today.
struct CertificateDraft : CertificateInput {
  std::string order_no;
  std::string harvest_date;
  std::string pond_name;
  std::string batch_no;
  std::string issue_date;
};

struct CertificateFilter {
  std::string date_from;  // issue date on or after
  std::string date_to;    // issue date on or before
  int64_t batch_id = 0;   // 0: any
  std::string batch_no;   // the batch's number contains it (the list keyword rule)
  std::string buyer;      // buyer contains it (the list keyword rule)
  std::string keyword;    // certificate or order number contains it
  std::string status;     // exactly this status
};

// Trims every text, turns line breaks and other control characters into
// blanks (the content is one element per line), rounds the weight to two
// decimals and checks the rules; the first rule broken is kInvalidInput.
Status NormalizeCertificate(CertificateInput& in);

// The canonical text of a certificate's content: one "name：value" line per
// element, in a fixed order, every element included. Its SHA-256 is the
// digest the QR code carries.
std::string CertificateContent(const Certificate& c);
// What the QR code holds: the title, the number and the content digest.
std::string CertificateQrText(const Certificate& c);

// The draft for the order, refused as issuing would be (see
// IssueCertificate) except for the form's own fields.
Result<CertificateDraft> DraftCertificate(db::Querier& q, int64_t harvest_id,
                                          const std::string& today);

// Issues a certificate dated `today` for the order, numbered within the
// year of `today` one past the year's last (the caller's transaction holds
// the write lock, so concurrent issues take consecutive numbers and none is
// skipped). Refused: a missing order kNotFound "出鱼单不存在"; a deleted one
// kConflict; an order with a certificate in force kConflict; a weight above
// the order's net weight kInvalidInput; while the order's pond or batch is
// within a withdrawal period on `today`, kWithdrawalRefused with the sale's
// message.
Result<Certificate> IssueCertificate(db::Store::Tx& tx, CertificateInput in,
                                     const std::string& operator_name, const std::string& today,
                                     const std::string& now);

// Voids the certificate with the reason given (required, 100 characters at
// most): kNotFound "合格证不存在"; kConflict "该合格证已作废" the second time.
Result<Certificate> VoidCertificate(db::Store::Tx& tx, int64_t id, std::string reason,
                                    const std::string& operator_name, const std::string& now);

// Reads. `q` is a held connection or a transaction.
// The certificate `id`; kNotFound "合格证不存在".
Result<Certificate> FindCertificate(db::Querier& q, int64_t id);
// One page of certificates, newest issue first; each row the certificate's
// columns (content excepted) with order_no, batch_no and pond_name.
Result<db::ListPage> ListCertificates(db::Querier& q, const CertificateFilter& filter,
                                      const db::Page& page);

// The answer of one certificate: every field, the commitments, the bases,
// and the QR code (its module count and SVG path, see QrCode::SvgPath).
Result<db::Json> CertificateJson(const Certificate& c);
db::Json DraftJson(const CertificateDraft& d);

}  // namespace tidemarsh::domain
