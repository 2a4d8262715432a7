#pragma once

#include <string_view>

namespace tidemarsh::domain {

// The stocking size of a batch in grams per fish, read from free text.
//
// - A count per weight unit is turned into grams per fish: "20尾/公斤" is
//   1000 / 20 = 50 g, "10-15尾/斤" is 500 / 12.5 = 40 g (a range counts as its
//   midpoint; 斤 is 500 g, 公斤, 千克 and kg are 1000 g).
// - Otherwise the first number is the size in grams ("50 g / 8 cm" 50, "50"
//   50), except that a length alone ("8 cm", with no "g" or "克") is 0.
// - No number at all gives 0.
double parseSizeGram(std::string_view size);

// The standing weight in kilograms of `qty` fish at `survival` percent and
// `avg_weight` grams each, rounded to two decimals.
double EstimateWeight(double qty, double survival, double avg_weight);

}  // namespace tidemarsh::domain
