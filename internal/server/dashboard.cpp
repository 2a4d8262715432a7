// The dashboard: one snapshot of the farm, read-only.
//
// Failing reads are not reported: a figure whose query fails stays 0 and a
// list whose query fails is empty. Every list is capped, and every query is
// served by an index, so the answer stays small and quick however large the
// tables grow. All dates are the local calendar's.
#include <algorithm>
#include <array>

#include "internal/base/dates.h"
#include "internal/base/decimal.h"
#include "internal/base/text.h"
#include "internal/server/access.h"
#include "internal/server/context.h"
#include "internal/server/routes.h"

namespace tidemarsh::server {

namespace {

// The request's clock and the reader's pond scope, taken once.
struct Snapshot {
  db::Querier& q;
  const User* user;
  std::string now;    // "YYYY-MM-DD HH:MM:SS"
  std::string today;  // "YYYY-MM-DD"
  std::string month;  // "YYYY-MM"

  Scope scope(const char* column) const { return pondScope(user, column); }
  bool worker() const { return user && user->role_code == "worker"; }
};

db::Params Join(db::Params a, const db::Params& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The first row's columns as numbers (0 for NULL); zeros when the query fails.
template <size_t N>
std::array<double, N> Numbers(db::Querier& q, const std::string& sql, const db::Params& params) {
  std::array<double, N> out{};
  std::array<double, N> got{};
  auto st = q.Each(sql, params, [&](const db::Stmt& s) {
    for (size_t i = 0; i < N; ++i) got[i] = s.IsNull(static_cast<int>(i)) ? 0 : s.Float(i);
    return false;
  });
  return st.ok() ? got : out;
}

Json Rows(db::Querier& q, const std::string& sql, const db::Params& params) {
  auto rows = q.Query(sql, params);
  return rows.ok() ? std::move(*rows) : Json::array();
}

std::string Str(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }
double Num(const Json& v) { return toFloat(v); }

// "YYYY-MM" `n` months after `month` (n may be negative).
std::string ShiftMonth(const std::string& month, int n) {
  int y = std::stoi(month.substr(0, 4)), m = std::stoi(month.substr(5, 2));
  int serial = y * 12 + (m - 1) + n;
  return Format("%04d-%02d", serial / 12, serial % 12 + 1);
}

int64_t Count(double v) { return static_cast<int64_t>(v); }

Json PondFigures(const Snapshot& s) {
  Scope sc = s.scope("id");
  auto v = Numbers<4>(s.q,
                      "SELECT COUNT(*), SUM(status = '养殖中'), SUM(status = '空塘'), "
                      "COALESCE(SUM(area), 0) FROM pond WHERE is_deleted = 0" +
                          sc.sql,
                      sc.params);
  Json j = Json::object();
  j["total"] = Count(v[0]);
  j["farming"] = Count(v[1]);
  j["empty"] = Count(v[2]);
  j["area"] = Round2(v[3]);
  return j;
}

Json BatchFigures(const Snapshot& s) {
  Scope sc = s.scope("pond_id");
  auto v =
      Numbers<3>(s.q,
                 "SELECT COUNT(*), COALESCE(SUM(est_weight), 0), COALESCE(AVG(survival_rate), 0) "
                 "FROM batch WHERE is_deleted = 0 AND status = '养殖中'" +
                     sc.sql,
                 sc.params);
  Json j = Json::object();
  j["count"] = Count(v[0]);
  j["stock_weight"] = Round2(v[1]);
  j["avg_survival"] = Round2(v[2]);
  return j;
}

Json FeedFigures(const Snapshot& s, int64_t farming_ponds) {
  Scope sc = s.scope("pond_id");
  auto v = Numbers<2>(s.q,
                      "SELECT COALESCE(SUM(qty), 0), COUNT(DISTINCT pond_id) FROM feed_log "
                      "WHERE is_deleted = 0 AND log_date = ?" +
                          sc.sql,
                      Join({s.today}, sc.params));
  Json j = Json::object();
  j["today_qty"] = Round2(v[0]);
  j["fed_ponds"] = Count(v[1]);
  j["total_ponds"] = farming_ponds;
  return j;
}

Json WaterFigures(const Snapshot& s) {
  Scope sc = s.scope("pond_id");
  auto v = Numbers<1>(s.q,
                      "SELECT COUNT(*) FROM water_log WHERE is_deleted = 0 AND log_time >= ? AND "
                      "log_time < ? AND COALESCE(result, '') <> '正常'" +
                          sc.sql,
                      Join({s.today, *AddDays(s.today, 1)}, sc.params));
  Json j = Json::object();
  j["warnings"] = Count(v[0]);
  return j;
}

std::string DeviceHorizon(const Snapshot& s) { return *AddDays(s.today, 7); }

Json AlertFigures(const Snapshot& s) {
  auto stock = Numbers<2>(s.q,
                          "SELECT COUNT(*), SUM(stock_qty <= safety_stock) FROM stock_item "
                          "WHERE is_deleted = 0",
                          {});
  auto withdraw = Numbers<1>(
      s.q, "SELECT COUNT(DISTINCT pond_id) FROM medication WHERE withdraw_until >= ?", {s.today});
  auto due = Numbers<1>(s.q,
                        "SELECT COUNT(*) FROM device WHERE is_deleted = 0 AND "
                        "COALESCE(next_service, '') <> '' AND next_service <= ?",
                        {DeviceHorizon(s)});
  Json j = Json::object();
  j["low_stock"] = Count(stock[1]);
  j["withdraw_ponds"] = Count(withdraw[0]);
  j["device_due"] = Count(due[0]);
  j["sku"] = Count(stock[0]);
  return j;
}

Json Finance(const Snapshot& s) {
  Scope sc = s.scope("pond_id");
  auto sales = Numbers<4>(s.q,
                          "SELECT COUNT(*), COALESCE(SUM(net), 0), COALESCE(SUM(amount), 0), "
                          "COALESCE(SUM(paid_amount), 0) FROM harvest WHERE is_deleted = 0 AND "
                          "harvest_date >= ? AND harvest_date < ?" +
                              sc.sql,
                          Join({s.month, ShiftMonth(s.month, 1)}, sc.params));
  auto stock = Numbers<1>(
      s.q, "SELECT COALESCE(SUM(stock_qty * avg_price), 0) FROM stock_item WHERE is_deleted = 0",
      {});

  static const char* const kCategories[] = {"饲料", "苗种", "渔药", "人工", "水电", "其他"};
  double sums[6] = {};
  auto st = s.q.Each("SELECT item, SUM(amount) FROM cost_alloc WHERE period = ? GROUP BY item",
                     {s.month}, [&](const db::Stmt& row) {
                       const std::string item = row.Text(0);
                       for (int i = 0; i < 6; ++i)
                         if (item == kCategories[i]) sums[i] += row.Float(1);
                       return true;
                     });
  (void)st;
  auto payroll =
      Numbers<1>(s.q, "SELECT COALESCE(SUM(total), 0) FROM payroll WHERE month = ?", {s.month});
  sums[3] += payroll[0];
  double total = 0;
  for (double v : sums) total += v;

  Json structure = Json::array();
  for (int i = 0; i < 6; ++i) {
    Json e = Json::object();
    e["name"] = kCategories[i];
    e["amount"] = Round2(sums[i]);
    e["percent"] = total > 0 ? Round2(sums[i] / total * 100) : 0.0;
    structure.push_back(std::move(e));
  }
  Json j = Json::object();
  j["month_net"] = Round2(sales[1]);
  j["month_amount"] = Round2(sales[2]);
  j["month_paid"] = Round2(sales[3]);
  j["stock_value"] = Round2(stock[0]);
  j["month_orders"] = Count(sales[0]);
  j["cost"] = Round2(total);
  j["cost_structure"] = std::move(structure);
  return j;
}

Json PondsStock(const Snapshot& s) {
  Scope sc = s.scope("p.id");
  Json rows = Rows(s.q,
                   "SELECT p.id, p.name, p.pond_no, COALESCE(b.w, 0) AS stock_weight, p.area "
                   "FROM pond p LEFT JOIN (SELECT pond_id, SUM(est_weight) AS w FROM batch WHERE "
                   "is_deleted = 0 AND status = '养殖中' GROUP BY pond_id) b ON b.pond_id = p.id "
                   "WHERE p.is_deleted = 0" +
                       sc.sql + " ORDER BY stock_weight DESC, p.id LIMIT 8",
                   sc.params);
  for (Json& r : rows) r["stock_weight"] = Round2(Num(r["stock_weight"]));
  return rows;
}

Json Trend(const Snapshot& s) {
  const std::string first = ShiftMonth(s.month, -5);
  Scope sc = s.scope("pond_id");
  Json sums = Json::object();
  auto st = s.q.Each(
      "SELECT substr(harvest_date, 1, 7) AS m, SUM(amount), SUM(net) FROM harvest "
      "WHERE is_deleted = 0 AND harvest_date >= ? AND harvest_date < ?" +
          sc.sql + " GROUP BY m",
      Join({first, ShiftMonth(s.month, 1)}, sc.params), [&](const db::Stmt& row) {
        sums[row.Text(0)] = Json::array({row.Float(1), row.Float(2)});
        return true;
      });
  if (!st.ok()) sums = Json::object();
  Json out = Json::array();
  for (int i = 0; i < 6; ++i) {
    const std::string m = ShiftMonth(first, i);
    Json e = Json::object();
    e["month"] = m;
    e["amount"] = sums.contains(m) ? Round2(sums[m][0].get<double>()) : 0.0;
    e["net"] = sums.contains(m) ? Round2(sums[m][1].get<double>()) : 0.0;
    out.push_back(std::move(e));
  }
  return out;
}

Json Todo(const char* type, const char* level, std::string title, std::string desc,
          const char* page) {
  Json t = Json::object();
  t["type"] = type;
  t["level"] = level;
  t["title"] = std::move(title);
  t["desc"] = std::move(desc);
  t["page"] = page;
  return t;
}

Json Todos(const Snapshot& s) {
  Json out = Json::array();

  // Each pond's newest water record, when it is not normal.
  {
    Scope sc = s.scope("p.id");
    Json rows =
        Rows(s.q,
             "SELECT p.name, w.result, w.log_time FROM pond p JOIN water_log w ON w.id = "
             "(SELECT id FROM water_log WHERE pond_id = p.id AND is_deleted = 0 ORDER BY id DESC "
             "LIMIT 1) WHERE COALESCE(w.result, '') <> '正常'" +
                 sc.sql + " ORDER BY w.log_time DESC, w.id DESC LIMIT 5",
             sc.params);
    for (const Json& r : rows)
      out.push_back(Todo("水质异常", "high", Str(r["name"]) + " " + Str(r["result"]),
                         "最新检测 " + Str(r["log_time"]), "/water"));
  }
  {
    Scope sc = s.scope("f.pond_id");
    Json rows = Rows(s.q,
                     "SELECT p.name, f.feed_coef FROM feed_log f LEFT JOIN pond p ON p.id = "
                     "f.pond_id WHERE f.status = '饵料系数偏高' AND f.is_deleted = 0" +
                         sc.sql + " ORDER BY f.id DESC LIMIT 3",
                     sc.params);
    for (const Json& r : rows)
      out.push_back(
          Todo("饵料系数", "medium",
               Format("%s 饵料系数 %.2f", Str(r["name"]).c_str(), Round2(Num(r["feed_coef"]))),
               "已超过预警值，请检查投喂量", "/feed"));
  }
  {
    Json rows = Rows(s.q,
                     "SELECT name, stock_qty, unit, safety_stock FROM stock_item WHERE "
                     "is_deleted = 0 AND stock_qty <= safety_stock ORDER BY id LIMIT 4",
                     {});
    for (const Json& r : rows)
      out.push_back(Todo("库存不足", "high", Str(r["name"]) + " 库存不足",
                         Format("当前 %.2f %s，安全库存 %.2f", Round2(Num(r["stock_qty"])),
                                Str(r["unit"]).c_str(), Round2(Num(r["safety_stock"]))),
                         "/stock"));
  }
  {
    Scope sc = s.scope("m.pond_id");
    Json rows = Rows(s.q,
                     "SELECT p.name, m.withdraw_until, m.drug_name FROM medication m LEFT JOIN "
                     "pond p ON p.id = m.pond_id WHERE m.withdraw_until >= ?" +
                         sc.sql + " ORDER BY m.withdraw_until, m.id LIMIT 5",
                     Join({s.today}, sc.params));
    for (const Json& r : rows) {
      const std::string until = Str(r["withdraw_until"]);
      auto days = DaysBetween(s.today, until);
      long long left = days && *days > 0 ? *days : 0;
      out.push_back(Todo(
          "休药期", "high", Format("%s 休药期至 %s", Str(r["name"]).c_str(), until.c_str()),
          Format("%s，剩余 %lld 天，暂不可出鱼", Str(r["drug_name"]).c_str(), left), "/harvest"));
    }
  }
  {
    Json rows = Rows(s.q,
                     "SELECT name, next_service FROM device WHERE is_deleted = 0 AND "
                     "COALESCE(next_service, '') <> '' AND next_service <= ? ORDER BY id LIMIT 4",
                     {DeviceHorizon(s)});
    for (const Json& r : rows)
      out.push_back(Todo("设备保养", "medium", Str(r["name"]) + " 待保养",
                         "计划日期 " + Str(r["next_service"]), "/device"));
  }
  {
    Scope sc = s.scope("h.pond_id");
    Json rows = Rows(s.q,
                     "SELECT c.name, h.order_no FROM harvest h LEFT JOIN customer c ON c.id = "
                     "h.customer_id WHERE h.is_deleted = 0 AND h.settle_status <> '已结算' AND "
                     "h.harvest_date <= ?" +
                         sc.sql + " ORDER BY h.id LIMIT 4",
                     Join({*AddDays(s.today, -30)}, sc.params));
    for (const Json& r : rows)
      out.push_back(Todo("回款逾期", "medium", Str(r["name"]) + " 回款逾期",
                         Format("出鱼单 %s 已超过 30 天", Str(r["order_no"]).c_str()), "/harvest"));
  }
  return out;
}

// A title from its parts; null when any part is missing.
Json Title(std::initializer_list<const Json*> parts, std::initializer_list<std::string> glue) {
  std::string t;
  auto g = glue.begin();
  for (const Json* p : parts) {
    if (p->is_null()) return nullptr;
    t += p->is_string() ? p->get<std::string>() : p->dump();
    if (g != glue.end()) t += *g++;
  }
  return t;
}

Json OneDecimal(const Json& v) {
  if (!v.is_number()) return nullptr;
  return Format("%.1f", RoundDecimal(v.get<double>(), 1));
}

Json Activities(const Snapshot& s) {
  struct Source {
    const char* module;
    const char* sql;  // columns t, a, b, who; the scope and the order are appended
    const char* time_column;
    const char* scope_column;
    bool quantity;  // b is a weight shown with one decimal
    const char* middle;
    const char* tail;
  };
  static const Source kSources[] = {
      {"投喂管理", "SELECT created_at, feed_name, qty, operator FROM feed_log WHERE is_deleted = 0",
       "created_at", "pond_id", true, " 投喂 ", " kg"},
      {"水质监测",
       "SELECT w.created_at, p.name, w.result, w.operator FROM water_log w LEFT JOIN pond p "
       "ON p.id = w.pond_id WHERE w.is_deleted = 0",
       "w.created_at", "w.pond_id", false, " 检测：", ""},
      {"病害与用药",
       "SELECT created_at, disease_no, symptom, reporter FROM disease WHERE is_deleted = 0",
       "created_at", "pond_id", false, " ", ""},
      {"捕捞销售", "SELECT created_at, order_no, net, operator FROM harvest WHERE is_deleted = 0",
       "created_at", "pond_id", true, " 出鱼 ", " kg"},
      {"库存管理",
       "SELECT f.created_at, f.type, i.name, f.operator FROM stock_flow f LEFT JOIN stock_item i "
       "ON i.id = f.item_id WHERE 1 = 1",
       "f.created_at", nullptr, false, " ", ""},
  };
  std::vector<Json> all;
  for (const Source& src : kSources) {
    // Stock movements name no pond, so a worker sees none of them.
    if (!src.scope_column && s.worker()) continue;
    Scope sc = src.scope_column ? s.scope(src.scope_column) : Scope{};
    auto rows =
        s.q.Query(std::string(src.sql) + sc.sql + " ORDER BY " + src.time_column + " DESC LIMIT 8",
                  sc.params);
    if (!rows.ok()) continue;
    for (Json& r : *rows) {
      auto it = r.begin();
      const Json& at = *it++;
      const Json& a = *it++;
      const Json b = src.quantity ? OneDecimal(*it) : *it;
      ++it;
      const Json& who = *it;
      Json e = Json::object();
      e["t"] = at;
      e["module"] = src.module;
      e["title"] = Title({&a, &b}, {src.middle, src.tail});
      e["who"] = who;
      all.push_back(std::move(e));
    }
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const Json& x, const Json& y) { return toText(x["t"]) > toText(y["t"]); });
  Json out = Json::array();
  for (size_t i = 0; i < all.size() && i < 8; ++i) out.push_back(std::move(all[i]));
  return out;
}

void dashboard(Ctx& c) {
  const std::string now = Now();
  const bool finance = userHasMenu(c.user.get(), "cost") || userHasMenu(c.user.get(), "harvest");
  auto conn = c.store().Acquire();
  Snapshot s{conn, c.user.get(), now, now.substr(0, 10), now.substr(0, 7)};

  Json data = Json::object();
  data["ponds"] = PondFigures(s);
  data["batch"] = BatchFigures(s);
  data["feed"] = FeedFigures(s, data["ponds"]["farming"].get<int64_t>());
  data["water"] = WaterFigures(s);
  data["alerts"] = AlertFigures(s);
  data["finance"] = finance ? Finance(s) : Json::object();
  data["ponds_stock"] = PondsStock(s);
  // The six-month sales trend is money, shown like the finance block.
  data["trend"] = finance ? Trend(s) : Json::array();
  data["todos"] = Todos(s);
  data["activities"] = Activities(s);
  data["updated_at"] = now;
  reply(c, std::move(data));
}

}  // namespace

void RegisterDashboardRoutes(Router& r) { r.Get("/dashboard", dashboard); }

}  // namespace tidemarsh::server
