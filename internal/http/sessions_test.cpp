// The session table and the sign-in guard, on a test clock.
#include "internal/http/sessions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "internal/http/login_guard.h"

namespace tidemarsh::http {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

TEST(LoginGuard, LocksGrowAndTheCeilingHoldsForAllNames) {
  LoginGuard g;
  Clock::time_point now = Clock::now();
  g.SetClockForTest([&] { return now; });
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g.Failed("admin"), seconds(0));
  EXPECT_EQ(g.Wait("admin"), seconds(0));
  // The fifth failure locks for a minute; each further one after a lock ends
  // doubles it, up to a quarter of an hour.
  EXPECT_EQ(g.Failed("admin"), minutes(1));
  EXPECT_EQ(g.Wait("admin"), minutes(1));
  EXPECT_EQ(g.Wait("other"), seconds(0));
  for (minutes expected : {minutes(2), minutes(4), minutes(8)}) {
    now += g.Wait("admin");
    EXPECT_EQ(g.Wait("admin"), seconds(0));
    EXPECT_EQ(g.Failed("admin"), expected);
  }
  // The first failures have left the window by now: one more try, then the
  // longest lock.
  now += g.Wait("admin");
  EXPECT_EQ(g.Failed("admin"), seconds(0));
  EXPECT_EQ(g.Failed("admin"), minutes(15));
  // Once the window holds no failure the name starts afresh.
  now += minutes(31);
  EXPECT_EQ(g.Wait("admin"), seconds(0));
  EXPECT_EQ(g.Failed("admin"), seconds(0));
  // A success forgets the name's failures.
  for (int i = 0; i < 3; ++i) g.Failed("u");
  g.Succeeded("u");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g.Failed("u"), seconds(0));

  LoginGuard all;
  all.SetClockForTest([&] { return now; });
  for (int i = 0; i < LoginGuard::kGlobalFailuresPerMinute; ++i)
    all.Failed("n" + std::to_string(i));
  EXPECT_EQ(all.Wait("someone-new"), minutes(1));
  now += seconds(61);
  EXPECT_EQ(all.Wait("someone-new"), seconds(0));
  EXPECT_EQ(LockedMessage(seconds(61)), "登录失败次数过多，请在 2 分钟后重试");
}

TEST(Sessions, PurgedAndCappedPerAccountAndRefusedAfterAnEnd) {
  SessionTable table;
  Clock::time_point now = Clock::now();
  table.SetClockForTest([&] { return now; });
  auto alice = std::make_shared<User>();
  alice->id = 1;
  auto bob = std::make_shared<User>();
  bob->id = 2;
  std::vector<std::string> tokens;
  for (size_t i = 0; i < SessionTable::kMaxPerAccount + 1; ++i) {
    tokens.push_back(*table.Create(alice, table.Epoch()));
    now += seconds(1);
  }
  EXPECT_FALSE(table.Find(tokens[0]));  // the oldest ended
  EXPECT_TRUE(table.Find(tokens[1]));
  EXPECT_TRUE(table.Find(tokens.back()));

  // A session made with an epoch older than an EndUser is not made.
  const uint64_t epoch = table.Epoch();
  table.EndUser(1);
  EXPECT_EQ(*table.Create(alice, epoch), "");
  std::string fresh = *table.Create(alice, table.Epoch());
  EXPECT_TRUE(table.Find(fresh));

  // Expired sessions go when the next one is created.
  std::string old_bob = *table.Create(bob, table.Epoch());
  now += SessionTable::kLifetime + seconds(1);
  std::string new_bob = *table.Create(bob, table.Epoch());
  EXPECT_EQ(table.UserIds(), std::vector<int64_t>{2});
  EXPECT_FALSE(table.Find(old_bob));
  EXPECT_TRUE(table.Find(new_bob));

  // An end for everyone with a reason: each live token keeps it until it
  // would have expired; an end without one leaves nothing to tell.
  now += seconds(10);
  std::string later = *table.Create(alice, table.Epoch());
  table.EndAll(EndReason{"DATA_RESTORED", "恢复"});
  EXPECT_FALSE(table.Find(new_bob));
  EXPECT_EQ(table.EndedBy(new_bob)->code, "DATA_RESTORED");
  EXPECT_EQ(table.EndedBy(later)->message, "恢复");
  EXPECT_FALSE(table.EndedBy(old_bob));
  now += SessionTable::kLifetime - seconds(5);
  EXPECT_FALSE(table.EndedBy(new_bob));  // it would have expired 5 s ago
  EXPECT_TRUE(table.EndedBy(later));
  std::string last = *table.Create(bob, table.Epoch());
  table.EndAll();
  EXPECT_FALSE(table.EndedBy(last));
}

