/*
 * Answers a repeated POST from the first try's kept answer instead of running the handler again.
 * Run claims a new key with an unfinished entry, waits on done_ while another try holds it, or
 * copies out a finished answer. The claiming try runs the handler with mu_ released, and Finish
 * then keeps the answer or drops the entry. entries_, finished_ and bytes_ change together under
 * mu_: an entry is listed in finished_ and counted in bytes_ only while it is done.
 */
#include "internal/http/idempotency.h"

#include <iterator>

#include "internal/base/crypto.h"
#include "internal/http/listener.h"

namespace tidemarsh::http {

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

bool ValidKey(std::string_view key) {
  if (key.empty() || key.size() > IdempotencyTable::kMaxKeyBytes) return false;
  for (unsigned char ch : key)
    if (ch < 0x21 || ch > 0x7e) return false;
  return true;
}

void Refuse(HttpResponse& res, int status, std::string_view code, std::string_view message) {
  res.status = status;
  res.set_content(HttpListener::Envelope(code, message), kJson);
}

}  // namespace

size_t IdempotencyTable::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

void IdempotencyTable::Drop(std::map<Key, Entry>::iterator it) {
  // A running entry is not yet counted or listed, and its `order` has not been set, so it must not
  // be used here.
  if (it->second.done) {
    bytes_ -= it->second.bytes;
    finished_.erase(it->second.order);
  }
  entries_.erase(it);
}

void IdempotencyTable::Expire(Clock::time_point now) {
  while (!finished_.empty()) {
    auto it = entries_.find(finished_.front());
    // The list is oldest first, so the first entry young enough ends the search. An answer exactly
    // `keep` old is dropped.
    if (now - it->second.made < limits_.keep) break;
    Drop(it);
  }
}

void IdempotencyTable::Run(int64_t account, const HttpRequest& req, HttpResponse& res,
                           const std::function<void()>& handle) {
  const std::string* key = req.method == "POST" && account > 0 ? req.find_header(kHeader) : nullptr;
  if (!key) return handle();
  if (!ValidKey(*key)) return Refuse(res, 400, "INVALID_INPUT", "请求标识格式不正确");
  // The body's digest first: the body itself may be megabytes.
  const std::string fingerprint = Sha256Hex(req.body) + " " + req.method + " " + req.target;
  const Key k{account, *key};
  {
    std::unique_lock lock(mu_);
    Expire(Now());
    // The deadline uses the real clock, not Now(), because wait_until below sleeps by it even when
    // a test has replaced now_.
    const auto deadline = Clock::now() + limits_.wait;
    for (;;) {
      // Looked up anew on every pass, since the entry may have gone during the wait. If the first
      // try failed, one waiter finds no entry, claims the key and runs the handler itself.
      auto it = entries_.find(k);
      if (it == entries_.end()) {
        Entry e;
        e.fingerprint = fingerprint;
        entries_.emplace(k, std::move(e));
        break;
      }
      const Entry& e = it->second;
      if (e.fingerprint != fingerprint)
        return Refuse(res, 422, "IDEMPOTENCY_KEY_REUSED", "请求标识已用于另一份内容");
      if (e.done) {
        res.status = e.status;
        res.body = e.body;
        for (const auto& [name, value] : e.headers) res.set_header(name, value);
        res.set_header("Idempotent-Replayed", "true");
        return;
      }
      // The first try is still running: its answer is this one's.
      if (done_.wait_until(lock, deadline) == std::cv_status::timeout && Clock::now() >= deadline) {
        auto again = entries_.find(k);
        // The first try may have ended just as the time ran out; another pass then replays its
        // answer or claims the key instead of refusing.
        if (again == entries_.end() || again->second.done) continue;
        return Refuse(res, 409, "IDEMPOTENCY_IN_PROGRESS", "同一请求正在处理，请稍后重试");
      }
    }
  }
  // Headers set before the handler belong to this request alone, so only those added after this
  // point are kept.
  const size_t headers_before = res.headers.size();
  try {
    handle();
  } catch (...) {
    std::lock_guard lock(mu_);
    if (auto it = entries_.find(k); it != entries_.end() && !it->second.done) Drop(it);
    // Wakes the waiting tries, one of which takes over the freed key.
    done_.notify_all();
    throw;
  }
  Finish(k, res, headers_before);
}

void IdempotencyTable::Finish(const Key& key, const HttpResponse& res, size_t headers_before) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  const bool keep = res.status >= 200 && res.status < 300 && !res.streamed && !res.aborted &&
                    !res.has_static_body && res.body.size() <= limits_.max_answer_bytes;
  if (!keep) {
    // A refused or failed try leaves nothing behind: the next one runs anew.
    Drop(it);
    done_.notify_all();
    return;
  }
  Entry& e = it->second;
  e.done = true;
  e.made = Now();
  e.status = res.status;
  e.body = res.body;
  e.bytes = key.second.size() + e.fingerprint.size() + e.body.size();
  for (size_t i = headers_before; i < res.headers.size(); ++i) {
    e.headers.push_back(res.headers[i]);
    e.bytes += res.headers[i].first.size() + res.headers[i].second.size();
  }
  // Appending at the end keeps finished_ in the order the answers were made, which Expire relies
  // on.
  e.order = finished_.insert(finished_.end(), key);
  bytes_ += e.bytes;
  // Runs after the new entry is counted, so an answer that alone exceeds max_bytes evicts itself
  // too. `e` must not be used after this loop.
  while (!finished_.empty() &&
         (finished_.size() > limits_.max_entries || bytes_ > limits_.max_bytes))
    Drop(entries_.find(finished_.front()));
  done_.notify_all();
}

}  // namespace tidemarsh::http
