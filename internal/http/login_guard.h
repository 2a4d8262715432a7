#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "internal/http/sessions.h"

namespace tidemarsh::http {

// Slows password guessing. Failed sign-ins are counted per user name (as
// typed, unknown names included) and for all names together:
//
// - after kFailuresToLock failures of one name within kWindow, that name is
//   refused for kFirstLock; each further failure while the window still holds
//   that many starts a lock twice as long as the last, up to kLongestLock;
//   a name with no failure left in the window starts afresh;
// - while kGlobalFailuresPerMinute failures of any names lie within the last
//   minute, every sign-in is refused until the oldest of them is a minute old.
//
// A guard that counts addresses (the LAN listener's) also locks a client
// address the same way after kAddressFailuresToLock failures within kWindow,
// whatever names they were for; a correct password does not clear an
// address's count.
//
// Memory stays bounded: names are forgotten once their failures leave the
// window, and the global ceiling bounds how many can be in it. Thread-safe.
class LoginGuard {
 public:
  static constexpr int kFailuresToLock = 5;
  static constexpr std::chrono::minutes kWindow{15};
  static constexpr std::chrono::minutes kFirstLock{1};
  static constexpr std::chrono::minutes kLongestLock{15};
  static constexpr int kGlobalFailuresPerMinute = 60;
  static constexpr int kAddressFailuresToLock = 10;

  explicit LoginGuard(bool per_address = false) : per_address_(per_address) {}

  // How long a refused sign-in must wait; zero when it may go ahead.
  // `address` counts only in a guard that counts addresses.
  std::chrono::seconds Wait(const std::string& username, const std::string& address = "");
  // Records a failed sign-in; returns the lock it started, zero when none.
  std::chrono::seconds Failed(const std::string& username, const std::string& address = "");
  // A correct password: the name's failures are forgotten.
  void Succeeded(const std::string& username);

  // Tests move the clock.
  void SetClockForTest(std::function<Clock::time_point()> now) { now_ = std::move(now); }

 private:
  struct Name {
    std::deque<Clock::time_point> failures;  // within kWindow, oldest first
    Clock::time_point locked_until{};
    int locks = 0;
  };

  Clock::time_point Now() const { return now_ ? now_() : Clock::now(); }
  void Prune(Name& n, Clock::time_point now) const;
  void PruneAll(Clock::time_point now);
  // Counts one failure of `n`; the lock it starts once `limit` lie in kWindow.
  std::chrono::minutes Count(Name& n, int limit, Clock::time_point now) const;

  const bool per_address_;
  std::mutex mu_;
  std::unordered_map<std::string, Name> names_;
  std::unordered_map<std::string, Name> addresses_;
  std::deque<Clock::time_point> recent_;  // failures of the last minute, any name
  std::function<Clock::time_point()> now_;
};

// The refusal's text: "登录失败次数过多，请在 N 分钟后重试" (N rounded up).
std::string LockedMessage(std::chrono::seconds wait);

}  // namespace tidemarsh::http
