// The MD5 digest of a byte stream, fed in pieces of any size: the checksum by
// which a downloaded archive is known to be the published one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Md5 {
 public:
  Md5();
  void add(const void* data, size_t size);
  // The digest of everything added, as 32 lower-case hexadecimal digits. The
  // object is spent afterwards.
  std::string hexDigest();

 private:
  void addBlock(const uint8_t* block);
  std::array<uint32_t, 4> state_;
  uint8_t pending_[64];
  size_t pendingSize_ = 0;
  uint64_t totalBytes_ = 0;
};

// The MD5 of a whole byte string, in hexadecimal.
std::string md5Hex(const std::string& bytes);
