#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/database/sqlite.h"

namespace tidemarsh::server {

using Json = nlohmann::ordered_json;

// A role's permission keys. A list that did not decode from its stored text
// is absent (written as null).
struct RolePermission {
  std::optional<std::vector<std::string>> menus;
  std::optional<std::vector<std::string>> actions;

  static RolePermission FromText(const std::string& text);
  Json ToJson() const;
};

// The signed-in account as requests see it. Built once, never changed: a
// refresh replaces the whole record.
struct User {
  int64_t id = 0;
  std::string username;
  std::string name;
  std::string role_code;
  std::string role_name;
  std::optional<std::vector<int64_t>> pond_ids;
  RolePermission permissions;

  Json ToJson() const;
  bool HasPond(int64_t pond_id) const;
};

using UserPtr = std::shared_ptr<const User>;

// Decodes a JSON array of integers such as "[3,5]"; nullopt when it does not decode.
std::optional<std::vector<int64_t>> DecodeIdList(const std::string& text);

}  // namespace tidemarsh::server
