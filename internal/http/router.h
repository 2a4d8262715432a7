#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/status.h"

namespace tidemarsh::http {

struct Ctx;
using Json = nlohmann::ordered_json;
// A handler that writes its answer itself.
using Handler = std::function<void(Ctx&)>;
// A handler that returns its answer: the data of the success envelope, or the
// error that `Render` (context.h) turns into the failure envelope.
using JsonHandler = std::function<Result<Json>(Ctx&)>;
using PathParams = std::unordered_map<std::string, std::string>;

// What a handler returns that has sent its answer itself (ListStream).
struct Sent {};

// Sends `answer`: reply(data) when it holds a value, else Render(error).
void Respond(Ctx& c, Result<Json> answer);
// For a handler that sent its answer: nothing on success; an error is
// rendered, or, once part of the answer has gone, the answer is cut off.
void Respond(Ctx& c, Result<Sent> answer);

// Routes by method and path pattern. A pattern segment ":name" matches one
// segment of any text; where a literal and a parameter segment could both
// match, the literal wins (so "/ponds/options" beats "/ponds/:id" whatever
// the order of registration).
class Router {
 public:
  enum class Access { kPublic, kSignedIn };
  // Segments a pattern may have (a longer path matches no route).
  static constexpr size_t kMaxSegments = 64;

  struct Route {
    std::string method;
    std::string pattern;
    std::vector<std::string> segments;
    Handler handler;
    Access access;
  };

  // `h` returns void (it answers itself), Result<Json> or Result<Sent>.
  template <typename F>
  void Add(std::string method, std::string pattern, F&& h, Access a = Access::kSignedIn) {
    AddRoute(std::move(method), std::move(pattern), ToHandler(std::forward<F>(h)), a);
  }
  template <typename F>
  void Get(std::string p, F&& h) {
    Add("GET", std::move(p), std::forward<F>(h));
  }
  template <typename F>
  void Post(std::string p, F&& h) {
    Add("POST", std::move(p), std::forward<F>(h));
  }
  template <typename F>
  void Put(std::string p, F&& h) {
    Add("PUT", std::move(p), std::forward<F>(h));
  }
  template <typename F>
  void Delete(std::string p, F&& h) {
    Add("DELETE", std::move(p), std::forward<F>(h));
  }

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
  template <typename F>
  static Handler ToHandler(F&& h) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, Ctx&>>) {
      return Handler(std::forward<F>(h));
    } else if constexpr (std::is_same_v<std::invoke_result_t<F&, Ctx&>, Result<Sent>>) {
      return
          [j = std::function<Result<Sent>(Ctx&)>(std::forward<F>(h))](Ctx& c) { Respond(c, j(c)); };
    } else {
      static_assert(std::is_same_v<std::invoke_result_t<F&, Ctx&>, Result<Json>>,
                    "a handler returns void, Result<Json> or Result<Sent>");
      return [j = JsonHandler(std::forward<F>(h))](Ctx& c) { Respond(c, j(c)); };
    }
  }
  static bool Matches(const Route& r, const std::array<std::string_view, kMaxSegments>& segs,
                      size_t n, uint64_t* rank);
  void AddRoute(std::string method, std::string pattern, Handler h, Access a);
  std::vector<Route> routes_;
  size_t max_segments_ = 0;  // of the longest pattern
};

std::vector<std::string> SplitPath(std::string_view path);

// Fills a route table. The frame knows no resource: the program passes the
// resources' registrar (api::RegisterAll) to the Server.
using RouteSetup = std::function<void(Router&)>;

}  // namespace tidemarsh::http
