// The networks file: what is written comes back, and anything else is
// refused with a reason, never read past its end.
#include "recognizer/networks_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "dataset/training_file.h"
#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/random.h"
#include "recognizer/group_network.h"
#include "tests/support/temp_folder.h"

namespace {

// Groups 1 and 17 have networks with weights of every kind of value.
SavedNetworks sampleNetworks() {
  SavedNetworks saved;
  // Both networks draw from this one source, so its final count is the sum for the two.
  RandomSource random;
  for (int32_t g : {1, 17}) {
    saved.bank.network(g) = makeGroupNetwork(RECORD_IMAGE_SIZE, random);
    auto& conv = saved.bank.network(g).convolution;
    // Negative zero equals 0.0f under ==, so only a comparison of bits can tell that its sign was
    // kept.
    conv.filters[2].data[5] = -0.0f;
    conv.filters[7].data[74] = 1e-40f;  // subnormal
    // The last dense weight: 5 outputs of 14 x 14 x 8 inputs make 7840. Likewise 74 above is the
    // last of a filter's 5 x 5 x 3 values, so an array cut one short would show.
    saved.bank.network(g).dense.weights.data[7839] = -3.5f;
    saved.progress[static_cast<size_t>(g)] = "case 1000 err=12.500000\ncase 2000 err=3.250000\n";
  }
  // Taken after both networks are built: 2 x (600 + 7840) = 16880 draws. The decoder refuses a
  // count that does not fit the networks present.
  saved.draws = random.draws;
  saved.trainingFileLength = 3074 * 2;
  saved.trainingFileDigest = 0x0123456789abcdefull;
  return saved;
}

// Puts the filters in order and then the dense weights into one list. A group without a network
// gives an empty list, so two missing groups compare as equal.
std::vector<float> weightsOf(GroupNetwork& network) {
  std::vector<float> all;
  if (network.empty()) return all;
  for (const Volume& f : network.convolution.filters)
    all.insert(all.end(), f.data.begin(), f.data.end());
  const auto& dense = network.dense;
  all.insert(all.end(), dense.weights.data.begin(), dense.weights.data.end());
  return all;
}

// Compares bytes, not floats, so that -0.0f differs from 0.0f. The empty case is settled before
// memcmp, since data() of an empty vector may be null.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// The checksum written again after a change, so that only the change is seen.
void resum(std::vector<uint8_t>& bytes) {
  // The sum covers everything but the last eight bytes, which hold it with the lowest byte first.
  // The buffer must have at least eight bytes, or the size would wrap around.
  const uint64_t sum = fnv1a64(bytes.data(), bytes.size() - 8);
  for (int i = 0; i < 8; ++i)
    bytes[bytes.size() - 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(sum >> (8 * i));
}

TEST(NetworksFile, WhatIsWrittenComesBackBitForBit) {
  SavedNetworks saved = sampleNetworks();
  const uint64_t drawsBefore = sharedRandomDrawCount();
  const std::vector<uint8_t> bytes = encodeNetworks(saved);
  SavedNetworks read;
  std::string error;
  ASSERT_TRUE(decodeNetworks(bytes.data(), bytes.size(), read, error)) << error;
  EXPECT_EQ(sharedRandomDrawCount(), drawsBefore) << "reading drew from the shared source";
  EXPECT_EQ(read.draws, 2 * groupLayerDraws());
  EXPECT_EQ(read.trainingFileLength, saved.trainingFileLength);
  EXPECT_EQ(read.trainingFileDigest, saved.trainingFileDigest);
  EXPECT_EQ(read.progress, saved.progress);
  for (int32_t g = 0; g < GROUP_COUNT; ++g) {
    // Groups that were never built must come back empty, not as networks of zeros.
    EXPECT_EQ(read.bank.network(g).empty(), saved.bank.network(g).empty()) << g;
    EXPECT_TRUE(sameBits(weightsOf(read.bank.network(g)), weightsOf(saved.bank.network(g)))) << g;
  }
  // The header as laid out: magic, version 1, twenty groups, little-endian.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "NNETWRK1");
  EXPECT_EQ(bytes[8], 1);
  EXPECT_EQ(bytes[12], 20);
  EXPECT_EQ(bytes[24], 0xef);
  // Encoding the result again must give the same file, which also covers fields not compared
  // above.
  EXPECT_EQ(encodeNetworks(read), bytes);
}

TEST(NetworksFile, AnythingElseIsRefusedWithAReason) {
  const std::vector<uint8_t> good = encodeNetworks(sampleNetworks());
  // Three whole records' worth of bytes, the first labelled group 3, class 2. Such a file gets a
  // reason of its own, so that a user who mixed up the two files is told so.
  std::vector<uint8_t> record(3074 * 3, 7);
  record[0] = 3;
  record[1] = 2;
  using Change = std::function<std::vector<uint8_t>()>;
  const struct {
    const char* name;
    Change bytes;
    const char* reason;
  } cases[] = {
      {"empty", [] { return std::vector<uint8_t>{}; }, "empty file"},
      {"a training file", [&] { return record; }, "a training file, not a networks file"},
      {"other bytes", [] { return std::vector<uint8_t>(100, 'x'); }, "not a networks file"},
      {"magic only", [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 8); },
       "truncated"},
      {"another version",
       [&] {
         auto b = good;
         // The checksum is left stale on purpose: the reason must still be the version, so the
         // version has to be checked before the sum.
         b[8] = 2;
         return b;
       },
       "format version 2; this build reads version 1"},
      {"cut short", [&] { return std::vector<uint8_t>(good.begin(), good.end() - 100); },
       "damaged or truncated (checksum)"},
      {"one byte changed",
       [&] {
         auto b = good;
         b[good.size() / 2] ^= 0x10;
         return b;
       },
       "damaged or truncated (checksum)"},
      {"nineteen groups",
       [&] {
         auto b = good;
         // With the sum made right again, the checksum passes and the check of the group count is
         // reached.
         b[12] = 19;
         resum(b);
         return b;
       },
       "damaged: not twenty groups"},
      {"another draw count",
       [&] {
         auto b = good;
         // Turns 16880 draws into 16881, which two networks cannot have taken.
         b[32] ^= 1;
         resum(b);
         return b;
       },
       "damaged: the draw count does not fit the networks"},
      {"bytes after the groups",
       [&] {
         auto b = good;
         // The three zeros go in front of the checksum, so the sum stays the last eight bytes.
         b.insert(b.end() - 8, 3, 0);
         resum(b);
         return b;
       },
       "damaged: bytes after the last group"},
      {"a group cut off",
       [&] {
         // Group 0 has no network, so the cut falls in group 1, the first that has one. The eight
         // bytes added next only make room for the new sum.
         std::vector<uint8_t> b(good.begin(), good.begin() + 60);
         b.resize(b.size() + 8);
         resum(b);
         return b;
       },
       "damaged: group 1 is cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = c.bytes();
    // A copy of exactly that size, so that a read past the end shows under
    // the address sanitizer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    // An empty vector may give a null pointer, which memcpy must not be handed even for no bytes.
    if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
    SavedNetworks read;
    std::string error;
    EXPECT_FALSE(decodeNetworks(exact.get(), bytes.size(), read, error));
    EXPECT_EQ(error, c.reason);
  }
}

using NetworksFileOnDisk = TempFolderTest;

TEST_F(NetworksFileOnDisk, ReadsTheFileAndDigestsTrainingFiles) {
  const std::vector<uint8_t> bytes = encodeNetworks(sampleNetworks());
  SavedNetworks read;
  std::string error;
  ASSERT_TRUE(readNetworksFile(write("bank.nets", bytes), read, error)) << error;
  // Group 17 is the later of the two saved networks, so the read got past the first one.
  EXPECT_FALSE(read.bank.network(17).empty());
  EXPECT_FALSE(readNetworksFile(pathOf("absent.nets"), read, error));
  EXPECT_EQ(error, "No such file or directory");

  // 64-bit FNV-1a of "a" (a published test value) and of nothing.
  uint64_t digest = 0, length = 0;
  ASSERT_TRUE(digestFile(write("a.bin", {'a'}), digest, length, error));
  EXPECT_EQ(digest, 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(length, 1u);
  ASSERT_TRUE(digestFile(write("none.bin", {}), digest, length, error));
  // With no bytes to mix in, the digest is the value the hash starts from; an empty file is a
  // success with length 0, not an error.
  EXPECT_EQ(digest, 0xcbf29ce484222325ull);
  EXPECT_EQ(length, 0u);
}

}  // namespace
