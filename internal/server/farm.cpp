// The farm profile: the one row of sys_farm.
#include <cmath>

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

struct farmReq {
  std::string name;
  std::string credit_code;
  std::string license_no;
  double area = 0;
  std::string manager;
  std::string phone;
  // What every certificate of a sale prints about the producer.
  std::string producer_contact;
  std::string origin;
  std::string cert_basis;
};

std::optional<farmReq> readFarmReq(Ctx& c) {
  auto b = readBody(c);
  if (!b) return std::nullopt;
  farmReq r;
  r.name = b->Text("name");
  r.credit_code = b->Text("credit_code");
  r.license_no = b->Text("license_no");
  r.area = b->Float("area");
  r.manager = b->Text("manager");
  r.phone = b->Text("phone");
  r.producer_contact = Trim(b->Text("producer_contact"));
  r.origin = Trim(b->Text("origin"));
  r.cert_basis = b->Text("cert_basis");
  if (!b->ok()) return std::nullopt;
  return r;
}

void getFarm(Ctx& c) {
  if (!requireMenu(c, "setting")) return;
  auto rows = c.store().Query(
      "SELECT id, name, credit_code, license_no, area, manager, phone, producer_contact, origin, "
      "cert_basis, updated_at FROM sys_farm WHERE id = 1");
  if (!rows.ok()) return failErr(c, rows.status());
  reply(c, rows->empty() ? Json(nullptr) : std::move((*rows)[0]));
}

void updateFarm(Ctx& c) {
  if (!requireMenu(c, "setting") || !requireAction(c, "user:edit")) return;
  auto r = readFarmReq(c);
  if (!r || Trim(r->name).empty()) return failInput(c, "养殖场名称不能为空");
  if (r->area < 0) return failInput(c, "总面积不能为负数");
  if (CharCount(r->producer_contact) > 40) return failInput(c, "联系方式不能超过 40 字");
  if (CharCount(r->origin) > 60) return failInput(c, "产地不能超过 60 字");
  if (auto st = domain::NormalizeBasis(r->cert_basis); !st.ok()) return failErr(c, st);
  if (r->cert_basis.empty()) r->cert_basis = domain::CertificateBases().front();
  // The texts are stored as sent; only the name's emptiness is judged trimmed.
  auto up = c.store().Exec(
      "UPDATE sys_farm SET name = ?, credit_code = ?, license_no = ?, area = ?, manager = ?, "
      "phone = ?, producer_contact = ?, origin = ?, cert_basis = ?, updated_at = ? WHERE id = 1",
      {r->name, r->credit_code, r->license_no, r->area, r->manager, r->phone, r->producer_contact,
       r->origin, r->cert_basis, Now()});
  if (!up.ok()) return failErr(c, up.status());
  if (*up == 0) return failInput(c, "养殖场信息不存在");
  addLog(c, "系统设置", "修改", "养殖场信息", "更新养殖场基础信息");
  replyOK(c);
}

}  // namespace

void RegisterFarmRoutes(Router& r) {
  r.Get("/farm", getFarm);
  r.Put("/farm", updateFarm);
}

}  // namespace tidemarsh::server
