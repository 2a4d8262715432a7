/*
 * Turns the sheets of a spreadsheet, already split into rows and mapped columns, into records by
 * passing each row to the create functions of the domain. A table of kinds says which columns a
 * sheet may have, and its order is also the order in which sheets are written, so that ponds exist
 * before the batches that name them. CheckImportSheets has to accept the sheets first, because
 * RunImport uses their kinds and importers without testing them. RunImport works inside the
 * caller's transaction and gives each row a savepoint: a refused row is undone and reported while
 * the run goes on, and other errors end it.
 */
#include "internal/domain/data_import.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "internal/base/text.h"
#include "internal/domain/batch.h"
#include "internal/domain/customer.h"
#include "internal/domain/data_import_repository.h"
#include "internal/domain/feed.h"
#include "internal/domain/harvest.h"
#include "internal/domain/payment.h"
#include "internal/domain/staff.h"
#include "internal/domain/stock.h"
#include "internal/domain/water.h"

namespace tidemarsh::domain {

namespace {

ImportColumn Col(std::string key, std::string label, std::vector<std::string> aliases,
                 bool required, std::string note, std::string example) {
  return ImportColumn{std::move(key), std::move(label), std::move(aliases),
                      required,       std::move(note),  std::move(example)};
}

constexpr bool kRequired = true;
constexpr bool kOptional = false;
// Shared by the kinds that name a pond. The promise that the pond may come from the same import
// holds because pond sheets are written first.
constexpr const char* kPondRefNote =
    "塘口编号或塘口名称（名称须唯一）；塘口须已存在，或在本次导入的塘口中";
constexpr const char* kDateNote = "日期，格式 YYYY-MM-DD";

// The order of the entries is the write order, since KindOrder takes a kind's index. A kind must
// stand after those its rows look up: staff and batch after pond, sample after batch, harvest
// after customer. Each entry holds key, label, columns and a last list of labels that none of its
// columns reads. The column keys are the strings the row importers ask for, so rename them in both
// places.
std::vector<ImportKind> BuildKinds() {
  std::vector<ImportKind> kinds;
  kinds.push_back(
      {"pond",
       "塘口",
       {
           Col("pond_no", "塘口编号", {}, kRequired, "塘口的唯一编号，不能与已有塘口重复", "P01"),
           Col("name", "塘口名称", {}, kRequired, "不超过 20 字", "1号塘"),
           Col("area", "面积(亩)", {"面积"}, kRequired, "大于 0 的数字", "12.5"),
           Col("depth", "水深(m)", {"平均水深(m)", "水深"}, kRequired, "0.5—5.0 米", "1.8"),
           Col("water_source", "水源", {"水源类型"}, kRequired, "如 河水、井水、水库水", "河水"),
           Col("type", "塘型", {}, kRequired, "如 土塘、高位池、大棚", "土塘"),
           Col("aerator", "增氧设备", {}, kOptional, "可留空", "增氧机"),
           Col("ph_range", "pH范围", {}, kOptional, "下限~上限，如 6.5~8.8；留空为 6.5~8.8",
               "6.5~8.8"),
           Col("do_min", "溶解氧下限", {"溶氧下限"}, kOptional, "mg/L；留空为 4", "4"),
           Col("nh3_max", "氨氮上限", {}, kOptional, "mg/L；留空为 0.5", "0.5"),
           Col("status", "状态", {}, kOptional, "空塘、养殖中、待清塘或病害观察；留空为空塘",
               "空塘"),
           Col("remark", "备注", {}, kOptional, "可留空", ""),
       },
       {"品种", "在养批次", "存塘(kg)"}});
  // Stands before the feed kind, so that opening quantities are booked by the time feedings that
  // take from stock are written.
  kinds.push_back(
      {"stock",
       "存货",
       {
           Col("code", "存货编码", {}, kOptional, "留空时按分类自动编码；填写时不能与已有存货重复",
               "SL-24-03-001"),
           Col("name", "存货名称", {}, kRequired, "投喂扣减库存时按名称对应存货", "草鱼成鱼料 2#"),
           Col("category", "分类", {}, kRequired, "饵料、渔药、耗材或其他", "饵料"),
           Col("spec", "规格", {}, kOptional, "可留空", "40kg/袋"),
           Col("unit", "单位", {}, kRequired, "如 kg、袋、瓶", "kg"),
           Col("qty", "期初数量", {"库存量"}, kOptional,
               "导入时按期初单价入库一次；0 或留空时不入库", "2000"),
           Col("price", "期初单价(元)", {"均价(元)", "期初单价"}, kOptional, "元/单位", "4.2"),
           Col("amount", "期初金额(元)", {"库存金额(元)", "期初金额"}, kOptional,
               "填写时期初单价按 金额 ÷ 数量 计算，库存金额与原记录一致；可留空", ""),
           Col("flow_date", "期初日期", {"入库日期"}, kOptional, "入库日期 YYYY-MM-DD；留空为今天",
               ""),
           Col("safety_stock", "安全库存", {}, kOptional, "库存不高于此数时预警；留空为 0", "500"),
           Col("location", "存放位置", {}, kOptional, "可留空", "1号仓库"),
           Col("supplier", "供应商", {}, kOptional, "可留空", ""),
           Col("expire_date", "有效期至", {}, kOptional, "YYYY-MM-DD；可留空", ""),
           Col("remark", "备注", {}, kOptional, "可留空", ""),
       },
       {"状态"}});
  // Harvest rows find their customer by name, so this kind has to stay ahead of harvest.
  kinds.push_back(
      {"customer",
       "客户",
       {
           Col("name", "客户名称", {"客户"}, kRequired, "销售单按名称对应客户", "鑫源水产批发行"),
           Col("type", "客户类型", {"类型"}, kOptional, "如 批发商、餐饮、零售", "批发商"),
           Col("contact", "联系人", {}, kOptional, "可留空", "张经理"),
           Col("phone", "联系电话", {"电话"}, kOptional, "可留空", "13800000000"),
           Col("settle_type", "结算方式", {}, kOptional, "如 现结、月结", "月结"),
           Col("credit_days", "账期(天)", {"账期"}, kOptional, "0—3650 的整数；留空为 0", "30"),
           Col("remark", "备注", {}, kOptional, "可留空", ""),
       },
       {}});
  kinds.push_back(
      {"staff",
       "员工",
       {
           Col("staff_no", "工号", {}, kOptional, "留空时自动编号；填写时不能与已有员工重复",
               "YG-001"),
           Col("name", "姓名", {"员工姓名"}, kRequired, "不能为空", "王建国"),
           Col("post", "岗位", {}, kOptional, "如 养殖工、临时工、技术员、仓管、机修电工、其他",
               "养殖工"),
           Col("ponds", "负责塘口", {}, kOptional,
               "塘口编号或名称，多个用“、”分隔；塘口须已存在，或在本次导入的塘口中", "P01"),
           Col("daily_wage", "日工资(元)", {"日工资"}, kOptional, "元，0—1000000；留空为 0", "180"),
           Col("phone", "联系电话", {"电话"}, kOptional, "可留空", "13900000000"),
           Col("id_card", "身份证号", {}, kOptional, "加密保存；可留空", ""),
           Col("entry_date", "入职日期", {}, kOptional, "YYYY-MM-DD；可留空", "2024-03-01"),
           Col("status", "状态", {}, kOptional, "在职或离职；留空为在职", "在职"),
       },
       {}});
  // Follows pond, which each row names, and precedes sample, feed and harvest, which look batches
  // up by number.
  kinds.push_back(
      {"batch",
       "养殖批次",
       {
           Col("batch_no", "批次号", {}, kOptional,
               "留空时按放苗年份自动编号；填写时不能与已有批次重复", "B2024-001"),
           Col("pond", "塘口", {"塘口编号", "塘口名称"}, kRequired, kPondRefNote, "P01"),
           Col("species", "品种", {"养殖品种"}, kRequired, "如 草鱼、南美白对虾", "草鱼"),
           Col("stock_date", "放苗日期", {}, kRequired, kDateNote, "2024-03-15"),
           Col("qty", "放苗数量", {"放苗数量(尾)"}, kRequired, "尾，大于 0", "20000"),
           Col("size", "规格", {"放苗规格"}, kOptional, "如 50g/尾、20尾/公斤", "50g/尾"),
           Col("unit_price", "苗种单价", {"苗种单价(元)"}, kOptional,
               "元/尾；苗种成本 = 数量 × 单价", "0.35"),
           Col("supplier", "苗种供应商", {"供应商"}, kOptional, "可留空", ""),
           Col("expect_date", "预计出鱼日期", {}, kOptional, "YYYY-MM-DD；可留空", ""),
           Col("status", "状态", {}, kOptional, "养殖中或已出完；留空为养殖中", "养殖中"),
           Col("remark", "备注", {}, kOptional, "可留空", ""),
       },
       {"苗种成本", "成活率(%)", "存塘(kg)", "累计投喂(kg)", "已出鱼(kg)"}});
  kinds.push_back({"sample",
                   "生长抽样",
                   {
                       Col("batch", "批次号", {"批次"}, kRequired,
                           "批次须已存在，或在本次导入的批次中", "B2024-001"),
                       Col("sample_date", "抽样日期", {}, kRequired, kDateNote, "2024-05-20"),
                       Col("sample_qty", "抽样尾数", {"抽样数量"}, kOptional, "整数；可留空", "30"),
                       Col("avg_weight", "平均体重(g)", {"平均体重", "均重(g)"}, kRequired,
                           "克/尾，大于 0", "150"),
                       Col("survival_rate", "成活率(%)", {"成活率"}, kOptional,
                           "0—100；留空沿用批次当前的成活率", "95"),
                       Col("remark", "备注", {}, kOptional, "可留空", ""),
                   },
                   {}});
  // The unit price and amount columns are read just when the run does not take feed from stock;
  // see ImportFeeding.
  kinds.push_back(
      {"feed",
       "投喂记录",
       {
           Col("log_date", "投喂日期", {}, kRequired, kDateNote, "2024-05-21"),
           Col("pond", "塘口", {"塘口编号", "塘口名称"}, kRequired, kPondRefNote, "P01"),
           Col("batch", "批次", {"批次号"}, kOptional, "批次号，须是该塘口的批次；可留空",
               "B2024-001"),
           Col("feed_name", "饵料名称", {}, kRequired, "扣减库存时按名称对应存货", "草鱼成鱼料 2#"),
           Col("qty", "投喂量(kg)", {"投喂量"}, kRequired, "千克，大于 0", "25"),
           Col("times", "次数", {"投喂次数"}, kOptional, "整数；留空为 1", "2"),
           Col("method", "方式", {"投喂方式"}, kOptional, "如 机投、人工", "机投"),
           Col("operator", "操作人", {}, kOptional, "留空为导入人", ""),
           Col("unit_price", "单价", {"单价(元)"}, kOptional,
               "元/kg；不扣减库存时为该记录的单价，扣减库存时按库存均价计价、此列不用", "4.2"),
           Col("amount", "金额(元)", {"金额"}, kOptional,
               "不扣减库存时为该记录的金额；留空时按 投喂量 × 单价 计算", ""),
           Col("feed_coef", "饵料系数", {}, kOptional, "原记录的饵料系数；留空时按批次当前数据计算",
               ""),
           Col("status", "状态", {}, kOptional, "正常或饵料系数偏高；随饵料系数填写", ""),
           Col("remark", "备注", {}, kOptional, "可留空", ""),
       },
       {}});
  kinds.push_back(
      {"water",
       "水质记录",
       {
           Col("log_time", "检测时间", {}, kRequired, "YYYY-MM-DD HH:MM:SS，秒可省略",
               "2024-05-21 08:30:00"),
           Col("pond", "塘口", {"塘口编号", "塘口名称"}, kRequired, kPondRefNote, "P01"),
           Col("temp", "水温(℃)", {"水温"}, kOptional, "℃；可留空", "26.5"),
           Col("ph", "pH", {"pH值"}, kOptional, "0—14；留空为未测", "7.6"),
           Col("do", "溶氧(mg/L)", {"溶解氧(mg/L)", "溶氧", "溶解氧"}, kOptional,
               "mg/L；留空为未测", "5.8"),
           Col("nh3", "氨氮(mg/L)", {"氨氮"}, kOptional, "mg/L；可留空", "0.2"),
           Col("no2", "亚硝酸盐", {"亚硝酸盐(mg/L)"}, kOptional, "mg/L；可留空", "0.05"),
           Col("transparency", "透明度(cm)", {"透明度"}, kOptional, "cm；可留空", "30"),
           Col("operator", "检测人", {"操作人"}, kOptional, "留空为导入人", ""),
           Col("remark", "备注", {}, kOptional, "可留空", ""),
       },
       {"检测结论"}});
  // One row can produce two records: the sales order, and a payment when the paid amount is not
  // zero.
  kinds.push_back(
      {"harvest",
       "销售单",
       {
           Col("order_no", "销售单号", {}, kOptional,
               "留空时按出鱼日期自动编号；填写时不能与已有销售单重复", ""),
           Col("harvest_date", "出鱼日期", {}, kRequired, kDateNote, "2024-10-08"),
           Col("pond", "塘口", {"塘口编号", "塘口名称"}, kRequired, kPondRefNote, "P01"),
           Col("batch", "批次", {"批次号"}, kOptional,
               "批次号，须是该塘口的批次；留空为该塘口在养的批次", "B2024-001"),
           Col("species", "品种", {}, kOptional, "留空时取批次的品种", ""),
           Col("gross", "毛重(kg)", {"毛重"}, kOptional, "留空为净重", "1050"),
           Col("tare", "皮重(kg)", {"皮重"}, kOptional, "小于毛重；可留空", "50"),
           Col("net", "净重(kg)", {"净重"}, kRequired, "大于 0", "1000"),
           Col("spec", "规格", {}, kOptional, "可留空", ""),
           Col("price", "单价(元)", {"单价"}, kRequired, "元/kg，大于 0", "13.5"),
           Col("customer", "客户", {"客户名称"}, kRequired,
               "客户名称；客户须已存在，或在本次导入的客户中", "鑫源水产批发行"),
           Col("plate", "车牌号", {}, kOptional, "可留空", ""),
           Col("escort", "押运人", {}, kOptional, "可留空", ""),
           Col("remark", "备注", {}, kOptional, "可留空", ""),
           Col("paid", "已回款(元)", {"回款金额"}, kOptional,
               "导入时记为一笔回款；不能超过销售金额", "5000"),
           Col("paid_at", "回款日期", {}, kOptional, "YYYY-MM-DD；留空为出鱼日期", ""),
           Col("pay_method", "回款方式", {}, kOptional, "如 转账、现金", "转账"),
           Col("voucher_no", "凭证号", {}, kOptional, "可留空", ""),
       },
       {"销售金额(元)", "结算状态"}});
  return kinds;
}

// ---- Reading cells ----

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The digits of `s` from `*at`, at most `max`; nullopt when none.
std::optional<int> Digits(std::string_view s, size_t* at, size_t max) {
  size_t i = *at;
  // Callers allow at most four digits, so the int cannot overflow.
  int v = 0;
  while (i < s.size() && IsDigit(s[i]) && i - *at < max) v = v * 10 + (s[i++] - '0');
  // The position is left where it was when there is no digit; it moves only on success.
  if (i == *at) return std::nullopt;
  *at = i;
  return v;
}

// Moves the position past `what` only when the text continues with it. As the position advances
// over matched text alone, it never passes the end, which substr would answer with an exception.
bool Eat(std::string_view s, size_t* at, std::string_view what) {
  if (s.substr(*at, what.size()) != what) return false;
  *at += what.size();
  return true;
}

// Reads "Y<sep>M<sep>D" (or "Y年M月D日") at the start of `s`; the position
// after it in `*end`.
std::optional<std::string> LeadingDate(std::string_view s, size_t* end) {
  size_t at = 0;
  auto y = Digits(s, &at, 4);
  // Exactly four digits are asked for, so "24-3-5" is not a date here. "20240315" also fails, at
  // the separator that has to follow the year.
  if (!y || at != 4) return std::nullopt;
  // The separator found is remembered because the second has to match it: "2024/3/5" is read,
  // "2024/3-5" is not.
  std::string_view sep;
  for (std::string_view c : {"-", "/", ".", "年"})
    if (Eat(s, &at, c)) {
      sep = c;
      break;
    }
  if (sep.empty()) return std::nullopt;
  auto m = Digits(s, &at, 2);
  if (!m) return std::nullopt;
  if (!Eat(s, &at, sep == "年" ? "月" : sep)) return std::nullopt;
  auto d = Digits(s, &at, 2);
  if (!d) return std::nullopt;
  // The closing character is optional, so "2024年3月5" reads the same as "2024年3月5日".
  if (sep == "年") Eat(s, &at, "日");
  *end = at;
  // Pads to two digits, "2024/3/5" becoming "2024-03-05". Only the shape has been read: a month of
  // 13 comes through as 13.
  return Format("%04d-%02d-%02d", *y, *m, *d);
}

// Rows whose cells are addressed by column key.
class Cells {
 public:
  // Keeps references only, so kind, mapping and row must outlive the object. RunImport builds one
  // per row as a temporary for a single importer call.
  Cells(const ImportKind& kind, const std::vector<int>& at, const ImportRow& row)
      : kind_(kind), at_(at), row_(row) {}

