// e^x in double precision from IEEE operations alone: range reduction by
// k * ln 2 and a rational approximation on [-ln2/2, ln2/2], the classic
// algorithm with an error below one unit in the last place. Every platform
// that rounds each double operation on its own gets the same bits, which
// the C libraries' exp does not promise.
#include <bit>
#include <cstdint>

#include "engine/dense.h"

namespace {

uint32_t highWord(double x) {
  return static_cast<uint32_t>(std::bit_cast<uint64_t>(x) >> 32);
}

double addToExponent(double y, int32_t k) {
  uint64_t bits = std::bit_cast<uint64_t>(y);
  bits += static_cast<uint64_t>(static_cast<int64_t>(k)) << 52;
  return std::bit_cast<double>(bits);
}

constexpr double kHuge = 1.0e+300;
constexpr double kTiny = 9.33263618503218878990e-302;  // 2^-1000
constexpr double kOverflow = 7.09782712893383973096e+02;
constexpr double kUnderflow = -7.45133219101941108420e+02;
constexpr double kLn2Hi[2] = {6.93147180369123816490e-01, -6.93147180369123816490e-01};
constexpr double kLn2Lo[2] = {1.90821492927058770002e-10, -1.90821492927058770002e-10};
constexpr double kHalf[2] = {0.5, -0.5};
constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double P1 = 1.66666666666666019037e-01;
constexpr double P2 = -2.77777777770155933842e-03;
constexpr double P3 = 6.61375632143793436117e-05;
constexpr double P4 = -1.65339022054652515390e-06;
constexpr double P5 = 4.13813679705723846039e-08;

}  // namespace

double exactExp(double x) {
  uint32_t hx = highWord(x);
  const int sign = static_cast<int>(hx >> 31);
  hx &= 0x7fffffffu;

  if (hx >= 0x40862E42u) {  // |x| >= 709.78
    if (hx >= 0x7ff00000u) {
      const uint32_t low = static_cast<uint32_t>(std::bit_cast<uint64_t>(x));
      if (((hx & 0xfffffu) | low) != 0) return x + x;  // NaN
      return sign == 0 ? x : 0.0;                      // e^+inf = inf, e^-inf = 0
    }
    if (x > kOverflow) return kHuge * kHuge;
    if (x < kUnderflow) return kTiny * kTiny;
  }

  double hi = 0.0;
  double lo = 0.0;
  int32_t k = 0;
  if (hx > 0x3fd62e42u) {    // |x| > ln2 / 2
    if (hx < 0x3FF0A2B2u) {  // |x| < 1.5 ln2
      hi = x - kLn2Hi[sign];
      lo = kLn2Lo[sign];
      k = 1 - sign - sign;
    } else {
      k = static_cast<int32_t>(kInvLn2 * x + kHalf[sign]);
      const double t = k;
      hi = x - t * kLn2Hi[0];
      lo = t * kLn2Lo[0];
    }
    x = hi - lo;
  } else if (hx < 0x3e300000u) {  // |x| < 2^-28
    return 1.0 + x;
  }

  const double t = x * x;
  const double c = x - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
  if (k == 0) return 1.0 - ((x * c) / (c - 2.0) - x);
  const double y = 1.0 - ((lo - (x * c) / (2.0 - c)) - hi);
  if (k >= -1021) return addToExponent(y, k);
  return addToExponent(y, k + 1000) * kTiny;
}
