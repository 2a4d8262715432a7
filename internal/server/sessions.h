#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "internal/base/status.h"
#include "internal/server/user.h"

namespace tidemarsh::server {

using Clock = std::chrono::system_clock;

struct Session {
  UserPtr user;
  Clock::time_point expires;
};

// The in-memory session table: token text to Session, guarded by a
// reader-writer lock (shared for every look-up, exclusive for changes).
// Sessions live 24 hours from sign-in; use does not extend them.
class SessionTable {
 public:
  static constexpr std::chrono::seconds kLifetime{86400};

  // Creates a session for `user` and returns its new 64-hex-digit token.
  Result<std::string> Create(UserPtr user);
  // The live session of `token`; nullopt when unknown or expired.
  std::optional<Session> Find(const std::string& token) const;
  void Remove(const std::string& token);
  // Replaces the User of every session of account `user_id`.
  void Refresh(int64_t user_id, const UserPtr& fresh);
  // Ends every session of account `user_id` except the one with token `keep`.
  void EndUser(int64_t user_id, const std::string& keep = "");
  void EndAll();
  // Every account id that has a session (for refreshing after role changes).
  std::vector<int64_t> UserIds() const;

  // Tests move the clock.
  void SetClockForTest(std::function<Clock::time_point()> now) { now_ = std::move(now); }

 private:
  Clock::time_point Now() const { return now_ ? now_() : Clock::now(); }

  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, Session> tokens_;
  std::function<Clock::time_point()> now_;
};

}  // namespace tidemarsh::server
