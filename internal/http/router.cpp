#include "internal/http/router.h"

#include <algorithm>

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
  routes_.push_back(std::move(r));
}

std::string Router::AllowedMethods(std::string_view path) const {
  std::string out;
  std::vector<std::string> seen;
  for (const Route& r : routes_) {
    if (std::find(seen.begin(), seen.end(), r.method) != seen.end()) continue;
    if (Find(r.method, path)) {
      seen.push_back(r.method);
      if (!out.empty()) out += ',';
      out += r.method;
    }
  }
  return out;
}

std::optional<Router::Match> Router::Find(std::string_view method, std::string_view path) const {
  std::vector<std::string> segs = SplitPath(path);
  if (segs.empty()) return std::nullopt;
  const Route* best = nullptr;
  std::vector<bool> best_literals;
  for (const Route& r : routes_) {
    if (r.method != method || r.segments.size() != segs.size()) continue;
    std::vector<bool> literals(segs.size());
    bool ok = true;
    for (size_t i = 0; i < segs.size() && ok; ++i) {
      const std::string& p = r.segments[i];
      if (!p.empty() && p[0] == ':') {
        ok = !segs[i].empty();
      } else {
        ok = p == segs[i];
        literals[i] = true;
      }
    }
    if (!ok) continue;
    // Earlier literal segments outrank later ones.
    if (!best || literals > best_literals) {
      best = &r;
      best_literals = std::move(literals);
    }
  }
  if (!best) return std::nullopt;
  Match m{best, {}};
  for (size_t i = 0; i < segs.size(); ++i)
    if (best->segments[i][0] == ':') m.params[best->segments[i].substr(1)] = segs[i];
  return m;
}

}  // namespace tidemarsh::http