  std::string Text(std::string_view key) const { return Trim(Raw(key)); }
  bool Has(std::string_view key) const { return !Text(key).empty(); }

  // An empty optional for a blank cell, the number otherwise, or a refusal that names the column
  // by its label. Use this one where a blank must be told apart from a 0.
  Result<std::optional<double>> OptNumber(std::string_view key) const {
    return ReadImportNumber(Raw(key), Label(key));
  }
  // A blank cell becomes 0 here, so the receiver cannot tell it from a typed 0.
  Result<double> Number(std::string_view key) const {
    TM_ASSIGN_OR_RETURN(std::optional<double> v, OptNumber(key));
    return v.value_or(0);
  }
  // A blank cell gives 0. "30" and "30.0" both give 30, while "30.5" is refused under the column's
  // label.
  Result<int64_t> Integer(std::string_view key) const {
    TM_ASSIGN_OR_RETURN(std::optional<double> v, OptNumber(key));
    if (!v) return int64_t{0};
    if (*v != static_cast<double>(static_cast<int64_t>(*v)) || *v > 1e15 || *v < -1e15)
      return Status::InvalidInput("「" + Label(key) + "」应为整数");
    return static_cast<int64_t>(*v);
  }
  // Cannot fail: text that is no date is handed on as typed, so the receiving function gets to see
  // it.
  std::string Date(std::string_view key) const { return ReadImportDate(Raw(key)); }
  std::string DateTime(std::string_view key) const { return ReadImportDateTime(Raw(key)); }

