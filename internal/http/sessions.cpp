/*
 * Holds the sessions in memory and decides which tokens still work. A sign-in reads Epoch, loads
 * the account and passes the number to Create, which refuses if EndUser or EndAll has raised it
 * since. Find only reads the map, so expired entries stay until the next Create or end removes
 * them. EndAll can leave a reason behind for EndedBy to report.
 */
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

// Takes no lock itself: the caller holds mu_. Both limits are inclusive, so a session still works
// at the exact instant of its expiry.
bool SessionTable::Expired(const Entry& e, Clock::time_point now) const {
  if (now > e.session.expires) return true;
  return e.session.lan && now - Clock::time_point(Clock::duration(e.used.load())) > kLanIdle;
}

Result<std::string> SessionTable::Create(UserPtr user, uint64_t epoch, bool lan) {
  auto token = RandomHex(32);
  if (!token.ok()) return token.status();
  std::unique_lock lock(mu_);
  // Compared under the same exclusive lock as the insertion, so no end can slip in between.
  if (epoch != epoch_) return std::string();
  const auto now = Now();
  std::vector<std::unordered_map<std::string, Entry>::iterator> own;
  // Erasing from an unordered_map leaves the other iterators valid, so those in own survive this
  // loop; an insertion could rehash, so it comes last.
  for (auto it = tokens_.begin(); it != tokens_.end();) {
    if (Expired(it->second, now)) {
      it = tokens_.erase(it);
      continue;
    }
    if (it->second.session.user->id == user->id) own.push_back(it);
    ++it;
  }
  if (own.size() >= kMaxPerAccount) {
    // Sessions are created in order of their expiry: the earliest is the oldest.
    std::sort(own.begin(), own.end(), [](const auto& a, const auto& b) {
      return a->second.session.expires < b->second.session.expires;
    });
    // With 20 sessions held only i = 0 passes (0 + 20 <= 20): one goes, 19 stay, and the new one
    // makes 20.
    for (size_t i = 0; i + kMaxPerAccount <= own.size(); ++i) tokens_.erase(own[i]);
  }
  tokens_.try_emplace(*token, Session{std::move(user), now + kLifetime, lan}, now);
  return *token;
}

std::optional<Session> SessionTable::Find(const std::string& token, bool lan) const {
  std::shared_lock lock(mu_);
  auto it = tokens_.find(token);
  if (it == tokens_.end()) return std::nullopt;
  const auto now = Now();
  const Entry& e = it->second;
  if (Expired(e, now) || (lan && !e.session.lan)) return std::nullopt;
  // Reached only by a successful look-up, so a refused one does not prolong a session.
  e.used.store(now.time_since_epoch().count());
  return e.session;
}

void SessionTable::Remove(const std::string& token) {
  std::unique_lock lock(mu_);
  tokens_.erase(token);
}

void SessionTable::Refresh(int64_t user_id, const UserPtr& fresh) {
  std::unique_lock lock(mu_);
  for (auto& [token, e] : tokens_)
    if (e.session.user->id == user_id) e.session.user = fresh;
}

void SessionTable::EndUser(int64_t user_id, const std::string& keep) {
  std::unique_lock lock(mu_);
  // Raised even if the account has no session, since a sign-in may be under way; sign-ins of other
  // accounts then retry too.
  ++epoch_;
  for (auto it = tokens_.begin(); it != tokens_.end();) {
    if (it->second.session.user->id == user_id && it->first != keep) {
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
    for (auto& [token, e] : tokens_)
      if (!Expired(e, now)) ended_[token] = Ended{*reason, e.session.expires};
  // Cleared only after the loop above has copied each live token's expiry.
  tokens_.clear();
}

std::optional<EndReason> SessionTable::EndedBy(const std::string& token) const {
  std::shared_lock lock(mu_);
  auto it = ended_.find(token);
  if (it == ended_.end() || Now() > it->second.expires) return std::nullopt;
  return it->second.reason;
}

// The set makes the ids unique and ascending; accounts whose expired sessions are not yet removed
// are included.
std::vector<int64_t> SessionTable::UserIds() const {
  std::shared_lock lock(mu_);
  std::set<int64_t> ids;
  for (const auto& [token, e] : tokens_) ids.insert(e.session.user->id);
  return {ids.begin(), ids.end()};
}

}  // namespace tidemarsh::http
