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

// `v` at 15 significant digits, the most a double holds for every decimal
// text: the binary remainder of decimal arithmetic goes (0.1 + 0.2 gives
// 0.3, 2.4000000000000004 gives 2.4) and every digit a person entered or a
// rule rounded to stays. -0 becomes +0; non-finite values pass unchanged.
double DropFloatNoise(double v);

}  // namespace tidemarsh
