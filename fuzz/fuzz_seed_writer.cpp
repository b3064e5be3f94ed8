// Writes the fuzzers' seed files into DIR/training_file, DIR/cifar100,
// DIR/tar_archive, DIR/networks_file and DIR/picture.
#include <stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dataset/picture_files.h"
#include "dataset/training_file.h"
#include "platform/file_system.h"
#include "recognizer/group_network.h"
#include "recognizer/networks_file.h"
#include "tests/support/picture_fixtures.h"

namespace {

// Two label bytes, then 32 x 32 x 3 = 3072 picture bytes.
constexpr size_t RECORD = 3074;

// The label bytes go in without a range check, so a caller can also write groups and classes that
// do not exist. An `extra` below RECORD leaves a partial record at the end.
std::vector<uint8_t> records(std::initializer_list<std::pair<uint8_t, uint8_t>> labels,
                             size_t extra = 0) {
  std::vector<uint8_t> bytes;
  for (auto [first, second] : labels) {
    const size_t start = bytes.size();
    bytes.resize(start + RECORD);
    bytes[start] = first;
    bytes[start + 1] = second;
    // The cast keeps the low eight bits, and `first` shifts the pattern from group to group: in
    // group 3, byte 2 is 2 * 13 + 3 = 29.
    for (size_t i = 2; i < RECORD; ++i) bytes[start + i] = static_cast<uint8_t>(i * 13 + first);
  }
  bytes.resize(bytes.size() + extra, 0x5A);
  return bytes;
}

bool put(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = openFile(utf8OfPath(path), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too, as buffered bytes may fail to reach the disk only here.
  return std::fclose(f) == 0 && ok;
}

// A small picture of `channels` bytes a pixel, every byte different from its
// neighbours.
std::vector<uint8_t> pixels(int width, int height, int channels) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * channels);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 37 + i / 7);
  return p;
}

