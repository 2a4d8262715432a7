// Stock items, receipts, issues and the movement ledger: HTTP only; the rules
// and the SQL are domain/stock.h's.
#include "internal/api/routes.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/domain/stock.h"
#include "internal/http/access.h"
#include "internal/http/body.h"
#include "internal/http/context.h"
#include "internal/http/oplog.h"

namespace tidemarsh::api {

using namespace http;

namespace {

constexpr const char* kModule = "库存管理";

// Shared by creation and edit, so both refuse an unreadable body with the same message. It checks
// only that the fields can be read; whether the values make sense is decided in the domain calls.
Result<domain::StockItemInput> ReadStockItemInput(const Ctx& c) {
  constexpr const char* kUnreadable = "存货信息填写不完整";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::StockItemInput in;
  in.code = b->Text("code");
  in.name = b->Text("name");
  in.category = b->Text("category");
  in.spec = b->Text("spec");
  in.unit = b->Text("unit");
  in.safety_stock = b->Float("safety_stock");
  in.location = b->Text("location");
  in.supplier = b->Text("supplier");
  in.expire_date = b->Text("expire_date");
  in.remark = b->Text("remark");
  // The readers above hand back a value even for a field of the wrong type, and ok() tells
  // afterwards whether one failed. It has to stay behind the last read, and the input must not be
  // used before it.
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return in;
}

// An unreadable receipt is refused as a missing quantity, as the form reads it.
Result<domain::StockReceiptInput> ReadReceiptInput(const Ctx& c) {
  constexpr const char* kUnreadable = "入库数量必须大于 0";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::StockReceiptInput in;
  in.qty = b->Float("qty");
  in.price = b->Float("price");
  in.supplier = b->Text("supplier");
  in.expire_date = b->Text("expire_date");
  in.flow_date = b->Text("flow_date");
  in.remark = b->Text("remark");
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return in;
}

// As with receipts, a body that cannot be read is refused as a missing quantity. That holds for
// the other fields too: a pond_id of 1.5 is no whole number and gets this message.
Result<domain::StockIssueInput> ReadIssueInput(const Ctx& c) {
  constexpr const char* kUnreadable = "出库数量必须大于 0";
  auto b = readBody(c);
  if (!b) return Status::InvalidInput(kUnreadable);
  domain::StockIssueInput in;
  in.qty = b->Float("qty");
  in.type = b->Text("type");
  in.pond_id = b->Int("pond_id");
  in.batch_no = b->Text("batch_no");
  in.flow_date = b->Text("flow_date");
  in.remark = b->Text("remark");
  if (!b->ok()) return Status::InvalidInput(kUnreadable);
  return in;
}

// The page follows the filter, but the summary call does not receive it, so the figures stay the
// same whatever the user searches for.
Result<Json> ListStocks(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "stock"));
  // The warning filter is on for the exact value "1"; other values leave it off.
  const domain::StockFilter filter{c.Query("category"), c.Query("warning") == "1",
                                   c.Query("keyword")};
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(db::ListPage page, domain::ListStockItems(conn, filter, pageParams(c)));
  TM_ASSIGN_OR_RETURN(domain::StockSummary sum, domain::SummarizeStock(conn, Today()));
  // Converting the page moves its content out, so page must not be used after this line.
  Json data = std::move(page).ToJson();
  data["summary"] =
      Json{{"sku", sum.sku}, {"value", sum.value}, {"low", sum.low}, {"expiring", sum.expiring}};
  return data;
}

// The items a feeding's or a medication's picker offers: open to the pages
// that name them, not only to the stock page.
Result<Json> StockChoices(Ctx& c) {
  // One of the three menus is enough.
  TM_RETURN_IF_ERROR(CheckAnyMenu(c, {"stock", "feed", "disease"}));
  auto conn = c.store().Acquire();
  TM_ASSIGN_OR_RETURN(Json list, domain::ListStockChoices(conn, c.Query("category")));
  return Json{{"list", std::move(list)}};
}

