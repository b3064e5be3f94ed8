// Checks the engine's exponential against MPFR for every single-precision
// number s, as the sigmoid uses it: exactExp(-(double)s) narrowed to single
// precision must equal the correctly rounded e^-s narrowed the same way.
// It also counts the inputs whose double result is not the correctly
// rounded one, normal and subnormal results apart.
//   exp_check [--threads N] [--first S --count C]   (S, C: 32-bit patterns)
//   exp_check --samples N                            (N spread inputs, for a unit test)
// Exit status 0 when no single-precision result differs.
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/sigmoid.h"

namespace {

// e^x correctly rounded to a double, subnormal results included.
class Reference {
 public:
  Reference() {
    mpfr_set_emin(-1073);  // the smallest subnormal double is 0.5 * 2^-1073
    mpfr_set_emax(1024);
    mpfr_init2(x_, 53);
    mpfr_init2(y_, 53);
  }
  ~Reference() {
    mpfr_clear(x_);
    mpfr_clear(y_);
  }
  double exp(double x) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    int ternary = mpfr_exp(y_, x_, MPFR_RNDN);
    ternary = mpfr_subnormalize(y_, ternary, MPFR_RNDN);
    return mpfr_get_d(y_, MPFR_RNDN);
  }

 private:
  mpfr_t x_, y_;
};

struct Tally {
  uint64_t inputs = 0;
  uint64_t singleMismatches = 0;
  uint64_t doubleMismatchesNormal = 0;
  uint64_t doubleMismatchesSubnormal = 0;
};

bool sameBits(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (a != a && b != b);
}

std::mutex reportMutex;

void checkRange(uint64_t first, uint64_t count, Tally& tally) {
  Reference reference;
  for (uint64_t i = first; i < first + count; ++i) {
    const float s = std::bit_cast<float>(static_cast<uint32_t>(i));
    const double x = -static_cast<double>(s);
    const double ours = exactExp(x);
    const double want = reference.exp(x);
    ++tally.inputs;
    if (!sameBits(static_cast<float>(ours), static_cast<float>(want))) {
      ++tally.singleMismatches;
      std::lock_guard<std::mutex> lock(reportMutex);
      std::printf("single-precision mismatch: s = %a: ours %a, correct %a\n",
                  static_cast<double>(s), ours, want);
    }
    if (std::bit_cast<uint64_t>(ours) != std::bit_cast<uint64_t>(want) &&
        !(ours != ours && want != want)) {
      if (std::fabs(want) < 0x1p-1022)
        ++tally.doubleMismatchesSubnormal;
      else
        ++tally.doubleMismatchesNormal;
      if (tally.doubleMismatchesNormal + tally.doubleMismatchesSubnormal <= 3) {
        std::lock_guard<std::mutex> lock(reportMutex);
        std::printf("double differs: x = %a: ours %a, correct %a\n", x, ours, want);
      }
    }
  }
}

int printSamples(int count) {
  // Spread over the inputs that give finite, nonzero single results, plus
  // the edges.
  Reference reference;
  std::vector<double> inputs = {0.0,      -0.0, 1.0,    -1.0,  0x1p-30,
                                -0x1p-30, 88.0, -103.0, 709.5, -708.5};
  for (int i = 0; i < count; ++i) {
    const double u = static_cast<double>(i) / count;
    inputs.push_back(static_cast<double>(static_cast<float>(-104.0 + 193.0 * u)));
  }
  for (double x : inputs) std::printf("      {%a, %a},\n", x, reference.exp(x));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t first = 0, count = uint64_t{1} << 32;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--samples" && value) return printSamples(std::atoi(value));
    if (arg == "--threads" && value) {
      threads = static_cast<unsigned>(std::max(1, std::atoi(value)));
    } else if (arg == "--first" && value) {
      first = std::strtoull(value, nullptr, 0);
    } else if (arg == "--count" && value) {
      count = std::strtoull(value, nullptr, 0);
    } else {
      std::fprintf(stderr, "usage: exp_check [--threads N] [--first S --count C] | --samples N\n");
      return 2;
    }
    ++i;
  }
  count = std::min(count, (uint64_t{1} << 32) - std::min(first, uint64_t{1} << 32));

  // Chunks of 2^20 inputs, taken in turn by the threads.
  const uint64_t chunk = uint64_t{1} << 20;
  std::atomic<uint64_t> next{0};
  std::vector<Tally> tallies(threads);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (uint64_t c = next++; c * chunk < count; c = next++)
        checkRange(first + c * chunk, std::min(chunk, count - c * chunk), tallies[t]);
    });
  for (std::thread& thread : pool) thread.join();
  Tally total;
  for (const Tally& t : tallies) {
    total.inputs += t.inputs;
    total.singleMismatches += t.singleMismatches;
    total.doubleMismatchesNormal += t.doubleMismatchesNormal;
    total.doubleMismatchesSubnormal += t.doubleMismatchesSubnormal;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%" PRIu64 " inputs in %.0f s on %u threads: %" PRIu64
              " single-precision results differ; double results differ for %" PRIu64
              " normal and %" PRIu64 " subnormal ones\n",
              total.inputs, took.count(), threads, total.singleMismatches,
              total.doubleMismatchesNormal, total.doubleMismatchesSubnormal);
  return total.singleMismatches == 0 ? 0 : 1;
}
