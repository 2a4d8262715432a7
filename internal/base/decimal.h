#pragma once

namespace tidemarsh {

// Rounds money and weights to two decimals the way a person reading the
// number's decimal text would: the shortest decimal text that reads back as
// the same double is rounded half away from zero. So 18.525 (stored in binary
// as 18.52499999...) becomes 18.53, and -2.675 becomes -2.68. A value that
// rounds to nothing is +0, never -0.
double Round2(double v);

// The same rule with any number of decimals (0 to 9).
double RoundDecimal(double v, int decimals);

}  // namespace tidemarsh