  // Falls back to the key when the kind has no such column.
  std::string Label(std::string_view key) const {
    for (const ImportColumn& c : kind_.columns)
      if (c.key == key) return c.label;
    return std::string(key);
  }

 private:
  // Yields empty text for a column the sheet does not map, for a row that ends before the cell and
  // for an unknown key. All three thus read like a blank cell, which also means that a misspelt
  // key raises no error.
  std::string_view Raw(std::string_view key) const {
    for (size_t i = 0; i < kind_.columns.size(); ++i) {
      if (kind_.columns[i].key != key) continue;
      const int at = at_[i];
      if (at < 0 || static_cast<size_t>(at) >= row_.cells.size()) return {};
      return row_.cells[at];
    }
    return {};
  }

  const ImportKind& kind_;
  const std::vector<int>& at_;  // per column of the kind: its cell, or -1
  const ImportRow& row_;
};

// ---- References ----

// The records rows refer to, looked up once per run. Only finds are kept: a
// record found stays (nothing is deleted during a run), while one not found
// may be imported by a later sheet.
class Refs {
 public:
  // The scope is held by reference and must outlive this object; RunImport passes the one in its
  // options.
  Refs(db::Store::Tx& tx, const PondScope& scope) : repo_(tx), scope_(scope) {}

  // The pond a cell names by number, else by a unique name. 0 for an empty
  // cell (the service then says what is missing).
  Result<int64_t> Pond(const std::string& text) {
    if (text.empty()) return int64_t{0};
    if (auto it = ponds_.find(text); it != ponds_.end()) return it->second;
    TM_ASSIGN_OR_RETURN(std::vector<ImportRef> found, repo_.PondsByNo(text));
    // Names are tried only when no number matches, so a text that is one pond's number and
    // another's name means the former.
    if (found.empty()) {
      TM_ASSIGN_OR_RETURN(found, repo_.PondsByName(text));
    }
    if (found.empty()) return Status::InvalidInput("塘口「" + text + "」不存在");
    if (found.size() > 1)
      return Status::InvalidInput("塘口名称「" + text + "」对应多个塘口，请填写塘口编号");
    // A name stored as unique stays so, because pond sheets are finished before the first kind
    // that looks ponds up.
    ponds_[text] = found[0].id;
    return found[0].id;
  }

