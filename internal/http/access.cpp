/*
 * Decides which menus, actions and ponds an account may use. The predicates read a User's role and
 * permission lists; the Check functions apply them to the request's account and turn a refusal
 * into a Forbidden status with a fixed message. Pond scope takes another path, through
 * PondScopeOf, which narrows the view by role alone. The two catalogues are constant lists of keys
 * with display names, and the checks do not consult them.
 */
#include "internal/http/access.h"

#include "internal/http/body.h"
#include "internal/http/context.h"

namespace tidemarsh::http {

// The lambda runs on the first call only; C++ makes racing first callers wait for the finished
// array. Callers share that one object by reference, so it must stay const.
const Json& MenuCatalogue() {
  static const Json kMenus = [] {
    static const char* kList[][2] = {
        {"dashboard", "工作台"}, {"pond", "塘口管理"},    {"batch", "养殖批次"},
        {"feed", "投喂管理"},    {"water", "水质监测"},   {"disease", "病害与用药"},
        {"stock", "库存管理"},   {"harvest", "捕捞销售"}, {"device", "设备管理"},
        {"labor", "用工管理"},   {"cost", "成本统计"},    {"report", "统计报表"},
        {"record", "档案"},      {"setting", "系统设置"}, {"log", "操作日志"},
        {"about", "关于我们"},
    };
    Json a = Json::array();
    // A braced list of string-keyed pairs becomes a JSON object, so the second entry gives
    // {"key":"pond","name":"塘口管理"}. The order of kList is the order callers receive.
    for (auto& e : kList) a.push_back(Json{{"key", e[0]}, {"name", e[1]}});
    return a;
  }();
  return kMenus;
}

// Built once, like the menus. A key joins a module and an operation with a colon, but
// userHasAction compares it whole: holding "pond:add" grants nothing for "pond:edit".
const Json& ActionCatalogue() {
  static const Json kActions = [] {
    static const char* kList[][2] = {
        {"pond:add", "塘口-新增"},
        {"pond:edit", "塘口-编辑"},
        {"pond:delete", "塘口-删除"},
        {"pond:export", "塘口-导出"},
        {"batch:add", "批次-新增"},
        {"batch:edit", "批次-编辑"},
        {"batch:delete", "批次-删除"},
        {"batch:export", "批次-导出"},
        {"feed:add", "投喂-新增"},
        {"feed:edit", "投喂-编辑"},
        {"feed:delete", "投喂-删除"},
        {"feed:export", "投喂-导出"},
        {"water:add", "水质-新增"},
        {"water:edit", "水质-编辑"},
        {"water:delete", "水质-删除"},
        {"water:export", "水质-导出"},
        {"disease:add", "病害-新增"},
        {"disease:edit", "病害-编辑"},
        {"disease:delete", "病害-删除"},
        {"disease:export", "病害-导出"},
        {"stock:add", "库存-新增"},
        {"stock:edit", "库存-编辑"},
        {"stock:delete", "库存-删除"},
        {"stock:in", "库存-入库"},
        {"stock:out", "库存-出库"},
        {"stock:export", "库存-导出"},
        {"harvest:add", "销售-新增"},
        {"harvest:edit", "销售-编辑"},
        {"harvest:delete", "销售-删除"},
        {"harvest:payment", "销售-回款"},
        {"harvest:export", "销售-导出"},
        {"harvest:cert", "销售-开具合格证"},  // issuing and voiding certificates
        {"customer:add", "客户-新增"},
        {"customer:edit", "客户-编辑"},
        {"customer:delete", "客户-删除"},
        {"device:add", "设备-新增"},
        {"device:edit", "设备-编辑"},
        {"device:delete", "设备-删除"},
        {"device:service", "设备-保养维修"},
        {"device:export", "设备-导出"},
        {"labor:add", "用工-新增"},
        {"labor:edit", "用工-编辑"},
        {"labor:delete", "用工-删除"},
        {"labor:attendance", "用工-出勤登记"},
        {"labor:payroll", "用工-工资核算"},
        {"labor:export", "用工-导出"},
        {"report:export", "报表-导出"},
        {"record:view", "档案-查看"},  // the batch records, and their export
        {"cost:export", "成本-导出"},
        {"log:export", "日志-导出"},
        {"user:add", "账号-新增"},
        {"user:edit", "账号-编辑"},
        {"user:delete", "账号-删除"},
        {"import:run", "数据-导入"},
    };
    Json a = Json::array();
    for (auto& e : kList) a.push_back(Json{{"key", e[0]}, {"name", e[1]}});
    return a;
  }();
  return kActions;
}

namespace {
// An absent list refuses just as an empty one does. With `star` set, an entry "*" matches whatever
// key is asked for; without it, "*" is compared as plain text.
bool Contains(const std::optional<std::vector<std::string>>& list, std::string_view key,
              bool star) {
  if (!list) return false;
  for (const auto& k : *list)
    if (k == key || (star && k == "*")) return true;
  return false;
}
}  // namespace

bool userHasMenu(const User* u, std::string_view key) {
  // The null test must come first, as a public route has no account to read a role from.
  if (!u) return false;
  if (u->role_code == "owner") return true;
  return Contains(u->permissions.menus, key, false);
}

bool userHasAction(const User* u, std::string_view key) {
  if (!u) return false;
  if (u->role_code == "owner") return true;
  return Contains(u->permissions.actions, key, true);
}

namespace {
constexpr const char* kNoMenu = "当前账号无此模块访问权限";
constexpr const char* kNoAction = "当前账号无此操作权限";
constexpr const char* kNotYourPond = "仅可查看本人负责的塘口";
}  // namespace

Status CheckMenu(const Ctx& c, std::string_view key) {
  if (userHasMenu(c.user.get(), key)) return Status::OK();
  return Status::Forbidden(kNoMenu);
}

// One held menu is enough, and the search stops there. An empty `keys` is refused, even for an
// owner.
Status CheckAnyMenu(const Ctx& c, std::initializer_list<std::string_view> keys) {
  for (auto k : keys)
    if (userHasMenu(c.user.get(), k)) return Status::OK();
  return Status::Forbidden(kNoMenu);
}

Status CheckAction(const Ctx& c, std::string_view key) {
  if (userHasAction(c.user.get(), key)) return Status::OK();
  return Status::Forbidden(kNoAction);
}

Status CheckPondScope(const Ctx& c, int64_t pond_id) {
  if (PondScopeOf(c).Allows(pond_id)) return Status::OK();
  return Status::Forbidden(kNotYourPond);
}

Status CheckBodyPondScope(const Ctx& c) {
  auto b = readBody(c);
  if (!b) return Status::OK();
  const int64_t pond_id = b->Int("pond_id");
  // A missing or null pond_id reads as 0, and a wrong type clears ok(). OK from this line means
  // that no pond was judged, not that one was allowed.
  if (!b->ok() || pond_id <= 0) return Status::OK();
  return CheckPondScope(c, pond_id);
}

domain::PondScope PondScopeOf(const Ctx& c) {
  const User* u = c.user.get();
  if (!u || u->role_code != "worker") return domain::PondScope::Every();
  // A worker with no stored list gets a scope over an empty list, not Every().
  return domain::PondScope::Only(u->pond_ids.value_or(std::vector<int64_t>{}));
}

}  // namespace tidemarsh::http
