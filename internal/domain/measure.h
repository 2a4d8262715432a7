#pragma once

#include <cmath>

namespace tidemarsh::domain {

// Quantities, prices and measures above this are refused as absurd: far past
// any farm's figures, and small enough that products and sums stay exact to
// the cent.
inline constexpr double kMaxMeasure = 1e9;
inline constexpr const char* kOutOfRange = "数值超出允许范围";
inline bool OutOfRange(double v) { return !std::isfinite(v) || std::fabs(v) > kMaxMeasure; }

}  // namespace tidemarsh::domain
