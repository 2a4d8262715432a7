#include "internal/base/json_text.h"

namespace tidemarsh {

namespace {
// Thrown from the parser callback to stop at the first container too deep;
// the parser's own state unwinds with it.
struct TooDeep {};
}  // namespace

nlohmann::ordered_json ParseJsonText(std::string_view text) {
  using J = nlohmann::ordered_json;
  // The callback's depth is the number of containers around the event; a
  // container starting at depth kMaxJsonDepth would be one level too many.
  J::parser_callback_t bound = [](int depth, J::parse_event_t event, J&) {
    if ((event == J::parse_event_t::object_start || event == J::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth)
      throw TooDeep{};
    return true;
  };
  try {
    return J::parse(text.begin(), text.end(), bound, false);
  } catch (const TooDeep&) {
    return J(J::value_t::discarded);
  }
}

}  // namespace tidemarsh
