#include "internal/http/sessions.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "internal/base/crypto.h"

namespace tidemarsh::http {

uint64_t SessionTable::Epoch() const {
  std::shared_lock lock(mu_);
  return epoch_;
}

Result<std::string> SessionTable::Create(UserPtr user, uint64_t epoch) {
  auto token = RandomHex(32);
  if (!token.ok()) return token.status();
  std::unique_lock lock(mu_);
  if (epoch != epoch_) return std::string();
  const auto now = Now();
  std::vector<std::unordered_map<std::string, Session>::iterator> own;
  for (auto it = tokens_.begin(); it != tokens_.end();) {
    if (now > it->second.expires) {
      it = tokens_.erase(it);
      continue;
    }
    if (it->second.user->id == user->id) own.push_back(it);
    ++it;
  }
  if (own.size() >= kMaxPerAccount) {
    // Sessions are created in order of their expiry: the earliest is the oldest.
    std::sort(own.begin(), own.end(),
              [](const auto& a, const auto& b) { return a->second.expires < b->second.expires; });
    for (size_t i = 0; i + kMaxPerAccount <= own.size(); ++i) tokens_.erase(own[i]);
  }
  tokens_[*token] = Session{std::move(user), now + kLifetime};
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
  ++epoch_;
  for (auto it = tokens_.begin(); it != tokens_.end();) {
    if (it->second.user->id == user_id && it->first != keep) {
      it = tokens_.erase(it);
    } else {
      ++it;
    }
  }
}

void SessionTable::EndAll(std::optional<EndReason> reason) {
  std::unique_lock lock(mu_);
  ++epoch_;
  const auto now = Now();
  std::erase_if(ended_, [&](const auto& e) { return now > e.second.expires; });
  if (reason)
    for (auto& [token, s] : tokens_)
      if (now <= s.expires) ended_[token] = Ended{*reason, s.expires};
  tokens_.clear();
}

std::optional<EndReason> SessionTable::EndedBy(const std::string& token) const {
  std::shared_lock lock(mu_);
  auto it = ended_.find(token);
  if (it == ended_.end() || Now() > it->second.expires) return std::nullopt;
  return it->second.reason;
}

std::vector<int64_t> SessionTable::UserIds() const {
  std::shared_lock lock(mu_);
  std::set<int64_t> ids;
  for (const auto& [token, s] : tokens_) ids.insert(s.user->id);
  return {ids.begin(), ids.end()};
}

}  // namespace tidemarsh::http
