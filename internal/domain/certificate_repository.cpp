/*
 * Reads and writes certificate rows, and reads the order and farm data that issuing needs. Full
 * certificates are fetched with one shared column list and mapped to the struct by position, while
 * the list page selects its own columns over the same joins. Each call runs on the querier given
 * to the constructor, so calls that depend on each other, such as taking the next number and
 * inserting with it, are consistent only when that querier is one transaction.
 */
#include "internal/domain/certificate_repository.h"

#include "internal/database/typed_rows.h"

namespace tidemarsh::domain {

namespace {

// The columns of a Certificate, in the order ReadCertificate takes them.
constexpr const char* kColumns =
    "c.id, c.cert_no, c.year, c.seq, c.harvest_id, c.pond_id, COALESCE(c.batch_id, 0), "
    "c.product, c.weight, c.origin, c.producer, c.contact, c.buyer, c.basis, c.test_report_no, "
    "c.issue_date, c.content, c.digest, c.status, c.void_reason, c.voided_at, c.voided_by, "
    "c.operator, c.created_at, COALESCE(h.order_no, ''), COALESCE(b.batch_no, ''), "
    "COALESCE(p.name, '')";
// The tables joined to a certificate for its order, batch and pond, shown
// even when they are deleted since.
constexpr const char* kFrom =
    " FROM certificate c LEFT JOIN harvest h ON h.id = c.harvest_id LEFT JOIN batch b ON b.id = "
    "c.batch_id LEFT JOIN pond p ON p.id = c.pond_id";

// Columns are read by position, 0 to 26, so adding or moving one in kColumns means renumbering
// here.
Certificate ReadCertificate(const db::Stmt& s) {
  Certificate c;
  c.id = s.Int(0);
  c.cert_no = s.Text(1);
  c.year = s.Int(2);
  c.seq = s.Int(3);
  c.harvest_id = s.Int(4);
  c.pond_id = s.Int(5);
  // A NULL batch arrives as 0 through the COALESCE in kColumns, matching the struct's "no batch"
  // value.
  c.batch_id = s.Int(6);
  c.product = s.Text(7);
  c.weight = s.Float(8);
  c.origin = s.Text(9);
  c.producer = s.Text(10);
  c.contact = s.Text(11);
  c.buyer = s.Text(12);
  c.basis = s.Text(13);
  c.test_report_no = s.Text(14);
  c.issue_date = s.Text(15);
  c.content = s.Text(16);
  c.digest = s.Text(17);
  c.status = s.Text(18);
  c.void_reason = s.Text(19);
  c.voided_at = s.Text(20);
  c.voided_by = s.Text(21);
  c.operator_name = s.Text(22);
  c.created_at = s.Text(23);
  c.order_no = s.Text(24);
  c.batch_no = s.Text(25);
  c.pond_name = s.Text(26);
  return c;
}

}  // namespace

Result<std::optional<CertificateRepository::Order>> CertificateRepository::FindOrder(
    int64_t harvest_id) {
  // Left joins keep the order when it has no customer, batch or pond, with empty text in their
  // place. The deleted flag is returned, not filtered on, so that the caller can tell deleted from
  // missing.
  return db::QueryFirst(
      q_,
      "SELECT h.id, h.order_no, h.pond_id, COALESCE(h.batch_id, 0), COALESCE(h.species, ''), "
      "h.net, h.harvest_date, COALESCE(cu.name, ''), h.is_deleted, COALESCE(p.name, ''), "
      "COALESCE(b.batch_no, '') FROM harvest h LEFT JOIN customer cu ON cu.id = h.customer_id "
      "LEFT JOIN pond p ON p.id = h.pond_id LEFT JOIN batch b ON b.id = h.batch_id "
      "WHERE h.id = ?",
      {harvest_id}, [](const db::Stmt& s) {
        Order o;
        o.id = s.Int(0);
        o.order_no = s.Text(1);
        o.pond_id = s.Int(2);
        o.batch_id = s.Int(3);
        o.species = s.Text(4);
        o.net = s.Float(5);
        o.harvest_date = s.Text(6);
        o.buyer = s.Text(7);
        o.is_deleted = s.Int(8) != 0;
        o.pond_name = s.Text(9);
        o.batch_no = s.Text(10);
        return o;
      });
}

Result<CertificateRepository::Producer> CertificateRepository::FindProducer() {
  // NULLIF turns a blank producer contact into NULL, so COALESCE moves on to the phone. With ""
  // and "020-1234567" the contact is the phone number.
  TM_ASSIGN_OR_RETURN(
      auto p, db::QueryFirst(q_,
                             "SELECT COALESCE(name, ''), COALESCE(NULLIF(TRIM(producer_contact), "
                             "''), phone, ''), origin, cert_basis FROM sys_farm WHERE id = 1",
                             {}, [](const db::Stmt& s) {
                               return Producer{s.Text(0), s.Text(1), s.Text(2), s.Text(3)};
                             }));
  // Without a profile row the fields are empty, and the draft then falls back to its default
  // basis.
  return p.value_or(Producer{});
}

Result<std::optional<Certificate>> CertificateRepository::Find(int64_t id) {
  return db::QueryFirst(q_, std::string("SELECT ") + kColumns + kFrom + " WHERE c.id = ?", {id},
                        ReadCertificate);
}

Result<std::string> CertificateRepository::ValidNumberFor(int64_t harvest_id) {
  // Stays empty when the query finds no row, which callers read as "none in force".
  std::string no;
  TM_RETURN_IF_ERROR(
      q_.Each("SELECT cert_no FROM certificate WHERE harvest_id = ? AND status = ? ORDER BY id "
              "DESC LIMIT 1",
              {harvest_id, std::string(kCertificateValid)}, [&](const db::Stmt& s) {
                no = s.Text(0);
                return false;
              }));
  return no;
}

Result<int64_t> CertificateRepository::NextSeq(int64_t year) {
  // MAX over no rows is NULL, so the first number of a year is 0 + 1. There is no filter on
  // status: voided certificates still count and their numbers are not used again.
  return q_.QueryInt("SELECT COALESCE(MAX(seq), 0) + 1 FROM certificate WHERE year = ?", {year});
}

Result<int64_t> CertificateRepository::Insert(const Certificate& c) {
  // The voiding columns are left to the table's defaults, and `c.id` is ignored because the
  // database assigns it.
  TM_RETURN_IF_ERROR(
      q_.Exec("INSERT INTO certificate(cert_no, year, seq, harvest_id, pond_id, batch_id, "
              "product, weight, origin, producer, contact, buyer, basis, test_report_no, "
              "issue_date, content, digest, status, operator, created_at) VALUES (?, ?, ?, ?, ?, "
              "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {c.cert_no,       c.year,
               c.seq,           c.harvest_id,
               c.pond_id,       c.batch_id > 0 ? db::Param(c.batch_id) : db::Param(nullptr),
               c.product,       c.weight,
               c.origin,        c.producer,
               c.contact,       c.buyer,
               c.basis,         c.test_report_no,
               c.issue_date,    c.content,
               c.digest,        c.status,
               c.operator_name, c.created_at})
          .status());
  // Must come directly after the insert on the same querier, since another insert there would
  // change the answer.
  return q_.LastInsertId();
}

