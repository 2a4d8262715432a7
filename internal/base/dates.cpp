#include "internal/base/dates.h"

#include <cstdio>
#include <ctime>

namespace tidemarsh {

namespace {
bool Digits(std::string_view s, size_t pos, size_t n, int* out) {
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::tm LocalNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}
}  // namespace

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeap(year)) return 29;
  return kDays[(month - 1) % 12];
}

// Howard Hinnant's days_from_civil / civil_from_days.
long long CivilDate::Serial() const {
  long long y = year - (month <= 2);
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long mp = (month + 9) % 12;
  long long doy = (153 * mp + 2) / 5 + day - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate CivilDate::FromSerial(long long z) {
  z += 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  return CivilDate{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

std::string CivilDate::ToString() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

std::optional<CivilDate> ParseDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  CivilDate d;
  if (!Digits(s, 0, 4, &d.year) || !Digits(s, 5, 2, &d.month) || !Digits(s, 8, 2, &d.day))
    return std::nullopt;
  if (d.year < 1000 || d.month < 1 || d.month > 12 || d.day < 1 ||
      d.day > DaysInMonth(d.year, d.month))
    return std::nullopt;
  return d;
}

bool IsDateTime(std::string_view s) {
  if (s.size() != 19 || s[10] != ' ' || s[13] != ':' || s[16] != ':') return false;
  if (!ParseDate(s.substr(0, 10))) return false;
  int h, m, sec;
  if (!Digits(s, 11, 2, &h) || !Digits(s, 14, 2, &m) || !Digits(s, 17, 2, &sec)) return false;
  return h < 24 && m < 60 && sec < 60;
}

bool IsMonth(std::string_view s) {
  int y, m;
  return s.size() == 7 && s[4] == '-' && Digits(s, 0, 4, &y) && Digits(s, 5, 2, &m) && y >= 1000 &&
         m >= 1 && m <= 12;
}

std::optional<std::string> AddDays(std::string_view date, long long n) {
  auto d = ParseDate(date);
  if (!d) return std::nullopt;
  return CivilDate::FromSerial(d->Serial() + n).ToString();
}

std::optional<long long> DaysBetween(std::string_view from, std::string_view to) {
  auto a = ParseDate(from), b = ParseDate(to);
  if (!a || !b) return std::nullopt;
  return b->Serial() - a->Serial();
}

std::string Now() {
  std::tm tm = LocalNow();
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string Today() { return Now().substr(0, 10); }
std::string CurrentMonth() { return Now().substr(0, 7); }

}  // namespace tidemarsh
