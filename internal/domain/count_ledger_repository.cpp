/*
 * Runs the SQL a count ledger is built from and turns the rows into ledger records. The reads over
 * many batches put one placeholder per id into the statement, bind the ids as parameters, and
 * return before any SQL when the list is empty. Where the result is a map, column 0 is the batch
 * id that picks the entry, so a batch without matching rows has no entry at all. Row order is
 * settled by ORDER BY and kept by appending, so callers get each batch's records in the order the
 * statement names.
 */
#include "internal/domain/count_ledger_repository.h"

#include <cmath>

#include "internal/database/typed_rows.h"
#include "internal/domain/batch.h"

namespace tidemarsh::domain {

namespace {

// "(?,?,…)" for the ids, and the ids as parameters.
std::string Placeholders(size_t n) {
  // Only the number of ids shapes the SQL text: three ids give "(?,?,?)". The values travel
  // separately through IdParams, which must be given the same list.
  std::string s = "(";
  for (size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
  return s + ")";
}

db::Params IdParams(const std::vector<int64_t>& ids) {
  db::Params p;
  p.reserve(ids.size());
  for (int64_t id : ids) p.push_back(id);
  return p;
}

// A fish count as stored (REAL columns hold whole numbers of fish).
int64_t Fish(double v) { return std::isfinite(v) ? std::llround(v) : 0; }

}  // namespace

Result<std::vector<LedgerStocking>> CountLedgerRepository::Stockings(
    const std::vector<int64_t>& ids) {
  // No ids means no batches, so no statement is run.
  if (ids.empty()) return std::vector<LedgerStocking>{};
  return db::QueryAll(q_,
                      "SELECT id, batch_no, species, stock_date, qty, size, status FROM batch "
                      "WHERE id IN " +
                          Placeholders(ids.size()) + " ORDER BY id",
                      IdParams(ids), [](const db::Stmt& s) {
                        LedgerStocking b;
                        b.batch_id = s.Int(0);
                        b.batch_no = s.Text(1);
                        b.species = s.Text(2);
                        b.stock_date = s.Text(3);
                        // qty is read as a real and rounded to whole fish: 9999.6 becomes 10000,
                        // while NaN or infinity becomes 0.
                        b.qty = Fish(s.Float(4));
                        b.grams = parseSizeGram(s.Text(5));
                        // Any status other than kBatchFarming counts as not farming, and the
                        // ledger then puts the standing weight at 0 kg.
                        b.farming = s.Text(6) == kBatchFarming;
                        return b;
                      });
}

Result<std::map<int64_t, std::vector<LedgerSample>>> CountLedgerRepository::Samples(
    const std::vector<int64_t>& ids) {
  std::map<int64_t, std::vector<LedgerSample>> out;
  if (ids.empty()) return out;
  TM_RETURN_IF_ERROR(
      q_.Each("SELECT batch_id, id, sample_date, avg_weight, survival_rate FROM growth_sample "
              "WHERE batch_id IN " +
                  Placeholders(ids.size()) + " ORDER BY batch_id, id",
              IdParams(ids), [&](const db::Stmt& s) {
                // The values fill LedgerSample by position, so the SELECT list and the struct's
                // fields must keep the same order. Samples come in id order, not date order.
                out[s.Int(0)].push_back({s.Int(1), s.Text(2), s.Float(3), s.Float(4)});
                return true;
              }));
  return out;
}

Result<std::map<int64_t, std::vector<LedgerHarvest>>> CountLedgerRepository::Harvests(
    const std::vector<int64_t>& ids) {
  std::map<int64_t, std::vector<LedgerHarvest>> out;
  if (ids.empty()) return out;
  TM_RETURN_IF_ERROR(
      q_.Each("SELECT batch_id, id, harvest_date, order_no, net, fish_count FROM harvest "
              "WHERE is_deleted = 0 AND batch_id IN " +
                  Placeholders(ids.size()) + " ORDER BY batch_id, harvest_date, id",
              IdParams(ids), [&](const db::Stmt& s) {
                // A fish_count of 0 stands for an order without a count; the ledger then works out
                // its fish from the net weight. Ordering by date and then id keeps several orders
                // of one day in a fixed sequence.
                out[s.Int(0)].push_back({s.Int(1), s.Text(2), s.Text(3), s.Float(4), s.Int(5)});
                return true;
              }));
  return out;
}

Result<std::map<int64_t, std::vector<LedgerStocktake>>> CountLedgerRepository::Stocktakes(
    const std::vector<int64_t>& ids) {
  std::map<int64_t, std::vector<LedgerStocktake>> out;
  if (ids.empty()) return out;
  TM_RETURN_IF_ERROR(q_.Each(
      "SELECT batch_id, id, take_date, qty, avg_weight, unit_cost, method, remark, operator "
      "FROM stocktake WHERE is_deleted = 0 AND batch_id IN " +
          Placeholders(ids.size()) + " ORDER BY batch_id, take_date, id",
      IdParams(ids), [&](const db::Stmt& s) {
        LedgerStocktake t;
        t.id = s.Int(1);
        t.date = s.Text(2);
        t.qty = s.Int(3);
        t.avg_weight = s.Float(4);
        t.unit_cost = s.Float(5);
        t.method = s.Text(6);
        t.remark = s.Text(7);
        t.operator_name = s.Text(8);
        // The first row of a batch creates its vector here, and later rows append to it in date
        // order.
        out[s.Int(0)].push_back(std::move(t));
        return true;
      }));
  return out;
}

Result<std::vector<LedgerDeath>> CountLedgerRepository::Deaths(int64_t batch_id) {
  // A death that belongs to no disease case has a NULL disease_id, which is read as 0.
  return db::QueryAll(q_,
                      "SELECT id, death_date, qty, cause, COALESCE(disease_id, 0) FROM mortality "
                      "WHERE batch_id = ? AND is_deleted = 0 ORDER BY death_date, id",
                      {batch_id}, [](const db::Stmt& s) {
                        return LedgerDeath{s.Int(0), s.Text(1), s.Int(2), s.Text(3), s.Int(4)};
                      });
}

Result<std::map<int64_t, int64_t>> CountLedgerRepository::DeathsAfter(
    const std::vector<std::pair<int64_t, std::string>>& after, std::string_view as_of) {
  std::map<int64_t, int64_t> out;
  if (after.empty()) return out;
  // One row per batch with its own lower bound, walked through the index on
  // (batch_id, death_date).
  std::string values;
  db::Params params;
  // Each pair adds two parameters, in the order of its "(?, ?)". Two batches give "(?, ?), (?, ?)"
  // and the parameters id, date, id, date. A batch should appear once: GROUP BY would add the sums
  // of two entries for the same id together.
  for (const auto& [id, from] : after) {
    values += values.empty() ? "(?, ?)" : ", (?, ?)";
    params.push_back(id);
    params.push_back(from);
  }
  // The placeholder for as_of stands after the VALUES list in the statement, so it has to be bound
  // last.
  params.push_back(std::string(as_of));
  // The lower bound is exclusive and the upper inclusive: with 2031-03-20 and 2031-04-25, a death
  // on 03-20 is left out and one on 04-25 counts. Dates compare as text, so "" lies before every
  // date. The inner join gives no row for a batch without such deaths, and a missing entry means
  // 0.
  TM_RETURN_IF_ERROR(
      q_.Each("WITH since(batch_id, after) AS (VALUES " + values +
                  ") SELECT since.batch_id, SUM(m.qty) FROM since JOIN mortality m "
                  "ON m.batch_id = since.batch_id AND m.death_date > since.after "
                  "AND m.death_date <= ? AND m.is_deleted = 0 GROUP BY since.batch_id",
              params, [&](const db::Stmt& s) {
                out[s.Int(0)] = s.Int(1);
                return true;
              }));
  return out;
}

Result<std::string> CountLedgerRepository::DailyGainTable() {
  TM_ASSIGN_OR_RETURN(
      std::optional<std::string> v,
      db::QueryFirst(q_, "SELECT value FROM sys_config WHERE key = ?",
                     {std::string(kDailyGainConfig)}, [](const db::Stmt& s) { return s.Text(0); }));
  // A missing row ends as "", the same as a stored empty text.
  return v.value_or("");
}

Status CountLedgerRepository::WriteFigures(int64_t batch_id, double est_weight,
                                           double survival_rate, double avg_weight) {
  // updated_at stays: it is the closing date of a closed batch without
  // orders, and these figures are derived, not a change of the batch.
  return q_
      .Exec("UPDATE batch SET est_weight = ?, survival_rate = ?, avg_weight = ? WHERE id = ?",
            {est_weight, survival_rate, avg_weight, batch_id})
      .status();
}

}  // namespace tidemarsh::domain
