#include "internal/base/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tidemarsh {

double RoundDecimal(double v, int decimals) {
  if (!std::isfinite(v)) return v;
  // Zero is always +0: a tiny negative difference of sums (0.3 - 0.1 - 0.2)
  // must not print as "-0.0" or "-0.00".
  if (v == 0) return 0.0;
  // Shortest round-trip text in scientific form: d.ddddde±XX.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string text(buf, res.ptr);
  bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  size_t e = text.find('e');
  int exponent = std::atoi(text.c_str() + e + 1);
  std::string digits;
  for (size_t i = 0; i < e; ++i)
    if (text[i] != '.') digits.push_back(text[i]);
  // value = 0.digits × 10^(exponent+1); keep `decimals` digits after the point.
  int keep = exponent + 1 + decimals;  // number of significant digits kept
  if (keep < 0) return 0.0;            // below half a unit of the last decimal kept
  if (static_cast<size_t>(keep) >= digits.size()) return v;  // already exact enough
  bool round_up = digits[keep] >= '5';
  std::string kept = digits.substr(0, keep);
  // Integer value of the kept digits, scaled by 10^-decimals.
  long double mant = 0;
  for (char c : kept) mant = mant * 10 + (c - '0');
  if (round_up) mant += 1;
  // Build text "mant e -decimals" and let strtod do the correctly rounded conversion.
  char out[80];
  if (mant == 0) return 0.0;
  std::snprintf(out, sizeof out, "%s%.0Lfe%d", negative ? "-" : "", mant, -decimals);
  return std::strtod(out, nullptr);
}

double Round2(double v) { return RoundDecimal(v, 2); }

double DropFloatNoise(double v) {
  if (!std::isfinite(v)) return v;
  if (v == 0) return 0.0;
  char buf[64];
  auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15).ptr;
  double out = v;
  std::from_chars(buf, end, out);
  return out;
}

}  // namespace tidemarsh
