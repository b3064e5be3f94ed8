// The dense layer's sigmoid and the exponential it rests on, in one file as
// the step runs them. Our double-precision exponential, e^x, correctly rounded to the nearest
// double (checked against MPFR for every input that is a widened
// single-precision number, as the sigmoid's are).
//
// x = (64 k + j) ln2/64 + r, with n = 64 k + j the nearest whole number to
// x 64/ln2 and |r| <= ln2/128 (a little more). Then
//   e^x = 2^k 2^(j/64) e^r,
// with 2^(j/64) from a table of pairs of doubles and e^r = 1 + p(r) from its
// Taylor series to r^9. r, the series' first terms and the products are kept
// as pairs of doubles (hi + lo), so that the value before the last rounding
// is within about 2^-86 of e^x relative; only results next to a rounding
// boundary as close as that could round the wrong way, and no input of the
// checked kind comes that close. The last rounding is made once, from the
// unevaluated sum, also for subnormal results; a tail far below the last
// place still decides a tie (e^(2^-53) = 1 + 2^-53 + 2^-107 rounds up).
//
// Every constant is printed by checks/exp_constants.cpp from exact values.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "engine/sigmoid.h"

namespace {

struct DoubleDouble {
  double hi, lo;
};

// Constants from checks/exp_constants.cpp.
constexpr double SIXTY_FOUR_OVER_LN2 = 0x1.71547652b82fep+6;  // 92.332482616893657
constexpr double LN2_BY_64_HI = 0x1.62e42fefap-7;             // 0.010830424696223417
constexpr double LN2_BY_64_MID = 0x1.cf79abc9e3b3ap-46;       // 2.5728046223276691e-14
constexpr double LN2_BY_64_LO = -0x1.ff0342542fc33p-100;      // -1.5746795524851787e-30
constexpr double INV_FACTORIAL_3_HI = 0x1.5555555555555p-3;   // 0.16666666666666666
constexpr double INV_FACTORIAL_3_LO = 0x1.5555555555555p-57;  // 9.2518585385429707e-18
constexpr double INV_FACTORIAL_4 = 0x1.5555555555555p-5;      // 0.041666666666666664
constexpr double INV_FACTORIAL_5 = 0x1.1111111111111p-7;      // 0.0083333333333333332
constexpr double INV_FACTORIAL_6 = 0x1.6c16c16c16c17p-10;     // 0.0013888888888888889
constexpr double INV_FACTORIAL_7 = 0x1.a01a01a01a01ap-13;     // 0.00019841269841269841
constexpr double INV_FACTORIAL_8 = 0x1.a01a01a01a01ap-16;     // 2.4801587301587302e-05
constexpr double INV_FACTORIAL_9 = 0x1.71de3a556c734p-19;     // 2.7557319223985893e-06
constexpr DoubleDouble TWO_TO_J_OVER_64[64] = {
    {0x1p+0, 0x0p+0},
    {0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b53p-59},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.1429aaea92dep+0, -0x1.32fbf9af1369ep-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80dp-59},
    {0x1.486a2b5c13cdp+0, 0x1.3c1a3b69062fp-56},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6623882552225p+0, -0x1.bb60987591c34p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.97d829fde4e5p+0, -0x1.d185b7c1b85d1p-54},
    {0x1.9c49182a3f09p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.da9e603db3285p+0, 0x1.c2300696db532p-54},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6bp-54},
    {0x1.f50765b6e454p+0, 0x1.9d3e12dd8a18bp-54},
    {0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55},
};

// a + b exactly, as the rounded sum and what rounding left over.
DoubleDouble twoSum(double a, double b) {
  const double s = a + b;
  const double bPart = s - a;
  const double aPart = s - bPart;
  return {s, (a - aPart) + (b - bPart)};
}

// The same when |a| >= |b| (or a is 0).
DoubleDouble quickTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a split into a high half of 26 bits and the rest, both exact.
DoubleDouble halves(double a) {
  const double t = 134217729.0 * a;  // 2^27 + 1
  const double hi = t - (t - a);
  return {hi, a - hi};
}

