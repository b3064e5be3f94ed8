// Writes the fuzzers' seed files into DIR/training_file, DIR/cifar100 and
// DIR/networks_file.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "recognizer/group_network.h"
#include "recognizer/networks_file.h"

namespace {

constexpr size_t RECORD = 3074;

std::vector<uint8_t> records(std::initializer_list<std::pair<uint8_t, uint8_t>> labels,
                             size_t extra = 0) {
  std::vector<uint8_t> bytes;
  for (auto [first, second] : labels) {
    const size_t start = bytes.size();
    bytes.resize(start + RECORD);
    bytes[start] = first;
    bytes[start + 1] = second;
    for (size_t i = 2; i < RECORD; ++i) bytes[start + i] = static_cast<uint8_t>(i * 13 + first);
  }
  bytes.resize(bytes.size() + extra, 0x5A);
  return bytes;
}

bool put(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed_writer DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir / "training_file");
  std::filesystem::create_directories(dir / "cifar100");
  std::filesystem::create_directories(dir / "networks_file");
  bool ok = put(dir / "training_file" / "empty", {}) &&
            put(dir / "training_file" / "one", records({{3, 1}})) &&
            put(dir / "training_file" / "mixed", records({{0, 4}, {19, 9}, {25, 0}}, 100));
  // Official labels: apple (4, 0), lawn_mower (19, 41), a mismatch, a partial.
  ok = ok && put(dir / "cifar100" / "good", records({{4, 0}, {19, 41}, {13, 99}})) &&
       put(dir / "cifar100" / "mismatch", records({{4, 0}, {3, 0}})) &&
       put(dir / "cifar100" / "partial", records({{1, 1}}, 7));
  // Networks files: none trained, and one group trained.
  SavedNetworks none;
  SavedNetworks one;
  RandomSource random;
  appendGroupLayers(one.bank.network(4), RECORD_IMAGE_SIZE, random);
  one.draws = random.draws;
  one.progress[4] = "case 1000 err=2.500000\n";
  ok = ok && put(dir / "networks_file" / "none", encodeNetworks(none)) &&
       put(dir / "networks_file" / "one", encodeNetworks(one));
  if (!ok) std::fprintf(stderr, "fuzz_seed_writer: cannot write into %s\n", argv[1]);
  return ok ? 0 : 1;
}
