#include "internal/http/router.h"

#include <algorithm>
#include <stdexcept>

namespace tidemarsh::http {

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> out;
  if (path.empty() || path.front() != '/') return out;
  size_t i = 1;
  while (true) {
    size_t j = path.find('/', i);
    out.emplace_back(path.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return out;
}

void Router::AddRoute(std::string method, std::string pattern, Handler h, Access a) {
  Route r{std::move(method), pattern, SplitPath(pattern), std::move(h), a};
  if (r.segments.size() > kMaxSegments)
    throw std::logic_error("route pattern with too many segments: " + pattern);
  max_segments_ = std::max(max_segments_, r.segments.size());
  routes_.push_back(std::move(r));
}

namespace {
// The segments of `path` as views into it; false when it has more than `max`
// (then no route can match) or does not start with "/".
bool SplitInto(std::string_view path, size_t max,
               std::array<std::string_view, Router::kMaxSegments>& segs, size_t& n) {
  n = 0;
  if (path.empty() || path.front() != '/') return false;
  size_t i = 1;
  while (true) {
    if (n == max) return false;
    size_t j = path.find('/', i);
    segs[n++] = path.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    if (j == std::string_view::npos) return true;
    i = j + 1;
  }
}
}  // namespace

// Whether `r` matches the path, and its rank: bit 63 - i set when segment i
// is a literal, so that comparing ranks compares the literal segments from
// the first on.
bool Router::Matches(const Route& r, const std::array<std::string_view, kMaxSegments>& segs,
                     size_t n, uint64_t* rank) {
  if (r.segments.size() != n) return false;
  uint64_t literals = 0;
  for (size_t i = 0; i < n; ++i) {
    const std::string& p = r.segments[i];
    if (!p.empty() && p[0] == ':') {
      if (segs[i].empty()) return false;
    } else {
      if (p != segs[i]) return false;
      literals |= uint64_t{1} << (63 - i);
    }
  }
  *rank = literals;
  return true;
}

std::string Router::AllowedMethods(std::string_view path) const {
  std::array<std::string_view, kMaxSegments> segs;
  size_t n = 0;
  std::string out;
  if (!SplitInto(path, max_segments_, segs, n)) return out;
  std::vector<std::string_view> matching;
  for (const Route& r : routes_) {
    uint64_t rank;
    if (Matches(r, segs, n, &rank)) matching.push_back(r.method);
  }
  // Each method once, where its first route stands in the table.
  std::vector<std::string_view> seen;
  for (const Route& r : routes_) {
    if (std::find(seen.begin(), seen.end(), r.method) != seen.end()) continue;
    seen.push_back(r.method);
    if (std::find(matching.begin(), matching.end(), r.method) == matching.end()) continue;
    if (!out.empty()) out += ',';
    out += r.method;
  }
  return out;
}

std::optional<Router::Match> Router::Find(std::string_view method, std::string_view path) const {
  std::array<std::string_view, kMaxSegments> segs;
  size_t n = 0;
  if (!SplitInto(path, max_segments_, segs, n)) return std::nullopt;
  const Route* best = nullptr;
  uint64_t best_rank = 0;
  for (const Route& r : routes_) {
    uint64_t rank;
    if (r.method != method || !Matches(r, segs, n, &rank)) continue;
    // Earlier literal segments outrank later ones; the first registered wins a tie.
    if (!best || rank > best_rank) {
      best = &r;
      best_rank = rank;
    }
  }
  if (!best) return std::nullopt;
  Match m{best, {}};
  for (size_t i = 0; i < n; ++i)
    if (!best->segments[i].empty() && best->segments[i][0] == ':')
      m.params[best->segments[i].substr(1)] = std::string(segs[i]);
  return m;
}

}  // namespace tidemarsh::http