std::vector<uint8_t> jpeg(int width, int height, int channels, int quality) {
  std::vector<uint8_t> file;
  const std::vector<uint8_t> p = pixels(width, height, channels);
  // stb hands the file over in pieces, so the callback appends each to the vector behind
  // `context`.
  stbi_write_jpg_to_func(
      [](void* context, void* data, int size) {
        auto* to = static_cast<std::vector<uint8_t>*>(context);
        to->insert(to->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &file, width, height, channels, p.data(), quality);
  return file;
}

// `magic` and `channels` have to agree: P6 has three bytes a pixel, P5 one. A 6 x 4 P6 file is an
// 11-byte head and 72 bytes of pixels.
std::vector<uint8_t> netpbm(const char* magic, int width, int height, int channels) {
  const std::string head =
      std::string(magic) + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<uint8_t> file(head.begin(), head.end());
  const std::vector<uint8_t> p = pixels(width, height, channels);
  file.insert(file.end(), p.begin(), p.end());
  return file;
}

// A 24-bit BMP, rows bottom-up and padded to four bytes.
std::vector<uint8_t> bmp(int width, int height) {
  // Rounds up to a multiple of four: width 5 needs 15 bytes and gets (15 + 3) / 4 * 4 = 16.
  const uint32_t row = static_cast<uint32_t>(width * 3 + 3) / 4 * 4;
  const uint32_t size = 54 + row * static_cast<uint32_t>(height);
  std::vector<uint8_t> f(size, 0);
  auto u32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  u32(2, size);
  // The pixels start after the 14-byte file header and the 40-byte info header.
  u32(10, 54);
  u32(14, 40);
  u32(18, static_cast<uint32_t>(width));
  // A positive height marks the rows as bottom-up, so the pattern's row 0, stored first, is the
  // lowest.
  u32(22, static_cast<uint32_t>(height));
  f[26] = 1;
  f[28] = 24;
  const std::vector<uint8_t> p = pixels(width, height, 3);
  // Copies width * 3 bytes a row; the padding keeps the zeros `f` began with.
  for (int y = 0; y < height; ++y)
    std::copy(p.begin() + y * width * 3, p.begin() + (y + 1) * width * 3, f.begin() + 54 + y * row);
  return f;
}

}  // namespace

// A tar entry: a ustar header (GNU's magic with `gnu`) and the data, padded
// to whole blocks.
void addTarEntry(std::vector<uint8_t>& tar, const std::string& name,
                 const std::vector<uint8_t>& data, char type = '0', bool gnu = false) {
  char header[512] = {};
  std::snprintf(header, 100, "%s", name.c_str());
  std::snprintf(header + 100, 8, "%07o", 0644);
  // Sizes are octal text: 3074 bytes become 00000006002.
  std::snprintf(header + 124, 12, "%011llo", static_cast<unsigned long long>(data.size()));
  std::snprintf(header + 136, 12, "%011o", 1234567890);
  header[156] = type;
  // Magic and version together: one NUL and the digits 00 after ustar, or for GNU two spaces and
  // the literal's own NUL.
  std::memcpy(header + 257, gnu ? "ustar  " : "ustar\00000", 8);
  // The checksum counts its own field as eight spaces, so this comes after the other fields are
  // set and before the sum.
  std::memset(header + 148, ' ', 8);
  unsigned sum = 0;
  for (const char c : header) sum += static_cast<uint8_t>(c);
  // Six digits and a NUL take seven bytes; the eighth stays a space.
  std::snprintf(header + 148, 8, "%06o", sum);
  tar.insert(tar.end(), header, header + 512);
  tar.insert(tar.end(), data.begin(), data.end());
  // The outer remainder keeps whole blocks from gaining another: 3074 bytes get 510 more, 0 or 512
  // bytes get none.
  tar.resize(tar.size() + (512 - data.size() % 512) % 512, 0);
}

// Two zero blocks of 512 bytes end a tar archive.
std::vector<uint8_t> tarEnd(std::vector<uint8_t> tar) {
  tar.resize(tar.size() + 1024, 0);
  return tar;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed_writer DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir / "training_file");
  std::filesystem::create_directories(dir / "cifar100");
  std::filesystem::create_directories(dir / "tar_archive");
  std::filesystem::create_directories(dir / "networks_file");
  std::filesystem::create_directories(dir / "picture");
  // The && chain stops at the first failed write. `mixed` holds a class (9) and a group (25) out
  // of range, in 3 * 3074 + 100 = 9322 bytes.
  bool ok = put(dir / "training_file" / "empty", {}) &&
            put(dir / "training_file" / "one", records({{3, 1}})) &&
            put(dir / "training_file" / "mixed", records({{0, 4}, {19, 9}, {25, 0}}, 100));
  // Official labels: apple (4, 0), lawn_mower (19, 41), a mismatch, a partial.
  ok = ok && put(dir / "cifar100" / "good", records({{4, 0}, {19, 41}, {13, 99}})) &&
       put(dir / "cifar100" / "mismatch", records({{4, 0}, {3, 0}})) &&
       put(dir / "cifar100" / "partial", records({{1, 1}}, 7));
  // The archive's layout, and the same with a GNU long name.
  std::vector<uint8_t> official, longName;
  addTarEntry(official, "cifar-100-binary/", {}, '5');
  addTarEntry(official, "cifar-100-binary/test.bin", records({{1, 1}}));
  addTarEntry(official, "cifar-100-binary/train.bin", records({{4, 0}, {13, 99}}));
  const std::string train = "cifar-100-binary/train.bin";
  // An 'L' entry's data is the full name of the entry right after it, so these two must stay
  // adjacent: the records that follow are train.bin, whatever their own header says.
  addTarEntry(longName, "././@LongLink", std::vector<uint8_t>(train.begin(), train.end()), 'L',
              true);
  addTarEntry(longName, "cifar-100-bin", records({{19, 41}}), '0', true);
  addTarEntry(longName, "cifar-100-binary/test.bin", records({{4, 0}}, 5), '0', true);
  ok = ok && put(dir / "tar_archive" / "official", tarEnd(official)) &&
       put(dir / "tar_archive" / "long-name", tarEnd(longName));
  // Networks files: none trained, and one group trained.
  SavedNetworks none;
  SavedNetworks one;
  RandomSource random;
  // Only group 4 gets a network and a progress line; `draws` is copied after `random` has been
  // used to make the network.
  one.bank.network(4) = makeGroupNetwork(RECORD_IMAGE_SIZE, random);
  one.draws = random.draws;
  one.progress[4] = "case 1000 err=2.500000\n";
  ok = ok && put(dir / "networks_file" / "none", encodeNetworks(none)) &&
       put(dir / "networks_file" / "one", encodeNetworks(one));
  // Pictures of every format nnet classify reads, colour and grey, with and
  // without alpha, square and not.
  const std::vector<uint8_t> rgb = pixels(12, 9, 3), rgba = pixels(9, 12, 4),
                             grey = pixels(7, 7, 1), greyAlpha = pixels(10, 5, 2);
  // encodePng gets a bare pointer, so the extents and channels must repeat those given to
  // pixels(): 12 * 9 * 3 = 324 bytes for the first.
  ok = ok && put(dir / "picture" / "rgb.png", encodePng(12, 9, 3, rgb.data())) &&
       put(dir / "picture" / "rgba.png", encodePng(9, 12, 4, rgba.data())) &&
       put(dir / "picture" / "grey.png", encodePng(7, 7, 1, grey.data())) &&
       put(dir / "picture" / "grey-alpha.png", encodePng(10, 5, 2, greyAlpha.data())) &&
       put(dir / "picture" / "colour.jpg", jpeg(20, 13, 3, 90)) &&
       put(dir / "picture" / "fine.jpg", jpeg(17, 17, 3, 100)) &&
       put(dir / "picture" / "grey.jpg", jpeg(9, 16, 1, 75)) &&
       put(dir / "picture" / "colour.ppm", netpbm("P6", 6, 4, 3)) &&
       put(dir / "picture" / "grey.pgm", netpbm("P5", 5, 3, 1)) &&
       put(dir / "picture" / "colour.bmp", bmp(5, 3)) &&
       put(dir / "picture" / "bits.bmp", bmpOf(11, 3, 1, 3, [](int x, int y) { return x ^ y; })) &&
       put(dir / "picture" / "index.bmp", bmpOf(6, 5, 8, 5, [](int x, int y) { return x * y; })) &&
       put(dir / "picture" / "four.gif", gifOf(13, 6, [](int x, int y) { return (x + y) % 4; })) &&
       put(dir / "picture" / "restarts.jpg", jpegOf(24, 16, false, true)) &&
       put(dir / "picture" / "progressive.jpg", jpegOf(40, 24, true, false)) &&
       put(dir / "picture" / "progressive-restarts.jpg", jpegOf(24, 16, true, true)) &&
       put(dir / "picture" / "extremes.jpg", jpegOfExtremes());
  if (!ok) std::fprintf(stderr, "fuzz_seed_writer: cannot write into %s\n", argv[1]);
  return ok ? 0 : 1;
}
