#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/status.h"
#include "internal/database/list_query.h"
#include "internal/database/sqlite.h"
#include "internal/domain/certificate.h"

namespace tidemarsh::domain {

// The SQL of the certificate table and of what issuing reads around it (the
// order, its customer, the farm profile). It writes what it is given and
// checks no rule: the rules are certificate.h's services.
class CertificateRepository {
 public:
  explicit CertificateRepository(db::Querier& q) : q_(q) {}

  // The order a certificate is issued for, deleted or not.
  struct Order {
    int64_t id = 0;
    std::string order_no;
    int64_t pond_id = 0;
    int64_t batch_id = 0;  // 0: none
    std::string species;
    double net = 0;
    std::string harvest_date;
    std::string buyer;  // the customer's name, "" without one
    bool is_deleted = false;
    std::string pond_name;
    std::string batch_no;
  };
  Result<std::optional<Order>> FindOrder(int64_t harvest_id);

  // The farm profile's certificate fields.
  struct Producer {
    std::string name;
    std::string contact;  // the producer contact, else the farm's phone
    std::string origin;
    std::string basis;
  };
  Result<Producer> FindProducer();

  Result<std::optional<Certificate>> Find(int64_t id);
  // The number of the order's certificate in force, "" when none.
  Result<std::string> ValidNumberFor(int64_t harvest_id);
  // One past the highest sequence of `year` (1 for the year's first).
  Result<int64_t> NextSeq(int64_t year);
  // Inserts the issued certificate (every field but id) and returns its id.
  Result<int64_t> Insert(const Certificate& c);
  // Voids the valid certificate `id`; returns the number of rows changed.
  Result<int64_t> MarkVoided(int64_t id, const std::string& reason, const std::string& by,
                             const std::string& at);

  Result<db::ListPage> List(const CertificateFilter& filter, const db::Page& page);

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
