#include "internal/domain/batch.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

#include "internal/base/decimal.h"

namespace tidemarsh::domain {

namespace {

bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The first number "digits[.digits]" at or after `pos`. On return `start` is
// where it begins and `pos` is just past it.
std::optional<double> NextNumber(std::string_view s, size_t& pos, size_t& start) {
  while (pos < s.size() && !std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
  start = pos;
  if (pos >= s.size()) return std::nullopt;
  size_t end = pos;
  while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
  if (end + 1 < s.size() && s[end] == '.' && std::isdigit(static_cast<unsigned char>(s[end + 1]))) {
    ++end;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
  }
  double v = std::strtod(std::string(s.substr(pos, end - pos)).c_str(), nullptr);
  pos = end;
  return v;
}

// Grams of the unit a count is given per ("尾/斤" 500), or 0 when the text is
// not a count per weight.
double CountUnitGrams(std::string_view text) {
  const std::string s = Lower(text);
  for (const char* kg : {"/公斤", "/千克", "/kg", "每公斤", "每千克"})
    if (Contains(s, kg)) return 1000;
  for (const char* jin : {"/斤", "每斤"})
    if (Contains(s, jin)) return 500;
  return 0;
}

// True when the text between two numbers joins them as a range ("10-15", "10~15").
bool IsRangeJoin(std::string_view between) {
  std::string_view t = between;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  for (const char* j : {"-", "~", "～", "—", "–", "至", "到"})
    if (t == j) return true;
  return false;
}

}  // namespace

double parseSizeGram(std::string_view size) {
  size_t pos = 0, start = 0;
  auto first = NextNumber(size, pos, start);
  if (!first) return 0;
  if (const double unit = CountUnitGrams(size); unit > 0) {
    double count = *first;
    const size_t after_first = pos;
    if (auto second = NextNumber(size, pos, start);
        second && IsRangeJoin(size.substr(after_first, start - after_first)))
      count = (*first + *second) / 2;
    return count > 0 ? Round2(unit / count) : 0;
  }
  if (Contains(size, "cm") && !Contains(size, "g") && !Contains(size, "克")) return 0;
  return *first;
}

double EstimateWeight(double qty, double survival, double avg_weight) {
  return Round2(qty * survival / 100 * avg_weight / 1000);
}

}  // namespace tidemarsh::domain
