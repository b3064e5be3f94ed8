// MD5 against the test suite of its published description, and against
// lengths around the padding's block boundary, fed whole and in pieces.
#include "tools/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(Md5, GivesThePublishedDigestsHoweverTheBytesAreFed) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {repeated("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
      // Where the length still fits the last block, where it needs another,
      // and whole blocks.
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
      {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(md5Hex(c.text), c.digest) << c.text.size() << " bytes";
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{100}}) {
      Md5 md5;
      for (size_t at = 0; at < c.text.size(); at += piece)
        md5.add(c.text.data() + at, std::min(piece, c.text.size() - at));
      EXPECT_EQ(md5.hexDigest(), c.digest) << c.text.size() << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace
