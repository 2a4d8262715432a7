/*
 * Turns failed sign-ins into waiting times. A caller asks Wait before a sign-in goes ahead and
 * reports the outcome through Failed or Succeeded; those three take mu_, while Prune, PruneAll and
 * Count rely on it being held already. Name locks, address locks and the one-minute ceiling are
 * tracked separately, and Wait answers with the longest that applies.
 */
#include "internal/http/login_guard.h"

#include <algorithm>

namespace tidemarsh::http {

namespace {
using std::chrono::seconds;

seconds Until(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return seconds(0);
  // Rounded up: a refusal never says zero.
  return std::chrono::ceil<seconds>(when - now);
}
}  // namespace

void LoginGuard::Prune(Name& n, Clock::time_point now) const {
  while (!n.failures.empty() && n.failures.front() <= now - kWindow) n.failures.pop_front();
}

void LoginGuard::PruneAll(Clock::time_point now) {
  for (auto* map : {&names_, &addresses_}) {
    for (auto it = map->begin(); it != map->end();) {
      Prune(it->second, now);
      // Erasing an entry also forgets its lock, so one that is still locked stays.
      if (it->second.failures.empty() && it->second.locked_until <= now) {
        it = map->erase(it);
      } else {
        ++it;
      }
    }
  }
}

std::chrono::minutes LoginGuard::Count(Name& n, int limit, Clock::time_point now) const {
  Prune(n, now);
  // Must run before the push below, after which the deque is never empty and the doubling would
  // never start over.
  if (n.failures.empty()) n.locks = 0;
  n.failures.push_back(now);
  if (static_cast<int>(n.failures.size()) < limit) return std::chrono::minutes(0);
  while (static_cast<int>(n.failures.size()) > limit) n.failures.pop_front();
  std::chrono::minutes length = kFirstLock;
  // Doubles once per earlier lock: 1, 2, 4, 8 minutes; with four locks behind it the result is 16,
  // cut to 15 below.
  for (int i = 0; i < n.locks && length < kLongestLock; ++i) length *= 2;
  length = std::min(length, kLongestLock);
  ++n.locks;
  n.locked_until = now + length;
  return length;
}

seconds LoginGuard::Wait(const std::string& username, const std::string& address) {
  std::lock_guard lock(mu_);
  const auto now = Now();
  while (!recent_.empty() && recent_.front() <= now - std::chrono::minutes(1)) recent_.pop_front();
  seconds wait(0);
  if (static_cast<int>(recent_.size()) >= kGlobalFailuresPerMinute)
    wait = Until(recent_.front() + std::chrono::minutes(1), now);
  // find, not operator[], so that asking about a name creates no entry.
  auto it = names_.find(username);
  if (it != names_.end()) wait = std::max(wait, Until(it->second.locked_until, now));
  if (per_address_) {
    auto at = addresses_.find(address);
    if (at != addresses_.end()) wait = std::max(wait, Until(at->second.locked_until, now));
  }
  return wait;
}

seconds LoginGuard::Failed(const std::string& username, const std::string& address) {
  std::lock_guard lock(mu_);
  const auto now = Now();
  // Pushed first, so the loop below can read front() without an empty check and stops at this
  // entry at the latest.
  recent_.push_back(now);
  while (recent_.front() <= now - std::chrono::minutes(1)) recent_.pop_front();
  // Concurrent attempts may all pass Wait before any fails: keep no more
  // than the ceiling needs.
  while (static_cast<int>(recent_.size()) > kGlobalFailuresPerMinute) recent_.pop_front();
  // Sweeps stale entries only above 960 (60 * 16) names and addresses together, sparing most calls
  // the full walk.
  if (names_.size() + addresses_.size() > static_cast<size_t>(kGlobalFailuresPerMinute) * 16)
    PruneAll(now);

  std::chrono::minutes length = Count(names_[username], kFailuresToLock, now);
  if (per_address_)
    length = std::max(length, Count(addresses_[address], kAddressFailuresToLock, now));
  return length;
}

void LoginGuard::Succeeded(const std::string& username) {
  std::lock_guard lock(mu_);
  // Drops the lock and the doubling count too; recent_ keeps its entries.
  names_.erase(username);
}

std::string LockedMessage(seconds wait) {
  // Rounds up to whole minutes: 60 s gives 1, 61 s gives 2, and 0 is raised to 1.
  const long long minutes = std::max<long long>(1, (wait.count() + 59) / 60);
  return "登录失败次数过多，请在 " + std::to_string(minutes) + " 分钟后重试";
}

}  // namespace tidemarsh::http