Result<int64_t> CertificateRepository::MarkVoided(int64_t id, const std::string& reason,
                                                  const std::string& by, const std::string& at) {
  // The status condition makes a second voiding change 0 rows, so the first reason, name and time
  // are not overwritten.
  return q_.Exec(
      "UPDATE certificate SET status = ?, void_reason = ?, voided_by = ?, voided_at = ? "
      "WHERE id = ? AND status = ?",
      {std::string(kCertificateVoided), reason, by, at, id, std::string(kCertificateValid)});
}

Result<db::ListPage> CertificateRepository::List(const CertificateFilter& filter,
                                                 const db::Page& page) {
  db::ListQuery list;
  // The conditions name columns of the joined tables h and b, so the count and the row query both
  // need kFrom.
  list.AtLeast("c.issue_date", filter.date_from)
      .AtMost("c.issue_date", filter.date_to)
      .Equal("c.status", filter.status)
      .Contains({"c.buyer"}, filter.buyer)
      .Contains({"b.batch_no"}, filter.batch_no)
      .Contains({"c.cert_no", "h.order_no"}, filter.keyword);
  // 0 stands for any batch, so the condition is added only for a real id.
  if (filter.batch_id > 0) list.Where("c.batch_id = ?", {filter.batch_id});
  // Voided certificates are listed like others unless a status is given. The id breaks ties
  // between certificates of the same day; without it their order could differ from page to page.
  return list.Fetch(
      q_, std::string("SELECT COUNT(*)") + kFrom,
      "SELECT c.id, c.cert_no, c.harvest_id, c.pond_id, c.batch_id, c.product, c.weight, "
      "c.origin, c.producer, c.contact, c.buyer, c.basis, c.test_report_no, c.issue_date, "
      "c.digest, c.status, c.void_reason, c.voided_at, c.voided_by, c.operator, c.created_at, "
      "h.order_no, b.batch_no, p.name AS pond_name" +
          std::string(kFrom),
      "ORDER BY c.issue_date DESC, c.id DESC", page);
}

}  // namespace tidemarsh::domain