  // The same, refused for a pond the importing account may not act on.
  Result<int64_t> ScopedPond(const std::string& text) {
    // An empty cell gives 0, which CheckScope lets through, so the id returned can still be 0.
    TM_ASSIGN_OR_RETURN(int64_t id, Pond(text));
    TM_RETURN_IF_ERROR(CheckScope(id));
    return id;
  }

  // The batch a cell names by its number; {0, 0} for an empty cell.
  Result<ImportRef> Batch(const std::string& text) {
    if (text.empty()) return ImportRef{};
    if (auto it = batches_.find(text); it != batches_.end()) return it->second;
    TM_ASSIGN_OR_RETURN(std::vector<ImportRef> found, repo_.BatchesByNo(text));
    if (found.empty()) return Status::InvalidInput("批次「" + text + "」不存在");
    // The whole reference is kept, not just the id: ImportSample needs the pond of the batch for
    // its scope check.
    batches_[text] = found[0];
    return found[0];
  }

  // The customer a cell names; 0 for an empty cell.
  Result<int64_t> Customer(const std::string& text) {
    if (text.empty()) return int64_t{0};
    if (auto it = customers_.find(text); it != customers_.end()) return it->second;
    TM_ASSIGN_OR_RETURN(std::vector<ImportRef> found, repo_.CustomersByName(text));
    if (found.empty()) return Status::InvalidInput("客户「" + text + "」不存在");
    if (found.size() > 1) return Status::InvalidInput("客户名称「" + text + "」对应多个客户");
    customers_[text] = found[0].id;
    return found[0].id;
  }

  // Live members with that number: none, or the one found.
  Result<std::vector<ImportRef>> StaffByNo(const std::string& staff_no) {
    // Not cached, unlike the other lookups: each staff row may add a number that the next row has
    // to be checked against.
    return repo_.StaffByNo(staff_no);
  }

  Status CheckScope(int64_t pond_id) const {
    // An id of 0 stands for an empty cell and names no pond, so there is nothing to refuse yet.
    if (pond_id <= 0 || scope_.Allows(pond_id)) return Status::OK();
    return Status::Forbidden("仅可查看本人负责的塘口");
  }

