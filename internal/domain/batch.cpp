#include "internal/domain/batch.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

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

struct Number {
  double value;
  size_t begin, end;  // byte range in the text
};

// Every number "digits[.digits]" of the text, in order.
std::vector<Number> Numbers(std::string_view s) {
  std::vector<Number> out;
  auto digit = [&](size_t i) {
    return i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]));
  };
  size_t i = 0;
  while (i < s.size()) {
    if (!digit(i)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (digit(end)) ++end;
    if (end < s.size() && s[end] == '.' && digit(end + 1)) {
      ++end;
      while (digit(end)) ++end;
    }
    out.push_back({std::strtod(std::string(s.substr(i, end - i)).c_str(), nullptr), i, end});
    i = end;
  }
  return out;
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

// A count per weight unit: the unit's grams and where its marker stands.
// "尾/斤" and "/公斤" follow the count, "每斤" precedes it.
struct CountUnit {
  double grams = 0;
  size_t at = 0;
  bool before_count = false;
};

std::optional<CountUnit> FindCountUnit(std::string_view text) {
  const std::string s = Lower(text);
  struct Marker {
    const char* text;
    double grams;
  };
  static const Marker kMarkers[] = {{"/公斤", 1000},  {"/千克", 1000},  {"/kg", 1000},
                                    {"每公斤", 1000}, {"每千克", 1000}, {"/斤", 500},
                                    {"每斤", 500}};
  for (const Marker& m : kMarkers) {
    if (size_t at = s.find(m.text); at != std::string::npos)
      return CountUnit{m.grams, at, std::string_view(m.text).rfind("每", 0) == 0};
  }
  return std::nullopt;
}

// The count a unit marker refers to: the number (or the midpoint of the
// range) just before a trailing marker or just after a leading one.
double CountNear(std::string_view s, const std::vector<Number>& nums, const CountUnit& u) {
  auto range_mid = [&](size_t a, size_t b) {
    if (IsRangeJoin(s.substr(nums[a].end, nums[b].begin - nums[a].end)))
      return (nums[a].value + nums[b].value) / 2;
    return -1.0;
  };
  if (u.before_count) {
    for (size_t i = 0; i < nums.size(); ++i) {
      if (nums[i].begin < u.at) continue;
      if (i + 1 < nums.size()) {
        if (double mid = range_mid(i, i + 1); mid >= 0) return mid;
      }
      return nums[i].value;
    }
    return 0;
  }
  for (size_t i = nums.size(); i-- > 0;) {
    if (nums[i].end > u.at) continue;
    if (i > 0) {
      if (double mid = range_mid(i - 1, i); mid >= 0) return mid;
    }
    return nums[i].value;
  }
  return 0;
}

}  // namespace

double parseSizeGram(std::string_view size) {
  const std::vector<Number> nums = Numbers(size);
  if (nums.empty()) return 0;
  if (auto unit = FindCountUnit(size)) {
    const double count = CountNear(size, nums, *unit);
    return count > 0 ? Round2(unit->grams / count) : 0;
  }
  if (Contains(size, "cm") && !Contains(size, "g") && !Contains(size, "克")) return 0;
  return nums[0].value;
}

double EstimateWeight(double qty, double survival, double avg_weight) {
  return Round2(qty * survival / 100 * avg_weight / 1000);
}

}  // namespace tidemarsh::domain
