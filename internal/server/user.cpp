#include "internal/server/user.h"

#include <algorithm>

#include "internal/base/json_text.h"

namespace tidemarsh::server {

namespace {
std::optional<std::vector<std::string>> DecodeTextList(const Json& j) {
  if (!j.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : j) {
    if (!v.is_string()) return std::nullopt;
    out.push_back(v.get<std::string>());
  }
  return out;
}

Json ListJson(const std::optional<std::vector<std::string>>& l) {
  if (!l) return nullptr;
  Json a = Json::array();
  for (const auto& s : *l) a.push_back(s);
  return a;
}
}  // namespace

RolePermission RolePermission::FromText(const std::string& text) {
  RolePermission p;
  Json j = ParseJsonText(text);
  if (j.is_discarded() || !j.is_object()) return p;
  if (auto it = j.find("menus"); it != j.end()) p.menus = DecodeTextList(*it);
  if (auto it = j.find("actions"); it != j.end()) p.actions = DecodeTextList(*it);
  return p;
}

Json RolePermission::ToJson() const {
  Json j = Json::object();
  j["menus"] = ListJson(menus);
  j["actions"] = ListJson(actions);
  return j;
}

std::optional<std::vector<int64_t>> DecodeIdList(const std::string& text) {
  Json j = ParseJsonText(text);
  if (j.is_discarded() || !j.is_array()) return std::nullopt;
  std::vector<int64_t> out;
  for (const auto& v : j) {
    if (!v.is_number_integer()) return std::nullopt;
    out.push_back(v.get<int64_t>());
  }
  return out;
}

Json User::ToJson() const {
  Json j = Json::object();
  j["id"] = id;
  j["username"] = username;
  j["name"] = name;
  j["role_code"] = role_code;
  j["role_name"] = role_name;
  if (pond_ids) {
    j["pond_ids"] = *pond_ids;
  } else {
    j["pond_ids"] = nullptr;
  }
  j["permissions"] = permissions.ToJson();
  return j;
}

bool User::HasPond(int64_t pond_id) const {
  return pond_ids && std::find(pond_ids->begin(), pond_ids->end(), pond_id) != pond_ids->end();
}

}  // namespace tidemarsh::server