// The handlers that change stock share one order: rights, input, transaction, domain call, then
// CommitAndLog with the transaction. Rights come first so that a user without them learns nothing
// about the input, and the body is read before Begin so that a bad one opens no transaction. An
// early return before CommitAndLog leaves the change uncommitted.
Result<Json> CreateStock(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "stock"));
  TM_RETURN_IF_ERROR(CheckAction(c, "stock:add"));
  TM_ASSIGN_OR_RETURN(domain::StockItemInput in, ReadStockItemInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  // The input is moved into the call, so the log text and the answer are built from the item
  // returned. That item also carries the code, which the client needs when it sent none.
  TM_ASSIGN_OR_RETURN(domain::StockItem item,
                      domain::CreateStockItem(tx, std::move(in), Today(), Now()));
  return CommitAndLog(c, tx,
                      {kModule, "新增", "存货：" + item.name, "新增 " + item.category + " 档案"},
                      Json{{"code", item.code}});
}

Result<Json> UpdateStock(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "stock"));
  TM_RETURN_IF_ERROR(CheckAction(c, "stock:edit"));
  // The id is not checked here; the domain call refuses one that matches no item.
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(domain::StockItemInput in, ReadStockItemInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(domain::StockItem item,
                      domain::UpdateStockItem(tx, id, std::move(in), Now()));
  return CommitAndLog(c, tx, {kModule, "修改", "存货：" + item.name, "修改存货档案"});
}

Result<Json> DeleteStock(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "stock"));
  TM_RETURN_IF_ERROR(CheckAction(c, "stock:delete"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  // The call returns the item it deleted, because the log entry needs its name.
  TM_ASSIGN_OR_RETURN(domain::StockItem item, domain::DeleteStockItem(tx, id, Now()));
  return CommitAndLog(c, tx, {kModule, "删除", "存货：" + item.name, "删除存货档案"});
}

// Runs in the order described for creation, with a right of its own for receipts. The operator and
// the current time are passed in, so the domain code does not depend on the request.
Result<Json> ReceiveStock(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "stock"));
  TM_RETURN_IF_ERROR(CheckAction(c, "stock:in"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(domain::StockReceiptInput in, ReadReceiptInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(
      domain::StockMovement m,
      domain::ReceiveStock(tx, id, std::move(in), c.OperatorName(), Today(), Now()));
  // The text is built from the movement returned and not from the request. Format takes arguments
  // in the manner of printf, so strings go in through c_str().
  return CommitAndLog(
      c, tx,
      {kModule, "入库", "存货：" + m.item.name,
       Format("入库 %.2f %s，金额 %.2f 元", m.flow.qty, m.item.unit.c_str(), m.flow.amount)});
}

// The counterpart of the receipt, with a separate right. The domain call refuses a quantity above
// the stock, and then the transaction is not committed.
Result<Json> IssueStock(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "stock"));
  TM_RETURN_IF_ERROR(CheckAction(c, "stock:out"));
  const int64_t id = pathID(c);
  TM_ASSIGN_OR_RETURN(domain::StockIssueInput in, ReadIssueInput(c));
  TM_ASSIGN_OR_RETURN(db::Store::Tx tx, c.store().Begin());
  TM_ASSIGN_OR_RETURN(
      domain::StockMovement m,
      domain::IssueStockByHand(tx, id, std::move(in), c.OperatorName(), Today(), Now()));
  // The text starts with the type of the recorded movement, so an issue sent without a type is
  // logged under the default one, for example "领用出库 0.90 kg".
  return CommitAndLog(c, tx,
                      {kModule, "出库", "存货：" + m.item.name,
                       Format("%s %.2f %s", m.flow.type.c_str(), m.flow.qty, m.item.unit.c_str())});
}

Result<Json> ListStockFlows(Ctx& c) {
  TM_RETURN_IF_ERROR(CheckMenu(c, "stock"));
  auto conn = c.store().Acquire();
  // Does not ask whether the item still exists: the ledger of a deleted item stays readable.
  TM_ASSIGN_OR_RETURN(Json list, domain::ListStockFlows(conn, pathID(c)));
  return Json{{"list", std::move(list)}};
}

}  // namespace

// No rights are attached to the routes here, so each handler has to check its own before it
// touches the store. A new route needs the same first lines.
void RegisterStockRoutes(Router& r) {
  r.Get("/stocks", ListStocks);
  r.Get("/stocks/choices", StockChoices);
  r.Post("/stocks", CreateStock);
  r.Put("/stocks/:id", UpdateStock);
  r.Delete("/stocks/:id", DeleteStock);
  r.Post("/stocks/:id/in", ReceiveStock);
  r.Post("/stocks/:id/out", IssueStock);
  r.Get("/stocks/:id/flows", ListStockFlows);
}

}  // namespace tidemarsh::api
