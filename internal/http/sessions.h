#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "internal/base/status.h"
#include "internal/domain/account.h"

namespace tidemarsh::http {

// The signed-in account is the domain's.
using domain::RolePermission;
using domain::User;
using domain::UserPtr;

using Clock = std::chrono::system_clock;

struct Session {
  UserPtr user;
  Clock::time_point expires;
  // Made by a sign-in over the LAN listener: it also ends after kLanIdle
  // without use.
  bool lan = false;
};

// Why every session was ended at once, as the 401 answer of an ended token
// tells its holder ("DATA_RESTORED" after a restore).
struct EndReason {
  std::string code;
  std::string message;
};

// The in-memory session table: token text to Session, guarded by a
// reader-writer lock (shared for every look-up, exclusive for changes).
// Sessions live 24 hours from sign-in; use does not extend them. A LAN
// session also ends once unused for kLanIdle, and only a LAN session is good
// on the LAN listener (a token taken from this machine opens nothing there).
// Expired
// sessions are dropped whenever one is created, and an account holds at most
// kMaxPerAccount live sessions (a new one ends the oldest).
class SessionTable {
 public:
  static constexpr std::chrono::seconds kLifetime{86400};
  static constexpr size_t kMaxPerAccount = 20;
  static constexpr std::chrono::hours kLanIdle{12};

  // Counts every EndUser and EndAll. A sign-in reads it before it loads the
  // account and hands it to Create, so that an account disabled, deleted or
  // reset while the password was being checked gets no working session.
  uint64_t Epoch() const;
  // Creates a session for `user` and returns its new 64-hex-digit token; an
  // empty token, and no session, when sessions were ended since `epoch` was
  // read (the caller loads the account again and retries).
  Result<std::string> Create(UserPtr user, uint64_t epoch, bool lan = false);
  // The live session of `token`; nullopt when unknown or expired, and for a
  // request over the LAN (`lan`) when it is no LAN session. Finding a LAN
  // session counts as its use.
  std::optional<Session> Find(const std::string& token, bool lan = false) const;
  void Remove(const std::string& token);
  // Replaces the User of every session of account `user_id`.
  void Refresh(int64_t user_id, const UserPtr& fresh);
  // Ends every session of account `user_id` except the one with token `keep`.
  void EndUser(int64_t user_id, const std::string& keep = "");
  // Ends every session. With a reason, each token ended here is remembered
  // with it until the session would have expired (see EndedBy).
  void EndAll(std::optional<EndReason> reason = std::nullopt);
  // The reason `token` was ended by EndAll; nullopt for a token never
  // issued, signed out, ended without a reason or past its lifetime.
  std::optional<EndReason> EndedBy(const std::string& token) const;
  // Every account id that has a session (for refreshing after role changes).
  std::vector<int64_t> UserIds() const;

  // Tests move the clock.
  void SetClockForTest(std::function<Clock::time_point()> now) { now_ = std::move(now); }

 private:
  Clock::time_point Now() const { return now_ ? now_() : Clock::now(); }

  struct Entry {
    Entry(Session s, Clock::time_point now)
        : session(std::move(s)), used(now.time_since_epoch().count()) {}
    Session session;
    // Last use, in clock ticks: moved on under the shared lock.
    mutable std::atomic<Clock::rep> used;
  };
  bool Expired(const Entry& e, Clock::time_point now) const;

  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, Entry> tokens_;
  struct Ended {
    EndReason reason;
    Clock::time_point expires;
  };
  // Bounded by the sessions there were: pruned when they would have expired.
  std::unordered_map<std::string, Ended> ended_;
  uint64_t epoch_ = 0;
  std::function<Clock::time_point()> now_;
};

}  // namespace tidemarsh::http