 private:
  ImportRepository repo_;
  const PondScope& scope_;
  std::map<std::string, int64_t, std::less<>> ponds_;
  std::map<std::string, ImportRef, std::less<>> batches_;
  std::map<std::string, int64_t, std::less<>> customers_;
};

// ---- One row of each kind ----

struct RowContext {
  // One context serves all rows of a run, so what refs has found for one sheet is still there for
  // the next.
  db::Store::Tx& tx;
  Refs& refs;
  const ImportOptions& options;
};

// "6.5~8.8": the pond's pH limits; both 0 for an empty cell (the defaults).
Status ReadPhRange(const Cells& r, PondInput& in) {
  const std::string text = r.Text("ph_range");
  if (text.empty()) return Status::OK();
  // Built once up front because each way of failing below gives the same message.
  const Status bad = Status::InvalidInput("「pH范围」应为“下限~上限”，如 6.5~8.8");
  size_t cut = std::string::npos, width = 0;
  // Separators are tried in this order, not by their place in the text, so "~" wins over a "-"
  // that may be a sign. For "6.5-8.8" the first four are not found and "-" is found at 3, giving
  // "6.5" and "8.8".
  for (std::string_view sep : {"~", "～", "—", "–", "-"}) {
    // A "-" at the very start is a sign, not the separator.
    cut = text.find(sep, sep == "-" ? 1 : 0);
    if (cut != std::string::npos) {
      // The width counts bytes, as the full-width and dash separators take more than one; adding
      // it to the cut keeps their remaining bytes out of the upper limit.
      width = sep.size();
      break;
    }
  }
  if (cut == std::string::npos) return bad;
  auto lo = ReadImportNumber(text.substr(0, cut), "pH范围");
  auto hi = ReadImportNumber(text.substr(cut + width), "pH范围");
  // Both limits have to be there: "6.5~" reads its second half as an empty optional and is
  // refused, not taken as 0.
  if (!lo.ok() || !hi.ok() || !*lo || !*hi) return bad;
  in.ph_min = **lo;
  in.ph_max = **hi;
  return Status::OK();
}

Status ImportPond(RowContext& x, const Cells& r) {
  PondInput in;
  in.pond_no = r.Text("pond_no");
  in.name = r.Text("name");
  TM_ASSIGN_OR_RETURN(in.area, r.Number("area"));
  TM_ASSIGN_OR_RETURN(in.depth, r.Number("depth"));
  in.water_source = r.Text("water_source");
  in.type = r.Text("type");
  in.aerator = r.Text("aerator");
  TM_RETURN_IF_ERROR(ReadPhRange(r, in));
  TM_ASSIGN_OR_RETURN(in.do_min, r.Number("do_min"));
  TM_ASSIGN_OR_RETURN(in.nh3_max, r.Number("nh3_max"));
  in.status = r.Text("status");
  in.remark = r.Text("remark");
  // The created pond is dropped and only the outcome kept; later sheets find the pond again
  // through Refs.
  return CreatePond(x.tx, std::move(in), x.options.now).status();
}

// Creates the item, then books its opening quantity as a receipt. Both happen in the row's
// savepoint, so a refused receipt takes the new item away again and the row can be imported anew.
Status ImportStock(RowContext& x, const Cells& r) {
  StockItemInput in;
  in.code = r.Text("code");
  in.name = r.Text("name");
  in.category = r.Text("category");
  in.spec = r.Text("spec");
  in.unit = r.Text("unit");
  TM_ASSIGN_OR_RETURN(in.safety_stock, r.Number("safety_stock"));
  in.location = r.Text("location");
  in.supplier = r.Text("supplier");
  in.expire_date = r.Date("expire_date");
  in.remark = r.Text("remark");
  TM_ASSIGN_OR_RETURN(double qty, r.Number("qty"));
  TM_ASSIGN_OR_RETURN(double price, r.Number("price"));
  // Optional, so that a blank amount leaves the price column in force. With a quantity of 2000, an
  // amount of 8390 and a listed price of 4.2, the price used is 8390 / 2000 = 4.195; the listed
  // one would have valued the stock at 8400.
  TM_ASSIGN_OR_RETURN(std::optional<double> amount, r.OptNumber("amount"));
  // The value it was listed with gives the price, which the list shows
  // rounded: the items' value comes back to the fen.
  if (amount && qty > 0) price = *amount / qty;
  const std::string flow_date = r.Date("flow_date");
  // The input is passed without a move because its supplier and expiry date are copied to the
  // receipt below.
  TM_ASSIGN_OR_RETURN(StockItem item, CreateStockItem(x.tx, in, x.options.today, x.options.now));
  // An item with nothing on hand is only described; a quantity, also a
  // negative one, is a receipt and judged as one.
  if (qty == 0) return Status::OK();
  StockReceiptInput receipt;
  receipt.qty = qty;
  receipt.price = price;
  receipt.supplier = in.supplier;
  receipt.expire_date = in.expire_date;
  receipt.flow_date = flow_date;
  receipt.remark = "期初库存导入";
  return ReceiveStock(x.tx, item.id, std::move(receipt), x.options.user, x.options.today,
                      x.options.now)
      .status();
}

Status ImportCustomer(RowContext& x, const Cells& r) {
  CustomerInput in;
  in.name = r.Text("name");
  in.type = r.Text("type");
  in.contact = r.Text("contact");
  in.phone = r.Text("phone");
  in.settle_type = r.Text("settle_type");
  // Whole days only: a blank gives 0, and a fraction refuses the row before anything is created.
  TM_ASSIGN_OR_RETURN(in.credit_days, r.Integer("credit_days"));
  in.remark = r.Text("remark");
  return CreateCustomer(x.tx, std::move(in), x.options.now).status();
}

Status ImportBatch(RowContext& x, const Cells& r) {
  BatchInput in;
  TM_ASSIGN_OR_RETURN(in.pond_id, x.refs.ScopedPond(r.Text("pond")));
  in.species = r.Text("species");
  in.stock_date = r.Date("stock_date");
  TM_ASSIGN_OR_RETURN(in.qty, r.Number("qty"));
  in.size = r.Text("size");
  TM_ASSIGN_OR_RETURN(in.unit_price, r.Number("unit_price"));
  in.supplier = r.Text("supplier");
  in.expect_date = r.Date("expect_date");
  in.remark = r.Text("remark");
  const std::string status = r.Text("status");
  // The status is no part of what CreateBatch is given, so its spelling is checked here, before
  // anything is written.
  if (!status.empty() && status != kBatchFarming && status != kBatchFinished)
    return Status::InvalidInput("批次状态应为“养殖中”或“已出完”");
  TM_ASSIGN_OR_RETURN(Batch b, CreateBatch(x.tx, std::move(in), x.options.now, r.Text("batch_no")));
  // A finished batch is created first and closed by a second call. If closing is refused, the
  // row's savepoint removes the batch too.
  if (status == kBatchFinished) return FinishBatch(x.tx, b.id, x.options.now).status();
  return Status::OK();
}

Status ImportSample(RowContext& x, const Cells& r) {
  TM_ASSIGN_OR_RETURN(ImportRef batch, x.refs.Batch(r.Text("batch")));
  // Batch answers an empty cell with id 0 and no error, so the blank has to be caught here, before
  // the id is used.
  if (batch.id == 0) return Status::InvalidInput("请填写批次号");
  // The sheet has no pond column, so the account's scope is judged by the pond the batch belongs
  // to.
  TM_RETURN_IF_ERROR(x.refs.CheckScope(batch.pond_id));
  SampleInput in;
  in.sample_date = r.Date("sample_date");
  TM_ASSIGN_OR_RETURN(in.sample_qty, r.Integer("sample_qty"));
  TM_ASSIGN_OR_RETURN(in.avg_weight, r.Number("avg_weight"));
  TM_ASSIGN_OR_RETURN(in.survival_rate, r.Number("survival_rate"));
  in.remark = r.Text("remark");
  return AddGrowthSample(x.tx, batch.id, std::move(in), x.options.now).status();
}

Status ImportFeeding(RowContext& x, const Cells& r) {
  FeedingInput in;
  in.log_date = r.Date("log_date");
  TM_ASSIGN_OR_RETURN(in.pond_id, x.refs.ScopedPond(r.Text("pond")));
  TM_ASSIGN_OR_RETURN(ImportRef batch, x.refs.Batch(r.Text("batch")));
  // Stays 0 when the batch cell is blank, which the column allows.
  in.batch_id = batch.id;
  in.feed_name = r.Text("feed_name");
  TM_ASSIGN_OR_RETURN(in.qty, r.Number("qty"));
  TM_ASSIGN_OR_RETURN(in.times, r.Integer("times"));
  in.method = r.Text("method");
  in.operator_name = r.Text("operator");
  in.remark = r.Text("remark");
  FeedingOrigin origin;
  origin.take_stock = x.options.take_stock;
  // History names feeds the stock may never have held: those take nothing
  // and are marked so, rather than failing the row.
  origin.require_item = false;
  // With stock being taken these two cells are not read at all, so text in them that is no number
  // does not refuse the row.
  if (!origin.take_stock) {
    TM_ASSIGN_OR_RETURN(origin.unit_price, r.Number("unit_price"));
    // Kept optional so that a blank, which the column note says is worked out from quantity and
    // price, differs from an amount of 0.
    TM_ASSIGN_OR_RETURN(origin.amount, r.OptNumber("amount"));
  }
  TM_ASSIGN_OR_RETURN(origin.feed_coef, r.OptNumber("feed_coef"));
  // The status counts only together with a coefficient; without one the cell is ignored.
  if (origin.feed_coef) origin.status = r.Text("status");
  return CreateFeeding(x.tx, std::move(in), x.options.user, x.options.now, origin).status();
}

// Writes the order and, if money was received, its payment. The two share the row's savepoint, so
// a payment that is refused, for example because it exceeds the sale, leaves no order behind.
Status ImportHarvest(RowContext& x, const Cells& r) {
  HarvestInput in;
  in.harvest_date = r.Date("harvest_date");
  TM_ASSIGN_OR_RETURN(in.pond_id, x.refs.ScopedPond(r.Text("pond")));
  TM_ASSIGN_OR_RETURN(ImportRef batch, x.refs.Batch(r.Text("batch")));
  in.batch_id = batch.id;
  in.species = r.Text("species");
  TM_ASSIGN_OR_RETURN(in.gross, r.Number("gross"));
  TM_ASSIGN_OR_RETURN(in.tare, r.Number("tare"));
  TM_ASSIGN_OR_RETURN(in.net, r.Number("net"));
  in.spec = r.Text("spec");
  TM_ASSIGN_OR_RETURN(in.price, r.Number("price"));
  TM_ASSIGN_OR_RETURN(in.customer_id, x.refs.Customer(r.Text("customer")));
  in.plate = r.Text("plate");
  in.escort = r.Text("escort");
  in.remark = r.Text("remark");
  // Read before the order is created, so that a malformed amount refuses the row without any
  // write.
  TM_ASSIGN_OR_RETURN(double paid, r.Number("paid"));
  PaymentInput pay;
  // Has to come before `in` is moved into CreateHarvest, as the harvest date is the fallback. The
  // test is for a blank cell: an unreadable date is passed on and not replaced.
  pay.paid_at = r.Has("paid_at") ? r.Date("paid_at") : in.harvest_date;
  pay.method = r.Text("pay_method");
  pay.voucher_no = r.Text("voucher_no");
  TM_ASSIGN_OR_RETURN(Harvest h, CreateHarvest(x.tx, std::move(in), x.options.user, x.options.now,
                                               r.Text("order_no")));
  // Blank and 0 both mean no payment. A negative amount goes on to BookPayment.
  if (paid == 0) return Status::OK();
  pay.amount = paid;
  return BookPayment(x.tx, h.id, std::move(pay), x.options.user, x.options.now).status();
}

// "P01、2号塘": the ponds a member looks after, by number or unique name,
// separated by "、" (as the staff export joins them), "," or "，".
Result<std::optional<std::vector<int64_t>>> ReadStaffPonds(RowContext& x, const Cells& r) {
  std::string text = r.Text("ponds");
  // A blank cell gives an empty optional, while a cell of separators alone gives a list with no
  // ponds in it.
  if (text.empty()) return std::optional<std::vector<int64_t>>();
  // Turns the multi-byte separators into "," so that one split does for all. The search goes on
  // one byte after the hit, just past the comma put there: "P01、2号塘" becomes "P01,2号塘" and then
  // yields two ids.
  for (std::string_view sep : {"、", "，"})
    for (size_t at = text.find(sep); at != std::string::npos; at = text.find(sep, at + 1))
      text.replace(at, sep.size(), ",");
  std::vector<int64_t> ids;
  size_t from = 0;
  // The last name has no separator after it, so the cut falls at the end of the text and the next
  // start lies one beyond it, which ends the loop. A trailing comma gives one more empty piece,
  // which is skipped like any blank between separators.
  while (from <= text.size()) {
    size_t cut = text.find(',', from);
    if (cut == std::string::npos) cut = text.size();
    const std::string name = Trim(text.substr(from, cut - from));
    if (!name.empty()) {
      TM_ASSIGN_OR_RETURN(int64_t id, x.refs.Pond(name));
      ids.push_back(id);
    }
    from = cut + 1;
  }
  return std::optional<std::vector<int64_t>>(std::move(ids));
}

Status ImportStaff(RowContext& x, const Cells& r) {
  StaffInput in;
  in.staff_no = r.Text("staff_no");
  // A number already held by a live member is refused here, which also catches the second of two
  // rows in a sheet with the same number. Blank numbers skip the lookup.
  if (!in.staff_no.empty()) {
    TM_ASSIGN_OR_RETURN(std::vector<ImportRef> found, x.refs.StaffByNo(in.staff_no));
    if (!found.empty()) return Status::Conflict("工号「" + in.staff_no + "」已存在");
  }
  in.name = r.Text("name");
  in.post = r.Text("post");
  TM_ASSIGN_OR_RETURN(in.pond_ids, ReadStaffPonds(x, r));
  TM_ASSIGN_OR_RETURN(in.daily_wage, r.Number("daily_wage"));
  in.phone = r.Text("phone");
  in.id_card = r.Text("id_card");
  in.entry_date = r.Date("entry_date");
  const std::string status = r.Text("status");
  // Checked before the member is written; a blank status goes the same way as "在职".
  if (!status.empty() && status != "在职" && status != "离职")
    return Status::InvalidInput("员工状态应为“在职”或“离职”");
  IdCardCodec codec(x.options.id_card_key);
  // Passed without a move, since UpdateStaff below takes the same fields again for a member who
  // has left. The status in the input is changed only once the record exists.
  TM_ASSIGN_OR_RETURN(Staff s, CreateStaff(x.tx, codec, in, x.options.now));
  if (status != "离职") return Status::OK();
  // A member who has left is one written and then marked so, as the register's edit does.
  in.id_card = codec.Listed(s.id_card_enc);
  in.status = 0;
  return UpdateStaff(x.tx, codec, s.id, std::move(in), x.options.now).status();
}

Status ImportWater(RowContext& x, const Cells& r) {
  WaterInput in;
  in.log_time = r.DateTime("log_time");
  TM_ASSIGN_OR_RETURN(in.pond_id, x.refs.ScopedPond(r.Text("pond")));
  TM_ASSIGN_OR_RETURN(in.values.temp, r.Number("temp"));
  TM_ASSIGN_OR_RETURN(in.values.ph, r.Number("ph"));
  // Dissolved oxygen alone is kept optional, so an untested cell stays distinct from a measured 0;
  // the other readings turn a blank into 0.
  TM_ASSIGN_OR_RETURN(in.values.do_, r.OptNumber("do"));
  TM_ASSIGN_OR_RETURN(in.values.nh3, r.Number("nh3"));
  TM_ASSIGN_OR_RETURN(in.values.no2, r.Number("no2"));
  TM_ASSIGN_OR_RETURN(in.values.transparency, r.Number("transparency"));
  in.operator_name = r.Text("operator");
  if (in.operator_name.empty()) in.operator_name = x.options.user;
  in.remark = r.Text("remark");
  // A reading of the past leaves its pond's status as imported.
  return CreateWater(x.tx, std::move(in), x.options.now, /*watch=*/false).status();
}

using RowImporter = Status (*)(RowContext&, const Cells&);

// The keys must match those in BuildKinds. An unknown one gives nullptr, which CheckImportSheets
// turns into a refusal, so a new kind needs an entry in both places.
RowImporter ImporterOf(std::string_view kind) {
  if (kind == "pond") return ImportPond;
  if (kind == "stock") return ImportStock;
  if (kind == "customer") return ImportCustomer;
  if (kind == "staff") return ImportStaff;
  if (kind == "water") return ImportWater;
  if (kind == "batch") return ImportBatch;
  if (kind == "sample") return ImportSample;
  if (kind == "feed") return ImportFeeding;
  if (kind == "harvest") return ImportHarvest;
  return nullptr;
}

// Compares addresses, not keys, so the pointer has to come from the shared table, as
// FindImportKind returns it. A copy of a kind would sort after all the others.
size_t KindOrder(const ImportKind* kind) {
  const auto& all = ImportKinds();
  for (size_t i = 0; i < all.size(); ++i)
    if (&all[i] == kind) return i;
  return all.size();
}

// Refusals that belong to one row; anything else is the storage failing.
bool IsRowProblem(ErrorKind k) {
  return k == ErrorKind::kInvalidInput || k == ErrorKind::kNotFound || k == ErrorKind::kConflict ||
         k == ErrorKind::kStockShort || k == ErrorKind::kWithdrawalRefused ||
         k == ErrorKind::kForbidden;
}

}  // namespace

// Built on first use and constant from then on, so pointers to its elements stay valid for the
// rest of the program; FindImportKind and KindOrder depend on that.
const std::vector<ImportKind>& ImportKinds() {
  static const std::vector<ImportKind> kKinds = BuildKinds();
  return kKinds;
}

// The result points into the shared table and is not the caller's to free; nullptr for an unknown
// key.
const ImportKind* FindImportKind(std::string_view key) {
  for (const ImportKind& k : ImportKinds())
    if (k.key == key) return &k;
  return nullptr;
}

// Blank text is no error but an empty optional. "12,500.5" matches the grouping pattern, loses its
// comma and gives 12500.5, while "1,5" keeps its comma when it is handed to ParseDouble.
Result<std::optional<double>> ReadImportNumber(std::string_view text, std::string_view label) {
  std::string t = Trim(text);
  if (t.empty()) return std::optional<double>();
  // Thousands separators: "12,500.5", never "1,5".
  static const std::regex kGrouped(R"([+-]?[0-9]{1,3}(,[0-9]{3})+(\.[0-9]+)?)");
  if (t.find(',') != std::string::npos && std::regex_match(t, kGrouped))
    t.erase(std::remove(t.begin(), t.end(), ','), t.end());
  auto v = ParseDouble(t);
  // strtod also reads hexadecimal, which no spreadsheet writes for a number.
  if (!v || t.find_first_of("xX") != std::string::npos)
    return Status::InvalidInput("「" + std::string(label) + "」应为数字");
  return std::optional<double>(*v);
}

// Normalizes what is wholly a date and gives back anything else trimmed but otherwise unchanged.
// "2024.3.5" becomes "2024-03-05", while "2024.3.5 08:00" stays as it is because text follows the
// date.
std::string ReadImportDate(std::string_view text) {
  const std::string t = Trim(text);
  size_t end = 0;
  auto d = LeadingDate(t, &end);
  if (!d || end != t.size()) return t;
  return *d;
}

// Reads a date, then a space or "T", then hours, minutes and optional seconds: "2024/5/21 8:30"
// becomes "2024-05-21 08:30:00". Whatever departs from that shape, including a date without a
// time, is returned trimmed as typed, with its date not normalized either.
std::string ReadImportDateTime(std::string_view text) {
  const std::string t = Trim(text);
  size_t at = 0;
  auto d = LeadingDate(t, &at);
  if (!d) return t;
  if (!Eat(t, &at, " ") && !Eat(t, &at, "T")) return t;
  // The work is done in the condition: it skips further spaces before the hour.
  while (Eat(t, &at, " ")) {
  }
  auto h = Digits(t, &at, 2);
  if (!h || !Eat(t, &at, ":")) return t;
  auto m = Digits(t, &at, 2);
  if (!m) return t;
  int s = 0;
  if (Eat(t, &at, ":")) {
    auto sec = Digits(t, &at, 2);
    if (!sec) return t;
    s = *sec;
  }
  // Anything left over, such as a fraction of a second, means the text was not fully understood.
  if (at != t.size()) return t;
  return *d + Format(" %02d:%02d:%02d", *h, *m, s);
}

// Establishes what RunImport relies on: a kind with an importer for each sheet, known columns
// mapped at most once, and the required ones present. Cell values are not looked at; a blank in a
// required column is a matter for the row.
Status CheckImportSheets(const std::vector<ImportSheet>& sheets) {
  if (sheets.empty()) return Status::InvalidInput("没有要导入的数据");
  int64_t rows = 0;
  for (const ImportSheet& s : sheets) {
    if (!s.kind || !ImporterOf(s.kind->key)) return Status::InvalidInput("导入数据类型不正确");
    std::set<std::string> seen;
    for (const std::string& key : s.columns) {
      // An empty key marks a sheet column that is not imported, so there may be several of them.
      if (key.empty()) continue;
      const bool known = std::any_of(s.kind->columns.begin(), s.kind->columns.end(),
                                     [&](const ImportColumn& c) { return c.key == key; });
      if (!known) return Status::InvalidInput("导入列不正确：" + key);
      // Without this the later of two columns mapped to one field would win in RunImport and the
      // other's data would be dropped unnoticed.
      if (!seen.insert(key).second)
        return Status::InvalidInput("「" + s.name + "」有两列对应同一字段，请调整列对应");
    }
    for (const ImportColumn& c : s.kind->columns)
      if (c.required && !seen.count(c.key))
        return Status::InvalidInput("「" + s.name + "」缺少必填列「" + c.label + "」");
    rows += static_cast<int64_t>(s.rows.size());
  }
  // The limit covers all sheets together. The message spells the number out, so it has to change
  // along with the constant.
  if (rows > kMaxImportRows) return Status::InvalidInput("一次最多导入 200000 行");
  return Status::OK();
}

// The transaction belongs to the caller: nothing is committed here, and after an error or a cancel
// the rows written so far are still pending in it. A success can include refused rows, so look at
// the problem count as well.
Result<ImportOutcome> RunImport(db::Store::Tx& tx, const std::vector<ImportSheet>& sheets,
                                const ImportOptions& options,
                                const std::function<bool(int64_t)>& progress) {
  ImportOutcome out;
  // Indexed by the sheet's place in the input, not by the order of processing; the problems carry
  // the same index.
  out.written.assign(sheets.size(), 0);
  std::vector<size_t> order(sheets.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Only indices are sorted, and stably, so sheets of one kind keep the order they were given in.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return KindOrder(sheets[a].kind) < KindOrder(sheets[b].kind);
  });

