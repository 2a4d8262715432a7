#include "internal/domain/water.h"

#include <vector>

namespace tidemarsh::domain {

std::string evaluateWater(const WaterLimits& limits, const WaterValues& v) {
  std::vector<const char*> findings;
  if (v.ph > 0 && v.ph < limits.ph_min) findings.push_back("pH偏低");
  if (v.ph > limits.ph_max) findings.push_back("pH偏高");
  if (v.do_ > 0 && v.do_ < limits.do_min) findings.push_back("溶氧偏低");
  if (v.nh3 > limits.nh3_max) findings.push_back("氨氮偏高");
  if (v.no2 > kNitriteLimit) findings.push_back("亚硝酸盐偏高");
  if (findings.empty()) return kWaterNormal;
  std::string out;
  for (size_t i = 0; i < findings.size(); ++i) {
    if (i) out += "；";
    out += findings[i];
  }
  return out;
}

std::string waterValuesError(const WaterValues& v) {
  if (v.ph < 0 || v.ph > 14) return "pH 值应在 0—14 之间";
  if (v.do_ < 0 || v.nh3 < 0 || v.no2 < 0 || v.transparency < 0) return "检测指标不能为负数";
  // Upper bounds are those of the entry form; anything above is a typing
  // slip or a forged request, never a measurement.
  if (v.temp < -10 || v.temp > 60) return "水温应在 -10—60℃ 之间";
  if (v.do_ > 30 || v.nh3 > 20 || v.no2 > 20 || v.transparency > 200)
    return "检测指标超出可录入范围";
  return "";
}

}  // namespace tidemarsh::domain
