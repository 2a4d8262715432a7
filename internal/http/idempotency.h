#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "internal/http/message.h"

namespace tidemarsh::http {

// Saves that happen once however often they are sent. A client that may
// retry a POST (a lost answer, a double tap) sends the same
// "Idempotency-Key: <id>" header with every try of one submission; the first
// try runs the handler, and every later try of the same account with that key
// gets the first try's answer without running it again. Only 2xx answers are
// kept (a refused or failed save may be retried and run anew), for `keep`
// after they were made, within bounds of count and bytes (the oldest go
// first). A key sent again with another method, path or body is refused
// (422): it names another submission. A try that arrives while the first is
// still running waits for its answer (409 once `wait` has passed).
//
// The table is in memory, one per server: it lasts as long as the program
// runs. Thread-safe.
class IdempotencyTable {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    std::chrono::seconds keep{24 * 3600};
    size_t max_entries = 20000;
    size_t max_bytes = 64u << 20;           // of kept answers, all accounts together
    size_t max_answer_bytes = 1u << 20;     // a larger answer is not kept
    std::chrono::milliseconds wait{15000};  // for a try still running
  };

  static constexpr std::string_view kHeader = "Idempotency-Key";
  // A key: 1 to 128 visible ASCII characters.
  static constexpr size_t kMaxKeyBytes = 128;

  IdempotencyTable() = default;
  explicit IdempotencyTable(Limits limits) : limits_(limits) {}

  // Runs `handle`, which fills `res`, under the request's key. Requests that
  // are not a POST of a signed-in account (`account` > 0) with the header
  // are handled as if there were no table.
  void Run(int64_t account, const HttpRequest& req, HttpResponse& res,
           const std::function<void()>& handle);

  // Kept and running entries.
  size_t size() const;
  // Tests move the clock.
  void SetClockForTest(std::function<Clock::time_point()> now) { now_ = std::move(now); }
  Limits& limits() { return limits_; }

 private:
  using Key = std::pair<int64_t, std::string>;  // account, key
  struct Entry {
    std::string fingerprint;  // of method, target and body
    bool done = false;
    Clock::time_point made;
    int status = 0;
    HeaderList headers;  // those the handler set
    std::string body;
    size_t bytes = 0;
    std::list<Key>::iterator order;  // in finished_, once done
  };

  Clock::time_point Now() const { return now_ ? now_() : Clock::now(); }
  // REQUIRES: mu_ held.
  void Drop(std::map<Key, Entry>::iterator it);
  void Expire(Clock::time_point now);
  void Finish(const Key& key, const HttpResponse& res, size_t headers_before);

  Limits limits_;
  std::function<Clock::time_point()> now_;
  mutable std::mutex mu_;
  std::condition_variable done_;
  std::map<Key, Entry> entries_;
  // Finished entries, oldest first: expiry and eviction take from the front.
  std::list<Key> finished_;
  size_t bytes_ = 0;
};

}  // namespace tidemarsh::http
