// Saves sent again under one Idempotency-Key: answered once, through the
// real frame and routes, and the table's own bounds and waiting.
#include "internal/http/idempotency.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "tests/testing/api_client.h"

namespace tidemarsh::http {
namespace {

using testing::Answer;
using testing::Json;
using testing::TestServer;

// Runs against a real server and store. SetUp records how many readings and log rows exist, so the
// tests compare differences and do not depend on what the store starts with.
class IdempotentSaves : public ::testing::Test {
 protected:
  void SetUp() override {
    admin_ = t_.Login();
    ASSERT_TRUE(t_.store()
                    .Exec("INSERT INTO pond(pond_no, name, status) VALUES ('P1', '一号', '养殖中')")
                    .ok());
    // The pond just inserted has the highest id, so this is the one the readings refer to.
    pond_ = *t_.store().QueryInt("SELECT MAX(id) FROM pond");
    rows_ = *t_.store().QueryInt("SELECT COUNT(*) FROM water_log");
    logs_ = *t_.store().QueryInt("SELECT COUNT(*) FROM sys_log WHERE module = '水质监测'");
  }
  // The same pH gives the same bytes, so two calls with 7.1 make one submission and a call with
  // 7.2 another: the table compares a digest of the whole body.
  std::string Reading(double ph) const {
    return Json{{"log_time", "2026-03-08 08:30:00"},
                {"pond_id", pond_},
                {"temp", 25.5},
                {"ph", ph},
                {"do", 6}}
        .dump();
  }
  // An empty key sends no header at all, and an empty token stands for the admin.
  Answer Save(const std::string& body, const std::string& key, const std::string& token = "") {
    httplib::Headers h;
    if (!key.empty()) h.emplace("Idempotency-Key", key);
    return t_.Send("POST", "/waters", body, token.empty() ? admin_ : token, h);
  }
  // Readings saved since the test began.
  int64_t Rows() { return *t_.store().QueryInt("SELECT COUNT(*) FROM water_log") - rows_; }

