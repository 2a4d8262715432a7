#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/sqlite.h"
#include "internal/domain/stocktake.h"

namespace tidemarsh::domain {

// The SQL of the stocktake table. It writes what it is given and checks no
// rule: the rules are the services' in stocktake.h.
class StocktakeRepository {
 public:
  explicit StocktakeRepository(db::Querier& q) : q_(q) {}

  Result<std::optional<Stocktake>> Find(int64_t id);
  Result<std::optional<Stocktake>> FindLive(int64_t id);
  // The live stocktake of the batch on that date.
  Result<std::optional<Stocktake>> FindOn(int64_t batch_id, const std::string& date);
  // Inserts every column of `t` but its id and returns the id.
  Result<int64_t> Insert(const Stocktake& t);
  Status MarkDeleted(int64_t id, const std::string& now);

  // A live stocktake of a live batch in the date range, with its batch's
  // number, species and pond name.
  struct Listed {
    Stocktake take;
    std::string batch_no;
    std::string species;
    std::string pond_name;
  };
  Result<std::vector<Listed>> InRange(const std::string& from, const std::string& to);

 private:
  db::Querier& q_;
};

}  // namespace tidemarsh::domain
