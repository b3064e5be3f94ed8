// Fuzzes the networks-file reader: the input as it comes, and once more with
// its checksum made to fit, so that the parsing behind the checksum is
// searched too. Whatever it accepts must write back to the same bytes.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dataset/training_file.h"
#include "recognizer/networks_file.h"

namespace {

void checkAt(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "networks_file_fuzzer.cpp:%d: check failed\n", line);
  std::abort();
}
#define check(condition) checkAt((condition), __LINE__)

void decodeAndCheck(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that any read past it shows.
  std::vector<uint8_t> exact(data, data + size);
  SavedNetworks saved;
  std::string error;
  if (decodeNetworks(exact.data(), exact.size(), saved, error)) {
    check(error.empty());
    check(encodeNetworks(saved) == exact);
  } else {
    check(!error.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  decodeAndCheck(data, size);
  if (size >= 8) {
    std::vector<uint8_t> fitted(data, data + size);
    const uint64_t sum = fnv1a64(fitted.data(), size - 8);
    for (int i = 0; i < 8; ++i)
      fitted[size - 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(sum >> (8 * i));
    decodeAndCheck(fitted.data(), fitted.size());
  }
  return 0;
}
