#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tidemarsh::server {

struct Ctx;
using Handler = std::function<void(Ctx&)>;
using PathParams = std::unordered_map<std::string, std::string>;

// Routes by method and path pattern. A pattern segment ":name" matches one
// segment of any text; where a literal and a parameter segment could both
// match, the literal wins (so "/ponds/options" beats "/ponds/:id" whatever
// the order of registration).
class Router {
 public:
  enum class Access { kPublic, kSignedIn };

  struct Route {
    std::string method;
    std::string pattern;
    std::vector<std::string> segments;
    Handler handler;
    Access access;
  };

  void Add(std::string method, std::string pattern, Handler h, Access a = Access::kSignedIn);
  void Get(std::string p, Handler h) { Add("GET", std::move(p), std::move(h)); }
  void Post(std::string p, Handler h) { Add("POST", std::move(p), std::move(h)); }
  void Put(std::string p, Handler h) { Add("PUT", std::move(p), std::move(h)); }
  void Delete(std::string p, Handler h) { Add("DELETE", std::move(p), std::move(h)); }

  struct Match {
    const Route* route;
    PathParams params;
  };
  // The best route for the method and path (path below the "/api" prefix).
  std::optional<Match> Find(std::string_view method, std::string_view path) const;
  // The methods of the routes that match the path, comma-separated in
  // registration order ("" when none does).
  std::string AllowedMethods(std::string_view path) const;
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

std::vector<std::string> SplitPath(std::string_view path);

}  // namespace tidemarsh::server
