// The gzip layer: members made here with zlib's own deflate, read back in
// pieces of any size, and the ways a gzip file goes wrong.
#include "dataset/gzip_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

using Bytes = std::string;

// One gzip member of `data`.
Bytes gzipped(const Bytes& data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Unpacks `packed` in pieces of `piece` bytes: what came out, or the error.
Bytes gunzip(const Bytes& packed, size_t piece, std::string& error) {
  Bytes out;
  GzipStream stream([&out](const uint8_t* data, size_t size, std::string&) {
    out.append(reinterpret_cast<const char*>(data), size);
    return true;
  });
  error.clear();
  for (size_t at = 0; at < packed.size(); at += piece)
    if (!stream.add(reinterpret_cast<const uint8_t*>(packed.data()) + at,
                    std::min(piece, packed.size() - at), error))
      return out;
  stream.end(error);
  return out;
}

TEST(GzipStream, UnpacksMembersInAnyPieces) {
  Bytes mixed;
  for (int i = 0; i < 100000; ++i) mixed += static_cast<char>(i * 7919 % 251);
  // A megabyte of zeros packs into a few hundred bytes: one piece in gives
  // more than the stream's buffer out.
  const Bytes zeros((1 << 20) + 1000, '\0');
  const struct {
    const char* what;
    Bytes packed;
    Bytes unpacked;
  } cases[] = {
      {"one member", gzipped(mixed), mixed},
      {"an empty member", gzipped(""), ""},
      {"output many times the input", gzipped(zeros), zeros},
      {"two members in a row", gzipped("first, ") + gzipped("second"), "first, second"},
  };
  for (const auto& c : cases)
    // The last piece is the trailer alone: zlib has then taken all the
    // deflate data in and may still hold output.
    for (const size_t piece : {size_t{1}, size_t{1000}, size_t{1 << 22}, c.packed.size() - 8}) {
      std::string error;
      EXPECT_EQ(gunzip(c.packed, piece, error), c.unpacked) << c.what << ", " << piece;
      EXPECT_EQ(error, "") << c.what;
    }
}

TEST(GzipStream, TellsDamage) {
  const Bytes good = gzipped("the pictures, as bytes");
  Bytes wrongCheck = good;
  wrongCheck[wrongCheck.size() - 6] ^= 1;  // the trailer's CRC
  const struct {
    const char* what;
    Bytes packed;
    const char* says;
  } cases[] = {
      {"nothing", "", "there is no gzip data"},
      {"cut short", good.substr(0, good.size() - 3), "stops early"},
      {"cut inside the header", good.substr(0, 5), "stops early"},
      {"a wrong CRC", wrongCheck, "damaged (incorrect data check)"},
      {"no gzip file", "plain text, not packed", "damaged"},
      {"other bytes after the member", good + "trailing", "damaged"},
  };
  for (const auto& c : cases) {
    std::string error;
    gunzip(c.packed, 4, error);
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