// a * b exactly, as the rounded product and its error, without a fused
// multiply-add: the halves' products are all exact.
DoubleDouble twoProduct(double a, double b) {
  const double p = a * b;
  const DoubleDouble x = halves(a);
  const DoubleDouble y = halves(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

// Sum of two pairs that do not nearly cancel.
DoubleDouble add(DoubleDouble a, DoubleDouble b) {
  DoubleDouble s = twoSum(a.hi, b.hi);
  s.lo = s.lo + (a.lo + b.lo);
  return quickTwoSum(s.hi, s.lo);
}

// Product of two pairs; the product of the two low parts is far below the
// accuracy kept.
DoubleDouble multiply(DoubleDouble a, DoubleDouble b) {
  DoubleDouble p = twoProduct(a.hi, b.hi);
  p.lo = p.lo + (a.hi * b.lo + a.lo * b.hi);
  return quickTwoSum(p.hi, p.lo);
}

// c[0] + h (c[1] + h (c[2] + ...)), innermost first.
template <size_t N>
double horner(double h, const double (&c)[N]) {
  double sum = c[N - 1];
  for (size_t i = N - 1; i-- > 0;) sum = c[i] + h * sum;
  return sum;
}

// 2^e for e from -1022 to 1023.
double powerOfTwo(int32_t e) {
  return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52);
}

// The nearest double to head + rest + tail, where head is the nearest double
// to head + rest (|rest| at most half a unit in its last place) and tail is
// far smaller: the tail decides only a tie.
double roundToNearest(DoubleDouble sum, double tail) {
  if (sum.lo == 0.0 || tail == 0.0 || (tail > 0.0) != (sum.lo > 0.0)) return sum.hi;
  // The neighbour on rest's side (head is positive and normal here).
  const uint64_t bits = std::bit_cast<uint64_t>(sum.hi);
  const double beyond = std::bit_cast<double>(sum.lo > 0.0 ? bits + 1 : bits - 1);
  return sum.lo == (beyond - sum.hi) * 0.5 ? beyond : sum.hi;
}

// The nearest multiple of 2^-1074 to 2^k (head + rest + tail), for values
// below 2^-1022: scaled by 2^1074 the value is below 2^52, and its nearest
// whole number is found as a double (ties to even).
double roundSubnormal(DoubleDouble sum, double tail, int32_t k) {
  const double scale = powerOfTwo(k + 1074);
  const double head = sum.hi * scale;
  const double shifter = 0x1p52;
  double whole = (head + shifter) - shifter;
  const double beyond = ((head - whole) + sum.lo * scale) + tail * scale;
  if (beyond > 0.5 || (beyond == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole = whole + 1.0;
  if (beyond < -0.5 || (beyond == -0.5 && std::fmod(whole, 2.0) != 0.0)) whole = whole - 1.0;
  return whole * 0x1p-52 * powerOfTwo(-1022);
}

}  // namespace

double exactExp(double x) {
  if (x != x) return x + x;  // NaN
  // e^710 is above the largest double and e^-746 below half the smallest.
  if (x > 710.0) return std::numeric_limits<double>::infinity();
  if (x < -746.0) return 0.0;

  // n, the nearest whole number to x 64/ln2: adding 1.5 * 2^52 leaves no
  // bits below the units.
  const double shifter = 0x1.8p52;
  const double nearest = (x * SIXTY_FOUR_OVER_LN2 + shifter) - shifter;
  const int32_t n = static_cast<int32_t>(nearest);

  // r = x - n ln2/64. n LN2_BY_64_HI is exact (|n| < 2^17), and so is its
  // difference from x, which it is within a factor of 2 of.
  const double a = x - nearest * LN2_BY_64_HI;
  const DoubleDouble reductionPart = twoProduct(nearest, LN2_BY_64_MID);
  DoubleDouble r = twoSum(a, -reductionPart.hi);
  r.lo = r.lo - (reductionPart.lo + nearest * LN2_BY_64_LO);
  r = twoSum(r.hi, r.lo);

  const DoubleDouble t = TWO_TO_J_OVER_64[n & 63];
  const int32_t k = n >> 6;  // floor(n / 64)

  // The quick way, enough for all but about one input in a thousand: the
  // terms of p = e^r - 1 from r^2 on in one double (below 2^-15, with an
  // error below 2^-67), 2^(j/64) (1 + p) within 2^-65 relative. When every
  // value within 2^-63 of it rounds to the same double, that is the answer.
  const double h = r.hi;
  if (k > -1022 && k <= 1023) {
    const double quickRest =
        (h * h) * horner(h, {0.5, INV_FACTORIAL_3_HI, INV_FACTORIAL_4, INV_FACTORIAL_5,
                             INV_FACTORIAL_6, INV_FACTORIAL_7});
    DoubleDouble q = twoSum(h, quickRest);
    q.lo = q.lo + r.lo;
    const DoubleDouble scaled = twoProduct(t.hi, q.hi);
    const DoubleDouble head = twoSum(t.hi, scaled.hi);
    const double rest = head.lo + (scaled.lo + (t.hi * q.lo + t.lo * (1.0 + q.hi)));
    const double bound = 0x1p-63 * head.hi;
    const double above = head.hi + (rest + bound);
    if (above == head.hi + (rest - bound)) return above * powerOfTwo(k);
  }

  // The careful way: p = e^r - 1 = r + r^2/2 + r^3/6 + (r^4/24 + ... + r^9/9!)
  // with the terms up to r^3 in pairs; those from r^4 on are below 2^-34 and
  // need only one double.
  DoubleDouble square = twoProduct(h, h);
  square.lo = square.lo + 2.0 * h * r.lo;
  DoubleDouble cube = twoProduct(square.hi, h);
  cube.lo = cube.lo + (square.lo * h + square.hi * r.lo);
  const DoubleDouble cubeTerm = multiply(cube, {INV_FACTORIAL_3_HI, INV_FACTORIAL_3_LO});
  const double rest =
      (square.hi * square.hi) * horner(h, {INV_FACTORIAL_4, INV_FACTORIAL_5, INV_FACTORIAL_6,
                                           INV_FACTORIAL_7, INV_FACTORIAL_8, INV_FACTORIAL_9});
  DoubleDouble p = add(r, {0.5 * square.hi, 0.5 * square.lo});
  p = add(p, cubeTerm);
  p = add(p, {rest, 0.0});

  // 2^(j/64) (1 + p) as an unevaluated sum head + rest + tail, exact but for
  // the tail's rounding, then rounded once: to a double for normal results,
  // to a multiple of 2^-1074 for subnormal ones.
  const DoubleDouble product = multiply(t, p);
  const DoubleDouble high = twoSum(t.hi, product.hi);
  const DoubleDouble low = twoSum(t.lo, product.lo);
  const DoubleDouble between = twoSum(high.lo, low.hi);
  const DoubleDouble sum = twoSum(high.hi, between.hi);
  const double tail = between.lo + low.lo;
  if (k < -1022 || (k == -1022 && sum.hi < 1.0)) return roundSubnormal(sum, tail, k);
  const double rounded = roundToNearest(sum, tail);
  if (k > 1023) return rounded * powerOfTwo(1023) * powerOfTwo(k - 1023);
  return rounded * powerOfTwo(k);
}

float sigmoid(float s) {
  const float e = static_cast<float>(exactExp(-static_cast<double>(s)));
  return 1.0f / (e + 1.0f);
}
