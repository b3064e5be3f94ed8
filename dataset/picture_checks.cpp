#include "dataset/picture_checks.h"

#include <cstring>
#include <vector>

#include "dataset/jpeg_checks.h"

namespace {

uint32_t le16(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}
uint32_t be16(const uint8_t* p) {
  return uint32_t{p[0]} << 8 | p[1];
}
uint32_t le32(const uint8_t* p) {
  return le16(p) | le16(p + 2) << 16;
}
uint32_t be32(const uint8_t* p) {
  return be16(p) << 16 | be16(p + 2);
}

std::string bytesText(uint64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// ---- BMP ----------------------------------------------------------------
//
// The pixels start at the offset the file header gives; each row is padded
// to 4 bytes, and the padding of the last row is not asked for.
PictureLayout bmpLayout(const uint8_t* bytes, size_t size) {
  PictureLayout layout;
  if (size < 26) {
    if (size >= 2) layout.shortfall = "truncated: the BMP ends inside its header";
    return layout;
  }
  const uint32_t offset = le32(bytes + 10), headerSize = le32(bytes + 14);
  uint32_t bitsAt = 0;
  if (headerSize == 12) {
    layout.width = le16(bytes + 18);
    layout.height = le16(bytes + 20);
    bitsAt = 24;
  } else if (headerSize == 40 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
    if (size < 30) {
      layout.shortfall = "truncated: the BMP ends inside its header";
      return layout;
    }
    layout.width = static_cast<int32_t>(le32(bytes + 18));
    layout.height = static_cast<int32_t>(le32(bytes + 22));
    bitsAt = 28;
  } else {
    return layout;  // not a kind the decoder reads; it says so
  }
  if (layout.height < 0) layout.height = -layout.height;
  layout.extentsKnown = true;
  if (headerSize != 12 && size >= 34) {
    const uint32_t compression = le32(bytes + 30);
    if (compression == 1 || compression == 2 || compression >= 4) return layout;  // refused
  }
  const uint32_t bits = le16(bytes + bitsAt);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return layout;
  if (layout.width <= 0 || layout.height <= 0) return layout;
  // Rows of up to 2^34 bytes, up to 2^31 of them: the size stops at the
  // largest number rather than overflow.
  const uint64_t rowBytes = (static_cast<uint64_t>(layout.width) * bits + 7) / 8;
  const uint64_t paddedRow = (rowBytes + 3) / 4 * 4;
  const uint64_t rowsBefore = static_cast<uint64_t>(layout.height - 1);
  const uint64_t rest = UINT64_MAX - offset - rowBytes;
  const uint64_t needed = rowsBefore != 0 && paddedRow > rest / rowsBefore
                              ? UINT64_MAX
                              : offset + paddedRow * rowsBefore + rowBytes;
  if (needed > size)
    layout.shortfall = "truncated: the BMP of " + std::to_string(layout.width) + " x " +
                       std::to_string(layout.height) + " pixels needs " + bytesText(needed) +
                       " and the file holds " + bytesText(size);
  return layout;
}

// ---- GIF ----------------------------------------------------------------
//
// The screen's header and colour table, then blocks up to the first frame:
// extensions (a label and sub-blocks) and the frame itself (its descriptor,
// colour table, code size and sub-blocks). Sub-blocks run until one of
// length 0, which must come before the file ends.
bool skipSubBlocks(const uint8_t* bytes, size_t size, size_t& at) {
  for (;;) {
    if (at >= size) return false;
    const size_t length = bytes[at++];
    if (length == 0) return true;
    at += length;
  }
}

// How many pixels the codes of a frame's image data give, up to `wanted`, or
// -1 for codes the decoder refuses. `at` is the frame's code size byte, and
// its sub-blocks are whole. The codes are read as the decoder reads them:
// from the lowest bit up, a clear code first, the width growing by one bit
// when the table's next entry reaches the next power of two (up to 12 bits);
// of each entry only its length is kept.
int64_t gifPixels(const uint8_t* bytes, size_t at, int64_t wanted) {
  const int startSize = bytes[at++];
  if (startSize > 12) return -1;
  const int clear = 1 << startSize;
  std::vector<int32_t> lengths(8193, 1);
  int codeSize = startSize + 1, mask = (1 << codeSize) - 1, next = clear + 2, previous = -1;
  bool cleared = false;
  uint32_t bits = 0;
  int held = 0;
  size_t left = 0;
  int64_t pixels = 0;
  while (pixels < wanted) {
    if (held < codeSize) {
      if (left == 0 && (left = bytes[at++]) == 0) break;
      --left;
      bits |= uint32_t{bytes[at++]} << held;
      held += 8;
      continue;
    }
    const int code = static_cast<int>(bits & static_cast<uint32_t>(mask));
    bits >>= codeSize;
    held -= codeSize;
    if (code == clear) {
      codeSize = startSize + 1;
      mask = (1 << codeSize) - 1;
      next = clear + 2;
      previous = -1;
      cleared = true;
    } else if (code == clear + 1) {
      break;
    } else if (code <= next && cleared) {
      if (previous >= 0) {
        if (next >= 8192) return -1;
        lengths[static_cast<size_t>(next)] = lengths[static_cast<size_t>(previous)] + 1;
        ++next;
      } else if (code == next) {
        return -1;
      }
      pixels += lengths[static_cast<size_t>(code)];
      if ((next & mask) == 0 && next <= 0x0FFF) mask = (1 << ++codeSize) - 1;
      previous = code;
    } else {
      return -1;
    }
  }
  return pixels;
}

PictureLayout gifLayout(const uint8_t* bytes, size_t size) {
  PictureLayout layout;
  if (size < 13) {
    layout.shortfall = "truncated: the GIF ends inside its header";
    return layout;
  }
  layout.extentsKnown = true;
  layout.width = le16(bytes + 6);
  layout.height = le16(bytes + 8);
  size_t at = 13;
  if (bytes[10] & 0x80) at += 3 * (size_t{2} << (bytes[10] & 7));
  if (at > size) {
    layout.shortfall = "truncated: the GIF ends inside its colour table";
    return layout;
  }
  for (;;) {
    if (at >= size) {
      layout.shortfall = "truncated: the GIF ends before its first frame";
      return layout;
    }
    const uint8_t tag = bytes[at++];
    if (tag == 0x21) {
      ++at;  // the label
      if (!skipSubBlocks(bytes, size, at)) {
        layout.shortfall = "truncated: the GIF ends inside an extension block";
        return layout;
      }
    } else if (tag == 0x2C) {
      if (at + 9 > size) {
        layout.shortfall = "truncated: the GIF ends inside its first frame's descriptor";
        return layout;
      }
      const int64_t width = le16(bytes + at + 4), height = le16(bytes + at + 6);
      const uint8_t flags = bytes[at + 8];
      at += 9;
      if (flags & 0x80) at += 3 * (size_t{2} << (flags & 7));
      size_t end = at + 1;  // past the code size
      if (end > size || !skipSubBlocks(bytes, size, end)) {
        layout.shortfall = "truncated: the GIF ends inside its first frame's image data";
        return layout;
      }
      if (bytes[at] > 12) {
        layout.damage = "not a picture that can be read (a GIF whose codes start at " +
                        std::to_string(bytes[at] + 1) + " bits, more than 13)";
        return layout;
      }
      const int64_t pixels = gifPixels(bytes, at, width * height);
      if (pixels >= 0 && pixels < width * height)
        layout.shortfall = "truncated: the image data of the GIF's first frame holds " +
                           std::to_string(pixels) + " of its " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels";
      return layout;
    } else {
      return layout;  // the trailer or a stray byte: the decoder says what it is
    }
  }
}

// ---- PNG ----------------------------------------------------------------
//
// The header chunk first, then every chunk whole (length, type, data and
// checksum) up to the last one, "IEND"; the decoder also makes room for the
// image data by the lengths its chunks claim before it reads them, so that a
// small file could otherwise have it ask for gigabytes. How much the image
// data inflates to the decoder checks itself ("not enough pixels").
std::string chunkName(const uint8_t* type) {
  std::string name;
  for (int i = 0; i < 4; ++i) {
    const bool letter = (type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z');
    if (!letter) return "of an unreadable type";
    name += static_cast<char>(type[i]);
  }
  return "\"" + name + "\"";
}

PictureLayout pngLayout(const uint8_t* bytes, size_t size) {
  PictureLayout layout;
  if (size < 8 + 8 + 13 + 4) {
    layout.shortfall = "truncated: the PNG ends inside its header";
    return layout;
  }
  if (be32(bytes + 8) == 13 && std::memcmp(bytes + 12, "IHDR", 4) == 0) {
    layout.extentsKnown = true;
    layout.width = be32(bytes + 16);
    layout.height = be32(bytes + 20);
  }
  for (size_t at = 8;;) {
    if (size == at) {
      layout.shortfall = "truncated: the PNG ends before its last chunk (\"IEND\")";
      return layout;
    }
    if (size - at < 8) {
      layout.shortfall =
          "truncated: the PNG ends inside the header of its chunk at byte " + std::to_string(at);
      return layout;
    }
    const uint64_t length = be32(bytes + at);
    if (length > size - at - 8 || size - at - 8 - length < 4) {
      layout.shortfall = "truncated: the PNG's chunk " + chunkName(bytes + at + 4) + " at byte " +
                         std::to_string(at) + " runs past the end of the file";
      return layout;
    }
    if (std::memcmp(bytes + at + 4, "IEND", 4) == 0) return layout;
    at += 12 + static_cast<size_t>(length);
  }
}

// ---- PPM and PGM --------------------------------------------------------
//
// The header: the two magic bytes, then width, height and largest value,
// each after white space and comments ("#" to the line's end), and one white
// space byte before the pixels. The decoder (stb_image 2.27) takes every
// sample as a byte from 0 to 255 whatever the largest value (and 16-bit
// samples in the wrong byte order), so only 255 is let through.
PictureLayout netpbmLayout(const uint8_t* bytes, size_t size) {
  PictureLayout layout;
  size_t at = 2;
  auto space = [](uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  // Fields stop growing at 2^28, so that their product cannot overflow.
  uint64_t fields[3] = {0, 0, 0};
  const char* names[3] = {"width", "height", "largest value"};
  for (int f = 0; f < 3; ++f) {
    uint64_t& field = fields[f];
    for (;;) {
      while (at < size && space(bytes[at])) ++at;
      if (at >= size || bytes[at] != '#') break;
      while (at < size && bytes[at] != '\n' && bytes[at] != '\r') ++at;
    }
    const size_t begin = at;
    while (at < size && bytes[at] >= '0' && bytes[at] <= '9') {
      if (field < (uint64_t{1} << 28)) field = field * 10 + (bytes[at] - '0');
      ++at;
    }
    // Each field is a whole number, ended by white space or a comment.
    if (at == begin && at >= size) {
      layout.shortfall = "truncated: the PPM or PGM ends inside its header";
      return layout;
    }
    if (at == begin || (at < size && !space(bytes[at]) && bytes[at] != '#')) {
      layout.damage = std::string("not a picture that can be read (a PPM or PGM with a bad ") +
                      names[f] + " (not a whole number))";
      return layout;
    }
    if (f == 1) {
      layout.extentsKnown = true;
      layout.width = static_cast<int64_t>(fields[0]);
      layout.height = static_cast<int64_t>(fields[1]);
    }
  }
  ++at;  // the one white space byte
  if (fields[2] != 255) {
    layout.damage = "not a picture that can be read (a PPM or PGM of largest value " +
                    std::to_string(fields[2]) + "; only 255 is read)";
    return layout;
  }
  const uint64_t pixelBytes = fields[0] * fields[1] * (bytes[1] == '6' ? 3 : 1);
  const uint64_t held = at > size ? 0 : size - at;
  if (held < pixelBytes)
    layout.shortfall = "truncated: the PPM or PGM of " + std::to_string(fields[0]) + " x " +
                       std::to_string(fields[1]) + " pixels needs " + bytesText(pixelBytes) +
                       " of pixels and holds " + bytesText(held);
  return layout;
}

}  // namespace

PictureLayout pictureLayout(const uint8_t* bytes, size_t size, uint64_t maxPixels) {
  static const uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 8 && std::memcmp(bytes, PNG_SIGNATURE, 8) == 0) return pngLayout(bytes, size);
  if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return bmpLayout(bytes, size);
  if (size >= 6 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0))
    return gifLayout(bytes, size);
  if (size >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6'))
    return netpbmLayout(bytes, size);
  size_t at = 0;
  while (at < size && bytes[at] == 0xFF) ++at;
  if (at >= 1 && at < size && bytes[at] == 0xD8) return jpegLayout(bytes, size, maxPixels);
  return {};
}
