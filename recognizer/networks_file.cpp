/*
 * Saves the trained networks of all groups to a byte format and restores them, and takes the
 * digest of a file. encodeNetworks writes a fixed head, then each group's progress text and
 * layers, then a checksum over everything before it. decodeNetworks checks the magic, the version
 * and the checksum in that order, then builds each stored network afresh and lets the file supply
 * just its weights. The read functions must mirror the write functions field by field, since the
 * format has no tags to resynchronise on. The stored length and digest of the training file are
 * carried along, not compared with any file here.
 */
#include "recognizer/networks_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dataset/training_file.h"
#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/pooling.h"
#include "engine/random.h"
#include "engine/volume.h"
#include "platform/file_system.h"
#include "recognizer/group_network.h"

namespace {

constexpr char MAGIC[8] = {'N', 'N', 'E', 'T', 'W', 'R', 'K', '1'};
// 64 MiB, the most readNetworksFile accepts before it gives up on a file.
constexpr size_t MAX_NETWORKS_FILE = 64u << 20;
constexpr uint32_t GROUP_LAYERS = 4;

// ---- writing ----------------------------------------------------------------

struct Writer {
  std::vector<uint8_t> bytes;
  void u32(uint32_t v) {
    // The low byte goes first whatever the machine's own order, so files can move between
    // machines: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void f32(float f) {
    uint32_t v;
    // Copies the bit pattern, so a weight comes back exactly as it was, with no rounding through
    // text.
    std::memcpy(&v, &f, sizeof v);
    u32(v);
  }
  void text(const std::string& s) {
    // The length goes ahead of the characters and no terminator follows, so the text may hold any
    // byte.
    u32(static_cast<uint32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  void size(VolumeSize s) {
    u32(static_cast<uint32_t>(s.x));
    u32(static_cast<uint32_t>(s.y));
    u32(static_cast<uint32_t>(s.z));
  }
};

// Every layer begins with its kind and its extents.
void writeHeader(Writer& w, const Layer& layer) {
  w.u32(static_cast<uint32_t>(layer.kind));
  // The input's extents are taken from the gradient volume, which has the input's size. A header
  // is 28 bytes: the kind and two sizes of three values, 4 bytes each.
  w.size(layer.inputGradient.size());
  w.size(layer.output.size());
}

// The four layers in forward order; the rectifier has nothing past its
// header.
void writeGroupNetwork(Writer& w, const GroupNetwork& network) {
  const ConvolutionLayer& conv = network.convolution;
  writeHeader(w, conv);
  w.u32(conv.stride);
  w.u32(conv.kernelSize);
  w.u32(static_cast<uint32_t>(conv.filters.size()));
  // No weight count is stored: the reader takes as many values as the filters it has built hold.
  // The same goes for the dense weights below.
  for (const Volume& filter : conv.filters)
    for (float f : filter.data) w.f32(f);
  writeHeader(w, network.rectifier);
  const MaxPoolLayer& pool = network.pooling;
  writeHeader(w, pool);
  w.u32(pool.stride);
  w.u32(pool.windowSize);
  writeHeader(w, network.dense);
  for (float f : network.dense.weights.data) w.f32(f);
}

// ---- reading ------------------------------------------------------------------

// Reads little-endian values from a bounded buffer; once a read would pass
// the end, every later read fails too.
struct Reader {
  const uint8_t* at;
  const uint8_t* end;
  bool ok = true;
  bool take(size_t n) {
    // Comparing with the bytes left, rather than adding n to the pointer, cannot run past the
    // buffer even for a huge n. A failed take moves nothing and leaves ok false for good.
    if (!ok || static_cast<size_t>(end - at) < n) return ok = false;
    return true;
  }
  uint32_t u32() {
    // A failed read gives 0, which may be a legal value, so callers must look at ok before they
    // rely on what they got.
    if (!take(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
    at += 4;
    return v;
  }
  uint64_t u64() {
    // The low half is read in a statement of its own because C++ does not fix the order in which
    // the two sides of | are evaluated.
    const uint64_t low = u32();
    return low | static_cast<uint64_t>(u32()) << 32;
  }
  float f32() {
    const uint32_t v = u32();
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
  }
  std::string text() {
    const uint32_t n = u32();
    // Checked before the string is made, so a damaged length cannot ask for more memory than the
    // buffer has bytes.
    if (!take(n)) return {};
    std::string s(reinterpret_cast<const char*>(at), n);
    at += n;
    return s;
  }
  VolumeSize size() {
    VolumeSize s;
    s.x = static_cast<int32_t>(u32());
    s.y = static_cast<int32_t>(u32());
    s.z = static_cast<int32_t>(u32());
    return s;
  }
};

// Reads a layer's header: its kind and extents must be those of `layer`,
// which the group builder made.
bool readHeader(Reader& r, const Layer& layer) {
  const uint32_t kind = r.u32();
  const VolumeSize in = r.size();
  const VolumeSize out = r.size();
  return r.ok && kind == static_cast<uint32_t>(layer.kind) && in == layer.inputGradient.size() &&
         out == layer.output.size();
}

bool readConvolution(Reader& r, ConvolutionLayer& conv) {
  // The || operators run left to right and stop at the first mismatch, which keeps the reads in
  // the order writeGroupNetwork wrote them.
  if (!readHeader(r, conv) || r.u32() != conv.stride || r.u32() != conv.kernelSize ||
      r.u32() != static_cast<uint32_t>(conv.filters.size()))
    return false;
  for (Volume& filter : conv.filters)
    for (float& f : filter.data) f = r.f32();
  return r.ok;
}

bool readPooling(Reader& r, const MaxPoolLayer& pool) {
  // ok is tested last because a read past the end gives 0, which the comparisons alone might
  // accept.
  return readHeader(r, pool) && r.u32() == pool.stride && r.u32() == pool.windowSize && r.ok;
}

bool readDense(Reader& r, DenseLayer& dense) {
  if (!readHeader(r, dense)) return false;
  for (float& f : dense.weights.data) f = r.f32();
  return r.ok;
}

// The stored weights into a network the group builder made, layer by layer
// in forward order; the position of the first layer that does not fit, or -1.
int32_t readGroupNetwork(Reader& r, GroupNetwork& network) {
  if (!readConvolution(r, network.convolution)) return 0;
  if (!readHeader(r, network.rectifier)) return 1;
  if (!readPooling(r, network.pooling)) return 2;
  if (!readDense(r, network.dense)) return 3;
  return -1;
}

// Serves just to word the refusal better when someone passes a training file. The size test comes
// first, so the two leading bytes exist when they are looked at.
bool looksLikeTrainingFile(const uint8_t* bytes, size_t size) {
  return size >= RECORD_SIZE && size % RECORD_SIZE == 0 && bytes[0] < GROUP_COUNT &&
         bytes[1] < CLASSES_PER_GROUP;
}

}  // namespace

bool digestFile(const std::string& path, uint64_t& digest, uint64_t& length, std::string& error) {
  std::FILE* file = openInputFile(path, error);
  if (file == nullptr) return false;
  std::vector<uint8_t> piece(1 << 20);
  digest = FNV_OFFSET_BASIS;
  length = 0;
  size_t got;
  while ((got = std::fread(piece.data(), 1, piece.size(), file)) > 0) {
    // The digest so far seeds the next piece, so the result is that of the whole file in one go
    // and does not depend on the piece size.
    digest = fnv1a64(piece.data(), got, digest);
    length += got;
  }
  const bool failed = std::ferror(file) != 0;
  // The reason is fetched before fclose, which may change errno. After a failure, digest and
  // length cover just the part that was read.
  if (failed) error = systemReason();
  std::fclose(file);
  return !failed;
}

std::vector<uint8_t> encodeNetworks(const SavedNetworks& saved) {
  Writer w;
  // The head is 40 bytes: 8 of magic, 4 each for version and group count, and three 8-byte values.
  w.bytes.assign(MAGIC, MAGIC + sizeof MAGIC);
  w.u32(NETWORKS_FORMAT_VERSION);
  w.u32(GROUP_COUNT);
  w.u64(saved.trainingFileLength);
  w.u64(saved.trainingFileDigest);
  w.u64(saved.draws);
  for (int32_t g = 0; g < GROUP_COUNT; ++g) {
    w.text(saved.progress[static_cast<size_t>(g)]);
    const GroupNetwork& network = saved.bank.network(g);
    // A layer count of 0 marks an untrained group, and its progress text is still stored.
    w.u32(network.empty() ? 0 : GROUP_LAYERS);
    if (!network.empty()) writeGroupNetwork(w, network);
  }
  // The sum is worked out before its own bytes are appended, so it covers everything ahead of it,
  // the magic included.
  w.u64(fnv1a64(w.bytes.data(), w.bytes.size()));
  return w.bytes;
}

bool decodeNetworks(const uint8_t* bytes, size_t size, SavedNetworks& saved, std::string& error) {
  auto refuse = [&](const std::string& reason) {
    error = reason;
    return false;
  };
  if (size == 0) return refuse("empty file");
  if (size < sizeof MAGIC || std::memcmp(bytes, MAGIC, sizeof MAGIC) != 0)
    return refuse(looksLikeTrainingFile(bytes, size) ? "a training file, not a networks file"
                                                     : "not a networks file");
  Reader r{bytes + sizeof MAGIC, bytes + size};
  // The version is judged before the checksum, so a file in another format version is named as
  // such and not called damaged.
  const uint32_t version = r.u32();
  if (!r.ok) return refuse("truncated");
  if (version != NETWORKS_FORMAT_VERSION)
    return refuse("format version " + std::to_string(version) + "; this build reads version " +
                  std::to_string(NETWORKS_FORMAT_VERSION));
  // At least 20 bytes are needed for the magic, the version and the checksum. This keeps the tail
  // from overlapping the version.
  if (size < sizeof MAGIC + 4 + 8) return refuse("truncated");
  Reader tail{bytes + size - 8, bytes + size};
  if (tail.u64() != fnv1a64(bytes, size - 8)) return refuse("damaged or truncated (checksum)");
  // Pulls the end in by the checksum's 8 bytes, so no group can read them as its own data.
  r.end = bytes + size - 8;

  // Decoding goes into a local, and saved is assigned after the last check, so a refused file
  // leaves the caller's networks untouched.
  SavedNetworks read;
  const uint32_t groups = r.u32();
  read.trainingFileLength = r.u64();
  read.trainingFileDigest = r.u64();
  read.draws = r.u64();
  if (!r.ok || groups != GROUP_COUNT) return refuse("damaged: not twenty groups");
  // The layers are made by the group builder, from a source of our own, and
  // then take the stored weights; its draws must be those stored.
  RandomSource scratch;
  for (int32_t g = 0; g < GROUP_COUNT; ++g) {
    read.progress[static_cast<size_t>(g)] = r.text();
    const uint32_t layers = r.u32();
    if (!r.ok) return refuse("damaged: group " + std::to_string(g) + " is cut short");
    if (layers == 0) continue;
    if (layers != GROUP_LAYERS) return refuse("damaged: group " + std::to_string(g) + " layers");
    // Every group network is built for the pictures of training records.
    GroupNetwork& network = read.bank.network(g);
    // Building supplies the extents that the stored layers are checked against. It also advances
    // scratch.draws, for stored networks alone, as an untrained group has skipped this line.
    network = makeGroupNetwork(RECORD_IMAGE_SIZE, scratch);
    const int32_t unfit = readGroupNetwork(r, network);
    if (unfit >= 0)
      return refuse("damaged: group " + std::to_string(g) + " layer " + std::to_string(unfit));
  }
  // The groups must use up every byte before the checksum.
  if (r.at != r.end) return refuse("damaged: bytes after the last group");
  if (scratch.draws != read.draws)
    return refuse("damaged: the draw count does not fit the networks");
  saved = std::move(read);
  return true;
}

bool readNetworksFile(const std::string& path, SavedNetworks& saved, std::string& error) {
  std::FILE* file = openInputFile(path, error);
  if (file == nullptr) return false;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> piece(1 << 16);
  size_t got;
  while ((got = std::fread(piece.data(), 1, piece.size(), file)) > 0) {
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<long>(got));
    // Tested after each 64 KiB piece, so an endless or huge input is dropped soon after the limit.
    // A file of exactly 64 MiB still passes.
    if (bytes.size() > MAX_NETWORKS_FILE) {
      std::fclose(file);
      error = "too large for a networks file";
      return false;
    }
  }
  const bool failed = std::ferror(file) != 0;
  // errno is kept before fclose can overwrite it, as the reason is put into words after the file
  // is closed.
  const int code = errno;
  std::fclose(file);
  if (failed) {
    error = systemReason(code);
    return false;
  }
  return decodeNetworks(bytes.data(), bytes.size(), saved, error);
}
