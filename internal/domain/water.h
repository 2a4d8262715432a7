#pragma once

#include <string>

namespace tidemarsh::domain {

// A pond's own water limits; the values below are those of a pond that
// cannot be found.
struct WaterLimits {
  double ph_min = 6.5;
  double ph_max = 8.8;
  double do_min = 4.0;
  double nh3_max = 0.5;
};

struct WaterValues {
  double temp = 0;
  double ph = 0;
  double do_ = 0;
  double nh3 = 0;
  double no2 = 0;
  double transparency = 0;
};

// Nitrite above this is a finding whatever the pond.
inline constexpr double kNitriteLimit = 0.15;
inline constexpr const char* kWaterNormal = "正常";

// The conclusion stored with a measurement: "正常", or the findings joined by
// "；" in a fixed order (pH low, pH high, oxygen low, ammonia high, nitrite
// high). Comparisons are strict, so a value equal to a limit is normal; a pH
// or oxygen value of 0 means "not measured" and raises no low finding.
// Temperature and transparency are not judged.
std::string evaluateWater(const WaterLimits& limits, const WaterValues& v);

// The first rule a measurement breaks, as the message to show; "" when the
// values may be stored. pH lies within 0 to 14, the other amounts are not
// negative, and no value exceeds what the measurement form can enter.
std::string waterValuesError(const WaterValues& v);

}  // namespace tidemarsh::domain
