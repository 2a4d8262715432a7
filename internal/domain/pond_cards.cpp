#include "internal/domain/pond_cards.h"

#include <map>

#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/database/list_query.h"
#include "internal/database/typed_rows.h"
#include "internal/domain/withdrawal.h"

namespace tidemarsh::domain {

Result<std::vector<PondCard>> PondCards(db::Querier& q, const PondScope& scope,
                                        const std::string& today) {
  db::ListQuery list("p.is_deleted = 0");
  list.Within("p.id", scope.ponds);
  // The newest reading by id, as the dashboard's water warnings read it.
  TM_ASSIGN_OR_RETURN(
      std::vector<PondCard> cards,
      db::QueryAll(q,
                   "SELECT p.id, p.pond_no, p.name, p.status, w.log_time, w.result FROM pond p "
                   "LEFT JOIN water_log w ON w.id = (SELECT id FROM water_log WHERE pond_id = "
                   "p.id AND is_deleted = 0 ORDER BY id DESC LIMIT 1)" +
                       list.where() + " ORDER BY p.pond_no, p.id",
                   list.params(), [](const db::Stmt& s) {
                     PondCard c;
                     c.id = s.Int(0);
                     c.pond_no = s.Text(1);
                     c.name = s.Text(2);
                     c.status = s.Text(3);
                     c.water_time = s.IsNull(4) ? "" : s.Text(4);
                     c.water_result = s.IsNull(5) ? "" : s.Text(5);
                     return c;
                   }));
  std::map<int64_t, PondCard*> by_id;
  for (PondCard& c : cards) {
    by_id[c.id] = &c;
    if (!c.water_time.empty() && c.water_result != "正常")
      c.alerts.push_back({"水质异常", c.water_result + "（" + c.water_time.substr(0, 16) + "）"});
  }
  TM_ASSIGN_OR_RETURN(std::vector<RationLine> plan, DailyFeedPlan(q, scope, today));
  for (RationLine& l : plan)
    if (auto it = by_id.find(l.pond_id); it != by_id.end())
      it->second->batches.push_back(std::move(l));
  TM_ASSIGN_OR_RETURN(std::vector<ActiveWithdrawal> held, ActiveWithdrawals(q, today));
  for (const ActiveWithdrawal& a : held) {
    auto it = by_id.find(a.pond_id);
    if (it == by_id.end()) continue;
    std::string text = a.end.until.empty() ? a.drug_name + "，" + a.end.note
                                           : a.drug_name + "，休药期至 " + a.end.until;
    text += "，暂不可出鱼";
    it->second->alerts.push_back({"休药期", std::move(text)});
  }
  return cards;
}

Result<std::vector<FeedItem>> FeedItems(db::Querier& q) {
  return db::QueryAll(q,
                      "SELECT id, name, spec, unit, stock_qty FROM stock_item WHERE is_deleted = 0 "
                      "AND category = '饵料' ORDER BY name, id",
                      {}, [](const db::Stmt& s) {
                        return FeedItem{s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Float(4)};
                      });
}

}  // namespace tidemarsh::domain