TEST(LoginGuard, AnAddressGuardLocksAClientAddressWhateverTheNames) {
  Clock::time_point now = Clock::now();
  LoginGuard lan(true);
  lan.SetClockForTest([&] { return now; });
  // Different names each time: no name lock, but the address fills up.
  for (int i = 0; i + 1 < LoginGuard::kAddressFailuresToLock; ++i)
    EXPECT_EQ(lan.Failed("n" + std::to_string(i), "10.0.0.7"), seconds(0));
  EXPECT_EQ(lan.Failed("last", "10.0.0.7"), minutes(1));
  EXPECT_EQ(lan.Wait("someone-new", "10.0.0.7"), minutes(1));
  EXPECT_EQ(lan.Wait("someone-new", "10.0.0.8"), seconds(0));
  // A correct password elsewhere does not clear the address.
  lan.Succeeded("someone-new");
  EXPECT_EQ(lan.Wait("someone-new", "10.0.0.7"), minutes(1));
  // The next failure after the lock doubles it, like a name's.
  now += minutes(1);
  EXPECT_EQ(lan.Wait("x", "10.0.0.7"), seconds(0));
  EXPECT_EQ(lan.Failed("x", "10.0.0.7"), minutes(2));

  // The loopback guard counts no address.
  LoginGuard desk;
  desk.SetClockForTest([&] { return now; });
  for (int i = 0; i < LoginGuard::kAddressFailuresToLock * 2; ++i)
    desk.Failed("n" + std::to_string(i), "127.0.0.1");
  EXPECT_EQ(desk.Wait("someone-new", "127.0.0.1"), seconds(0));
}

TEST(Sessions, LanSessionsEndWhenIdleAndOnlyThoseOpenTheLan) {
  SessionTable table;
  Clock::time_point now = Clock::now();
  table.SetClockForTest([&] { return now; });
  auto worker = std::make_shared<User>();
  worker->id = 3;
  const std::string lan = *table.Create(worker, table.Epoch(), true);
  const std::string desk = *table.Create(worker, table.Epoch());
  EXPECT_TRUE(table.Find(lan, true));
  EXPECT_TRUE(table.Find(lan, false));  // a LAN session also works on this machine
  EXPECT_FALSE(table.Find(desk, true));
  // Each use moves the idle limit on, up to the lifetime.
  now += SessionTable::kLanIdle - minutes(1);
  EXPECT_TRUE(table.Find(lan, true));
  now += SessionTable::kLanIdle - minutes(1);
  EXPECT_TRUE(table.Find(lan, true));
  now += SessionTable::kLanIdle + seconds(1);
  EXPECT_FALSE(table.Find(lan, true));
  EXPECT_FALSE(table.Find(lan, false));
  // The loopback session knows no idle limit: it ends at its lifetime.
  EXPECT_FALSE(table.Find(desk));
  const std::string desk2 = *table.Create(worker, table.Epoch());
  now += SessionTable::kLanIdle + minutes(1);
  EXPECT_TRUE(table.Find(desk2));
}

}  // namespace
}  // namespace tidemarsh::http
