// The day's work at the pond in one read: the caller's ponds as cards (the
// batches in farming with today's ration, the newest water reading and the
// alerts) and the feeds a feeding may be taken from. HTTP only; the reads are
// domain/pond_cards.h's.
#include "internal/domain/pond_cards.h"

#include "internal/api/routes.h"
#include "internal/base/dates.h"
#include "internal/http/access.h"
#include "internal/http/context.h"

namespace tidemarsh::api {

using namespace http;

namespace {

// A missing value becomes null and not 0, so the client can tell "no figure" from a computed zero.
Json OptionalNumber(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

// Builds the JSON of one pond. A batch's rate and ration may be null, while batches and alerts are
// arrays in any case, empty when the pond has none.
Json CardJson(const domain::PondCard& p) {
  Json batches = Json::array();
  for (const domain::RationLine& l : p.batches)
    batches.push_back(Json{{"id", l.batch_id},
                           {"batch_no", l.batch_no},
                           {"species", l.species},
                           {"count", l.count},
                           {"avg_weight", l.avg_weight},
                           {"biomass", l.biomass},
                           {"rate", OptionalNumber(l.rate)},
                           {"ration", OptionalNumber(l.ration)},
                           {"actual", l.actual},
                           {"note", l.note}});
  Json alerts = Json::array();
  for (const domain::PondAlert& a : p.alerts)
    alerts.push_back(Json{{"type", a.type}, {"text", a.text}});
  return Json{{"id", p.id},
              {"pond_no", p.pond_no},
              {"name", p.name},
              {"status", p.status},
              {"batches", std::move(batches)},
              {"water_time", p.water_time},
              {"water_result", p.water_result},
              {"alerts", std::move(alerts)}};
}

// Answers with the cards and the feeds together; if either read fails, the caller gets the error
// and no partial result.
Result<Json> PondCards(Ctx& c) {
  // Either of the two menus is enough. The check comes first, so a refused caller takes no
  // connection.
  TM_RETURN_IF_ERROR(CheckAnyMenu(c, {"feed", "water"}));
  // Read once and used both for the cards and for the date in the answer, so the two agree even if
  // midnight passes during the request.
  const std::string today = Today();
  auto conn = c.store().Acquire();
  // The scope limits the ponds to the caller's own. The feeds below take no scope, so they do not
  // depend on which ponds the account is bound to.
  TM_ASSIGN_OR_RETURN(std::vector<domain::PondCard> cards,
                      domain::PondCards(conn, PondScopeOf(c), today));
  TM_ASSIGN_OR_RETURN(std::vector<domain::FeedItem> items, domain::FeedItems(conn));
  Json ponds = Json::array();
  for (const domain::PondCard& p : cards) ponds.push_back(CardJson(p));
  Json feeds = Json::array();
  for (const domain::FeedItem& f : items)
    feeds.push_back(Json{{"id", f.id},
                         {"name", f.name},
                         {"spec", f.spec},
                         {"unit", f.unit},
                         {"stock_qty", f.stock_qty}});
  return Json{{"date", today}, {"ponds", std::move(ponds)}, {"feeds", std::move(feeds)}};
}

}  // namespace

// Does not clash with the /ponds/:id routes in ponds.cpp, which are registered for PUT and DELETE
// only.
void RegisterPondCardRoutes(Router& r) { r.Get("/ponds/cards", PondCards); }

}  // namespace tidemarsh::api
