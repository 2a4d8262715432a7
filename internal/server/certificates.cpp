// Certificates of sales (承诺达标合格证): HTTP only; the rules, numbering and
// SQL are domain/certificate.h's.
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/domain/certificate.h"
#include "internal/server/access.h"
#include "internal/server/body.h"
#include "internal/server/context.h"
#include "internal/server/oplog.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

constexpr const char* kModule = "捕捞销售";
constexpr const char* kUnreadable = "合格证信息填写不完整";

Result<domain::CertificateInput> ReadCertificateInput(const Ctx& c) {
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::CertificateInput in;
  in.harvest_id = b->Int("harvest_id");
  in.product = b->Text("product");
  in.weight = b->Float("weight");
  in.origin = b->Text("origin");
  in.producer = b->Text("producer");
  in.contact = b->Text("contact");
  in.buyer = b->Text("buyer");
  in.basis = b->Text("basis");
  in.test_report_no = b->Text("test_report_no");
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return in;
}

Result<int64_t> QueryId(const Ctx& c, const char* name) {
  const std::string v = c.Query(name);
  if (v.empty()) return int64_t{0};
  auto id = parseID(v);
  if (!id.ok()) return Status::InvalidInput("批次编号不正确");
  return *id;
}

Result<Json> CertificateDraft(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "harvest"));
  TM_RETURN_IF_ERROR(CheckAction(c, "harvest:cert"));
  const int64_t id = pathID(c);
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(domain::CertificateDraft d, domain::DraftCertificate(conn, id, Today()));
  return domain::DraftJson(d);
}

Result<Json> IssueCertificate(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "harvest"));
  TM_RETURN_IF_ERROR(CheckAction(c, "harvest:cert"));
  TM_ASSIGN_OR_RETURN(domain::CertificateInput in, ReadCertificateInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(
      domain::Certificate cert,
      domain::IssueCertificate(tx, std::move(in), c.OperatorName(), Today(), Now()));
  TM_ASSIGN_OR_RETURN(Json data, domain::CertificateJson(cert));
  return CommitAndLog(c, tx,
                      {kModule, "开具合格证", "合格证：" + cert.cert_no,
                       Format("销售单 %s，%s %.2f kg，%s", cert.order_no.c_str(),
                              cert.product.c_str(), cert.weight, cert.basis.c_str())},
                      std::move(data));
}

Result<Json> VoidCertificate(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "harvest"));
  TM_RETURN_IF_ERROR(CheckAction(c, "harvest:cert"));
  const int64_t id = pathID(c);
  auto b = readBody(c);
  if (!b) return Status::InvalidInput("请填写作废原因");
  std::string reason = b->Text("reason");
  if (!b->ok()) return Status::InvalidInput("请填写作废原因");
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::Certificate cert,
                      domain::VoidCertificate(tx, id, std::move(reason), c.OperatorName(), Now()));
  TM_ASSIGN_OR_RETURN(Json data, domain::CertificateJson(cert));
  return CommitAndLog(
      c, tx, {kModule, "作废合格证", "合格证：" + cert.cert_no, "作废原因：" + cert.void_reason},
      std::move(data));
}

Result<Json> ListCertificates(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "harvest"));
  domain::CertificateFilter filter;
  filter.date_from = c.Query("date_from");
  filter.date_to = c.Query("date_to");
  TM_ASSIGN_OR_RETURN(filter.batch_id, QueryId(c, "batch_id"));
  filter.batch_no = c.Query("batch_no");
  filter.buyer = c.Query("buyer");
  filter.keyword = c.Query("keyword");
  filter.status = c.Query("status");
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(db::ListPage page, domain::ListCertificates(conn, filter, pageParams(c)));
  return std::move(page).ToJson();
}

Result<Json> GetCertificate(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "harvest"));
  const int64_t id = pathID(c);
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(domain::Certificate cert, domain::FindCertificate(conn, id));
  return domain::CertificateJson(cert);
}

}  // namespace

void RegisterCertificateRoutes(Router& r) {
  r.Get("/harvests/:id/certificate-draft", CertificateDraft);
  r.Get("/certificates", ListCertificates);
  r.Post("/certificates", IssueCertificate);
  r.Get("/certificates/:id", GetCertificate);
  r.Post("/certificates/:id/void", VoidCertificate);
}

}  // namespace tidemarsh::server
