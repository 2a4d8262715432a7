#include "internal/server/sessions.h"

#include <mutex>
#include <set>

#include "internal/base/crypto.h"

namespace tidemarsh::server {

Result<std::string> SessionTable::Create(UserPtr user) {
  auto token = RandomHex(32);
  if (!token.ok()) return token.status();
  std::unique_lock lock(mu_);
  tokens_[*token] = Session{std::move(user), Now() + kLifetime};
  return *token;
}

std::optional<Session> SessionTable::Find(const std::string& token) const {
  std::shared_lock lock(mu_);
  auto it = tokens_.find(token);
  if (it == tokens_.end()) return std::nullopt;
  if (Now() > it->second.expires) return std::nullopt;
  return it->second;
}

void SessionTable::Remove(const std::string& token) {
  std::unique_lock lock(mu_);
  tokens_.erase(token);
}

void SessionTable::Refresh(int64_t user_id, const UserPtr& fresh) {
  std::unique_lock lock(mu_);
  for (auto& [token, s] : tokens_)
    if (s.user->id == user_id) s.user = fresh;
}

void SessionTable::EndUser(int64_t user_id, const std::string& keep) {
  std::unique_lock lock(mu_);
  for (auto it = tokens_.begin(); it != tokens_.end();) {
    if (it->second.user->id == user_id && it->first != keep) {
      it = tokens_.erase(it);
    } else {
      ++it;
    }
  }
}

void SessionTable::EndAll() {
  std::unique_lock lock(mu_);
  tokens_.clear();
}

std::vector<int64_t> SessionTable::UserIds() const {
  std::shared_lock lock(mu_);
  std::set<int64_t> ids;
  for (const auto& [token, s] : tokens_) ids.insert(s.user->id);
  return {ids.begin(), ids.end()};
}

}  // namespace tidemarsh::server
