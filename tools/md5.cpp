/*
 * Computes an MD5 digest over bytes that arrive in pieces of any size. add() hashes whole 64-byte
 * blocks straight from the caller's memory and keeps a shorter rest in pending_ until later bytes
 * complete it. hexDigest() sends its padding through the same add(), so it alters the state and
 * the object cannot be used for a second digest. md5Hex() runs the whole sequence for a string
 * already in memory.
 */
#include "tools/md5.h"

#include <cstring>

namespace {

// The sine table: entry i is the integer part of |sin(i + 1)| * 2^32.
constexpr uint32_t SINE_TABLE[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The left rotations of each round, by step within the round modulo 4.
constexpr int ROTATIONS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

uint32_t rotateLeft(uint32_t x, int n) {
  // n must be from 1 to 31, since shifting a 32-bit value by 32 is undefined; the rotations above
  // run from 4 to 23.
  return (x << n) | (x >> (32 - n));
}

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::addBlock(const uint8_t* block) {
  // The block as sixteen little-endian words.
  uint32_t words[16];
  for (int i = 0; i < 16; ++i)
    words[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
               static_cast<uint32_t>(block[4 * i + 2]) << 16 |
               static_cast<uint32_t>(block[4 * i + 3]) << 24;
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int step = 0; step < 64; ++step) {
    const int round = step / 16;
    uint32_t mixed;
    int word;
    switch (round) {
      case 0:
        mixed = (b & c) | (~b & d);
        word = step;
        break;
      case 1:
        mixed = (b & d) | (c & ~d);
        // The factors 5, 3 and 7 are odd, so a round reads each of the sixteen words once: step 17
        // takes word 86 % 16 = 6.
        word = (5 * step + 1) % 16;
        break;
      case 2:
        mixed = b ^ c ^ d;
        word = (3 * step + 5) % 16;
        break;
      default:
        mixed = c ^ (b | ~d);
        word = (7 * step) % 16;
        break;
    }
    const uint32_t sum = a + mixed + SINE_TABLE[step] + words[word];
    a = d;
    d = c;
    c = b;
    b = b + rotateLeft(sum, ROTATIONS[round][step % 4]);
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md5::add(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  totalBytes_ += size;
  if (pendingSize_ > 0) {
    // With 60 bytes pending and 10 given, 4 complete the block and 6 go on below.
    const size_t taken = size < 64 - pendingSize_ ? size : 64 - pendingSize_;
    std::memcpy(pending_ + pendingSize_, bytes, taken);
    pendingSize_ += taken;
    bytes += taken;
    size -= taken;
    if (pendingSize_ < 64) return;
    addBlock(pending_);
    pendingSize_ = 0;
  }
  for (; size >= 64; bytes += 64, size -= 64) addBlock(bytes);
  std::memcpy(pending_, bytes, size);
  pendingSize_ = size;
}

std::string Md5::hexDigest() {
  // A one bit, zeros up to 56 bytes modulo 64, then the length in bits as a
  // little-endian 64-bit number.
  const uint64_t bits = totalBytes_ * 8;
  uint8_t padding[72] = {0x80};
  // Leaves exactly 8 bytes of a block for the length: 3 pending bytes get 53 of padding, while 60
  // get 60 and spill into a further block. The longest case, 56 pending, needs 64 + 8 = 72 bytes,
  // the size of the array.
  const size_t paddingSize = (pendingSize_ < 56 ? 56 : 120) - pendingSize_;
  for (int i = 0; i < 8; ++i) padding[paddingSize + i] = static_cast<uint8_t>(bits >> (8 * i));
  // This also raises totalBytes_, so the bit length had to be taken before.
  add(padding, paddingSize + 8);
  static const char DIGITS[] = "0123456789abcdef";
  std::string hex;
  for (const uint32_t word : state_)
    for (int i = 0; i < 4; ++i) {
      // Lowest byte first: the word 0x67452301 is written as 01234567.
      const uint8_t byte = static_cast<uint8_t>(word >> (8 * i));
      hex += DIGITS[byte >> 4];
      hex += DIGITS[byte & 15];
    }
  return hex;
}

std::string md5Hex(const std::string& bytes) {
  Md5 md5;
  md5.add(bytes.data(), bytes.size());
  return md5.hexDigest();
}