  Refs refs(tx, options.scope);
  RowContext x{tx, refs, options};
  int64_t done = 0;
  constexpr int64_t kProgressEvery = 256;
  for (size_t si : order) {
    const ImportSheet& sheet = sheets[si];
    const ImportKind& kind = *sheet.kind;
    const RowImporter import_row = ImporterOf(kind.key);
    // Maps each column of the kind to its cell, -1 if the sheet lacks it. For customer sheet
    // columns "phone", "", "name" this gives 2 for name, 0 for phone and -1 for the other five.
    std::vector<int> at(kind.columns.size(), -1);
    for (size_t i = 0; i < kind.columns.size(); ++i)
      for (size_t j = 0; j < sheet.columns.size(); ++j)
        if (sheet.columns[j] == kind.columns[i].key) at[i] = static_cast<int>(j);

    for (const ImportRow& row : sheet.rows) {
      // Asked before the first row and then after each 256 handled, counted across sheets. It
      // comes before the savepoint is opened, so a cancel leaves none pending.
      if (done % kProgressEvery == 0 && progress && !progress(done))
        return Status::Conflict(kImportCancelled);
      // Importers may write several records for a row, and the savepoint makes them stand or fall
      // together without losing earlier rows.
      TM_RETURN_IF_ERROR(tx.Exec("SAVEPOINT import_row").status());
      Status st = import_row(x, Cells(kind, at, row));
      if (st.ok()) {
        TM_RETURN_IF_ERROR(tx.Exec("RELEASE import_row").status());
        ++out.written[si];
      } else {
        TM_RETURN_IF_ERROR(tx.Exec("ROLLBACK TO import_row").status());
        // ROLLBACK TO undoes the writes but keeps the savepoint itself, so it must be released
        // too, or one would pile up for each refused row.
        TM_RETURN_IF_ERROR(tx.Exec("RELEASE import_row").status());
        // Tested after the undo, so the failing row leaves nothing behind even when its error ends
        // the run.
        if (!IsRowProblem(st.kind())) return st;
        ++out.problem_count;
        // The list is capped while the count above is not, so the count may exceed the number of
        // problems listed.
        if (out.problems.size() < kMaxListedProblems)
          out.problems.push_back({si, row.line, st.message()});
      }
      // Counts refused rows as well: progress shows rows handled, not rows written.
      ++done;
    }
  }
  // Reports the final total. The answer is ignored because there is nothing left to cancel.
  if (progress) progress(done);
  return out;
}

}  // namespace tidemarsh::domain
