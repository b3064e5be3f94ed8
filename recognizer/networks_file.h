// The networks file: the twenty trained group networks with what a start
// from them needs to end in the state training would have left (each
// group's progress lines, the random draws training took) and what names the
// training file they came from. Little-endian throughout:
//
//   magic "NNETWRK1"                                     8 bytes
//   format version (1)                                   u32
//   group count (20)                                     u32
//   training file length in bytes                        u64
//   training file digest (64-bit FNV-1a of its bytes)    u64
//   random draws training took                           u64
//   per group, 0 to 19:
//     progress text length, then its bytes              u32, bytes
//     layer count (0 or 4)                               u32
//     per layer: kind, input x, y, z, output x, y, z    7 x u32
//     convolution: stride, kernel size, filter count    3 x u32, then every
//       filter's weights in volume order                 f32 each
//     max-pooling: stride, window size                   2 x u32
//     dense: the weight matrix in volume order           f32 each
//   checksum (64-bit FNV-1a of every byte before it)     u64
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "recognizer/group_network.h"

constexpr uint32_t NETWORKS_FORMAT_VERSION = 1;

struct SavedNetworks {
  NetworkBank bank;                               // groups without records: empty networks
  std::array<std::string, GROUP_COUNT> progress;  // each group's progress lines, "\n"-ended
  uint64_t draws = 0;                             // taken by building the networks
  uint64_t trainingFileLength = 0;
  uint64_t trainingFileDigest = 0;
};

// The digest and length of a whole file; false, with the reason, when it
// cannot be read.
bool digestFile(const std::string& path, uint64_t& digest, uint64_t& length, std::string& error);

// The file's bytes for the networks in `saved`. Only networks of the group
// layout (or empty ones) can be written.
std::vector<uint8_t> encodeNetworks(const SavedNetworks& saved);

// Reads the bytes back; false, with one reason and nothing read past the
// end, for anything but a networks file of this version whose networks have
// the group layout for the pictures of training records. The networks are built without touching
// the shared random source.
bool decodeNetworks(const uint8_t* bytes, size_t size, SavedNetworks& saved, std::string& error);

// Reads and decodes a networks file (at most 64 MiB).
bool readNetworksFile(const std::string& path, SavedNetworks& saved, std::string& error);