  TestServer t_;
  std::string admin_;
  int64_t pond_ = 0;
  int64_t rows_ = 0, logs_ = 0;
};

TEST_F(IdempotentSaves, ATrySentAgainSavesOnceAndGetsTheFirstAnswer) {
  Answer first = Save(Reading(7.1), "k-1");
  ASSERT_EQ(first.status, 200) << first.raw;
  // Sent through the plain client instead of Save, because the headers of the reply are checked
  // too.
  auto again = t_.client().Post("/api/waters",
                                {{"Authorization", "Bearer " + admin_}, {"Idempotency-Key", "k-1"}},
                                Reading(7.1), "application/json");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(again->body, first.raw);
  EXPECT_EQ(again->get_header_value("Idempotent-Replayed"), "true");
  // The handler did not run this time, so the content type has to come from the kept headers.
  EXPECT_EQ(again->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(Rows(), 1);
  // The save's log row is written by the first run only; a replay must not add a second one.
  EXPECT_EQ(*t_.store().QueryInt("SELECT COUNT(*) FROM sys_log WHERE module = '水质监测'"),
            logs_ + 1);

  // Another key is another submission; no key behaves as it always has.
  ASSERT_EQ(Save(Reading(7.1), "k-2").status, 200);
  ASSERT_EQ(Save(Reading(7.1), "").status, 200);
  ASSERT_EQ(Save(Reading(7.1), "").status, 200);
  // One row for "k-1" with its repeat, one for "k-2", and two for the tries without a key.
  EXPECT_EQ(Rows(), 4);
}

TEST_F(IdempotentSaves, TheKeyOfOneSubmissionCannotCarryAnother) {
  ASSERT_EQ(Save(Reading(7.1), "k-1").status, 200);
  Answer other_body = Save(Reading(7.2), "k-1");
  EXPECT_EQ(other_body.status, 422) << other_body.raw;
  EXPECT_EQ(other_body.body["code"], "IDEMPOTENCY_KEY_REUSED");
  // Body and key equal those of the first save and only the path differs. The 422 shows that the
  // path is part of the fingerprint and that the table answers before the other route's handler.
  Answer other_path =
      t_.Send("POST", "/mortality", Reading(7.1), admin_, {{"Idempotency-Key", "k-1"}});
  EXPECT_EQ(other_path.status, 422) << other_path.raw;
  EXPECT_EQ(Rows(), 1);

  // One byte over the limit of 128, then a space, just below the lowest allowed byte 0x21, then a
  // character whose UTF-8 bytes all lie above 0x7e.
  for (const std::string& bad : {std::string(129, 'a'), std::string("a b"), std::string("键")}) {
    Answer a = Save(Reading(7.1), bad);
    EXPECT_EQ(a.status, 400) << bad;
    EXPECT_EQ(a.body["code"], "INVALID_INPUT");
  }
  EXPECT_EQ(Rows(), 1);
}

TEST_F(IdempotentSaves, OnlyASuccessIsKeptAndEachAccountHasItsOwnKeys) {
  // A refused try leaves the key free: the corrected form saves under it.
  Answer refused = Save(Json{{"pond_id", pond_}, {"ph", 7}}.dump(), "k-1");
  ASSERT_EQ(refused.status, 400) << refused.raw;
  // The body differs from the refused one. Had the failed try kept its entry, this would be a 422.
  ASSERT_EQ(Save(Reading(7.1), "k-1").status, 200);
  EXPECT_EQ(Rows(), 1);

  const std::string tech = t_.LoginAs("tech");
  // Key and body are the same as the admin's, but entries are held by account and key together, so
  // this runs as a save of its own and adds the second row.
  Answer theirs = Save(Reading(7.1), "k-1", tech);
  EXPECT_EQ(theirs.status, 200) << theirs.raw;
  EXPECT_EQ(Rows(), 2);

  // Signing in is no save of an account: a key there changes nothing.
  for (int i = 0; i < 2; ++i) {
    Answer login = t_.Send("POST", "/auth/login", R"({"username":"admin","password":"pearl905"})",
                           "", {{"Idempotency-Key", "login"}});
    ASSERT_EQ(login.status, 200);
  }
  // The two entries are the admin's "k-1" and the technician's "k-1". The sign-ins ran with no
  // account, so their key was never entered.
  EXPECT_EQ(t_.server().idempotency().size(), 2u);
}

TEST_F(IdempotentSaves, TriesSentAtOnceSaveOnce) {
  constexpr int kTries = 6;
  std::vector<std::future<std::pair<int, std::string>>> tries;
  for (int i = 0; i < kTries; ++i)
    tries.push_back(std::async(std::launch::async, [&] {
      httplib::Client client("127.0.0.1", t_.server().port());
      auto r = client.Post("/api/waters",
                           {{"Authorization", "Bearer " + admin_}, {"Idempotency-Key", "same"}},
                           Reading(7.3), "application/json");
      // A request with no answer counts as status 0 and so fails the check for 200 below.
      return r ? std::pair(r->status, r->body) : std::pair(0, std::string());
    }));
  std::vector<std::pair<int, std::string>> answers;
  for (auto& f : tries) answers.push_back(f.get());
  // It is not known which try claims the key. The others wait for it or replay it, so all bodies
  // must be equal, whichever came first.
  for (const auto& a : answers) {
    EXPECT_EQ(a.first, 200) << a.second;
    EXPECT_EQ(a.second, answers[0].second);
  }
  EXPECT_EQ(Rows(), 1);
}

// The table alone, with a handler that counts its runs.
struct Table : ::testing::Test {
  HttpRequest Post(const std::string& key, const std::string& body = "{}") {
    HttpRequest r;
    r.method = "POST";
    r.target = r.path = "/api/things";
    r.body = body;
    // The name is in lower case while kHeader is not, so the lookup has to ignore case for any of
    // these tests to find the key.
    r.headers = {{"idempotency-key", key}};
    return r;
  }
  // Each run puts its number in the body, so the text shows which run made an answer: "answer 1"
  // on a later call is a replay.
  HttpResponse Run(const HttpRequest& req, int status = 200, int64_t account = 1) {
    HttpResponse res;
    table.Run(account, req, res, [&] {
      ++runs;
      res.status = status;
      res.set_content("answer " + std::to_string(runs), "text/plain");
    });
    return res;
  }

  IdempotencyTable table;
  int runs = 0;
  IdempotencyTable::Clock::time_point now{};
};

TEST_F(Table, AnswersAreKeptForTheirTimeWithinTheirBounds) {
  table.SetClockForTest([this] { return now; });
  table.limits().max_entries = 2;
  EXPECT_EQ(Run(Post("a")).body, "answer 1");
  now += std::chrono::hours(23);
  EXPECT_EQ(Run(Post("a")).body, "answer 1");
  now += std::chrono::hours(1);  // 24 h after the answer was made
  // At exactly 24 hours the age is no longer below `keep`, so the entry goes and the second run
  // makes a new answer.
  EXPECT_EQ(Run(Post("a")).body, "answer 2");

  // Beyond the count, the oldest goes first.
  Run(Post("b"));
  // "b" is run 3 and "c" run 4. With "c" there are three finished entries against a limit of 2, so
  // "a", the oldest, is dropped.
  Run(Post("c"));
  EXPECT_EQ(runs, 4);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(Run(Post("c")).body, "answer 4");
  // "a" was evicted and runs again as the fifth run, which in turn pushes out "b".
  EXPECT_EQ(Run(Post("a")).body, "answer 5");

  // Too large an answer is not kept; nor is a failure, nor a GET.
  table.limits().max_answer_bytes = 4;
  // "answer 6" is 8 bytes, over the limit of 4, so it is dropped and the second call runs as well.
  Run(Post("big"));
  Run(Post("big"));
  EXPECT_EQ(runs, 7);
  table.limits().max_answer_bytes = 1 << 20;
  Run(Post("fails"), 500);
  Run(Post("fails"), 500);
  HttpRequest get = Post("get");
  get.method = "GET";
  Run(get);
  Run(get);
  // Seven runs so far, then two failures and two GETs, none of them kept: 7 + 2 + 2 = 11.
  EXPECT_EQ(runs, 11);
  // An account of 0 (a public route) has no table.
  Run(Post("public"), 200, 0);
  Run(Post("public"), 200, 0);
  EXPECT_EQ(runs, 13);
}

TEST_F(Table, ATryWhileTheFirstRunsWaitsForItsAnswer) {
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> handled{0};
  auto first = std::async(std::launch::async, [&] {
    HttpResponse res;
    table.Run(1, Post("k"), res, [&] {
      ++handled;
      entered.set_value();
      released.wait();
      res.set_content("first", "text/plain");
    });
    return res.body;
  });
  entered.get_future().wait();
  // This try may start before or after the release. It then waits for the first answer or replays
  // the kept one, and both give the same result.
  auto second = std::async(std::launch::async, [&] {
    HttpResponse res;
    table.Run(1, Post("k"), res, [&] { ++handled; });
    return std::pair(res.status, res.body);
  });
  release.set_value();
  EXPECT_EQ(first.get(), "first");
  // The first handler sets no status, so the 200 is the one a new HttpResponse starts with, and it
  // is what lets the answer be kept.
  EXPECT_EQ(second.get(), std::pair(200, std::string("first")));
  EXPECT_EQ(handled, 1);

  // A handler that throws frees the key for the next try.
  HttpResponse res;
  EXPECT_THROW(table.Run(1, Post("t"), res, [] { throw std::runtime_error("boom"); }),
               std::runtime_error);
  // `runs` counts only handlers started through Run, so this is its first, however many the direct
  // calls above started.
  EXPECT_EQ(Run(Post("t")).body, "answer 1");
}

TEST_F(Table, ATryStillRunningPastTheWaitIsRefused) {
  // With no waiting time the deadline has passed at the first check, so the refusal comes without
  // a real delay.
  table.limits().wait = std::chrono::milliseconds(0);
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  auto first = std::async(std::launch::async, [&] {
    HttpResponse res;
    table.Run(1, Post("k"), res, [&] {
      entered.set_value();
      released.wait();
    });
  });
  entered.get_future().wait();
  HttpResponse res = Run(Post("k"));
  // Released only after the second try has returned, so the first was certainly still running when
  // the 409 was made.
  release.set_value();
  first.get();
  EXPECT_EQ(res.status, 409);
  EXPECT_NE(res.body.find("IDEMPOTENCY_IN_PROGRESS"), std::string::npos);
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace tidemarsh::http
