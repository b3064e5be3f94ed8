// Prints the constants of engine/exp.cpp, derived from exact values with MPFR:
//   exp_constants > constants.txt
// Each constant is the nearest double of the exact value (or, for the second
// and third parts of a split, of what the earlier parts leave over).
#include <mpfr.h>

#include <cstdio>

namespace {

constexpr mpfr_prec_t WORK = 400;  // bits: far beyond every rounding here

// The nearest double to `v`, and `v` minus it (in place).
double takeDouble(mpfr_t v) {
  const double d = mpfr_get_d(v, MPFR_RNDN);
  mpfr_sub_d(v, v, d, MPFR_RNDN);
  return d;
}

// The value rounded to `bits` significant bits (so that products by whole
// numbers of up to 53 - bits bits are exact), and `v` minus it.
double takeBits(mpfr_t v, mpfr_prec_t bits) {
  mpfr_t r;
  mpfr_init2(r, bits);
  mpfr_set(r, v, MPFR_RNDN);
  const double d = mpfr_get_d(r, MPFR_RNDN);
  mpfr_sub_d(v, v, d, MPFR_RNDN);
  mpfr_clear(r);
  return d;
}

void print(const char* name, double d) {
  std::printf("constexpr double %s = %a;  // %.17g\n", name, d, d);
}

}  // namespace

int main() {
  mpfr_t v, ln2;
  mpfr_inits2(WORK, v, ln2, static_cast<mpfr_ptr>(nullptr));
  mpfr_const_log2(ln2, MPFR_RNDN);

  // 64 / ln 2, to find the nearest multiple of ln 2 / 64.
  mpfr_ui_div(v, 64, ln2, MPFR_RNDN);
  print("SIXTY_FOUR_OVER_LN2", mpfr_get_d(v, MPFR_RNDN));

  // ln 2 / 64 in three parts; the first has 36 significant bits, so that
  // its product with any multiple count below 2^17 is exact.
  mpfr_div_ui(v, ln2, 64, MPFR_RNDN);
  print("LN2_BY_64_HI", takeBits(v, 36));
  print("LN2_BY_64_MID", takeDouble(v));
  print("LN2_BY_64_LO", takeDouble(v));

  // 1 / n! for the polynomial: 1/6 in two parts, the others one each.
  mpfr_set_ui(v, 1, MPFR_RNDN);
  mpfr_div_ui(v, v, 6, MPFR_RNDN);
  print("INV_FACTORIAL_3_HI", takeDouble(v));
  print("INV_FACTORIAL_3_LO", takeDouble(v));
  unsigned long factorial = 6;
  for (unsigned long n = 4; n <= 9; ++n) {
    factorial *= n;
    mpfr_set_ui(v, 1, MPFR_RNDN);
    mpfr_div_ui(v, v, factorial, MPFR_RNDN);
    char name[32];
    std::snprintf(name, sizeof name, "INV_FACTORIAL_%lu", n);
    print(name, mpfr_get_d(v, MPFR_RNDN));
  }

  // 2^(j/64) for j = 0 to 63, each as a pair of doubles.
  std::printf("constexpr DoubleDouble TWO_TO_J_OVER_64[64] = {\n");
  for (unsigned long j = 0; j < 64; ++j) {
    mpfr_set_ui(v, j, MPFR_RNDN);
    mpfr_div_ui(v, v, 64, MPFR_RNDN);
    mpfr_exp2(v, v, MPFR_RNDN);
    const double hi = takeDouble(v);
    const double lo = takeDouble(v);
    std::printf("    {%a, %a},\n", hi, lo);
  }
  std::printf("};\n");
  mpfr_clears(v, ln2, static_cast<mpfr_ptr>(nullptr));
  return 0;
}
