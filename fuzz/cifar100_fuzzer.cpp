// Fuzzes the CIFAR-100 converter: whatever the input, it either refuses it
// or yields records of a real group and class with the pixels untouched.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dataset/training_file.h"
#include "dataset/cifar100.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  std::string error;
  if (!convertCifar100Records(bytes.data(), bytes.size(), error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (size == 0 || size % RECORD_SIZE != 0) std::abort();
  for (size_t i = 0; i < size; i += RECORD_SIZE) {
    if (bytes[i] != data[i] || bytes[i] >= 20 || bytes[i + 1] >= 5) std::abort();
    if (CIFAR_FINE_TO_COARSE[data[i + 1]] != bytes[i]) std::abort();
    if (std::memcmp(bytes.data() + i + 2, data + i + 2, RECORD_SIZE - 2) != 0) std::abort();
  }
  return 0;
}
