#include "dataset/picture_checks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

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

// ---- JPEG ---------------------------------------------------------------
//
// The marker segments one after the other from the start marker; each scan's
// entropy-coded data is walked code by code with the scan's Huffman tables
// (nothing is computed of the coefficients), so that it is known whether it
// holds every block of the frame. The decoder asks for an end marker after
// the last scan, and so does this walk. A progressive scan that refines AC
// coefficients is not walked: how many bits it holds for a block depends on
// the scans before it. Each component must have had its DC coefficients (a
// baseline scan, or a progressive first DC scan), or its pixels would be a
// flat grey.

struct HuffmanTable {
  bool defined = false;
  std::array<uint8_t, 17> counts{};  // of codes of lengths 1 to 16
  std::vector<uint8_t> values;
};

struct Component {
  int id = 0, h = 1, v = 1;
  int dcTable = 0, acTable = 0;
  int64_t blocksWide = 0, blocksHigh = 0;  // when it is alone in a scan
  bool hasDc = false;
};

// The bits of one scan's data: 0xFF 0x00 is a byte 0xFF; any other marker
// ends the data, except that a restart marker can be stepped over.
class ScanBits {
 public:
  ScanBits(const uint8_t* bytes, size_t size, size_t at) : bytes_(bytes), size_(size), at_(at) {}

  // 0 or 1, or -1 once the data has ended.
  int bit() {
    if (left_ == 0) {
      if (at_ >= size_ || (bytes_[at_] == 0xFF && (at_ + 1 >= size_ || bytes_[at_ + 1] != 0)))
        return -1;
      current_ = bytes_[at_];
      at_ += current_ == 0xFF ? 2 : 1;
      left_ = 8;
    }
    return (current_ >> --left_) & 1;
  }

  bool skip(int n) {
    for (int i = 0; i < n; ++i)
      if (bit() < 0) return false;
    return true;
  }

  // The rest of the byte is padding; a restart marker must come next.
  bool restart() {
    left_ = 0;
    while (at_ + 1 < size_ && bytes_[at_] == 0xFF && bytes_[at_ + 1] == 0xFF) ++at_;
    if (at_ + 1 >= size_ || bytes_[at_] != 0xFF || bytes_[at_ + 1] < 0xD0 || bytes_[at_ + 1] > 0xD7)
      return false;
    at_ += 2;
    return true;
  }

  size_t position() const { return at_; }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t at_;
  uint32_t current_ = 0;
  int left_ = 0;
};

constexpr int SHORT = -1;    // the data ended inside a code
constexpr int UNKNOWN = -2;  // a code no table holds: the decoder refuses it

int decodeSymbol(ScanBits& in, const HuffmanTable& table) {
  int code = 0, first = 0;
  size_t index = 0;
  for (int length = 1; length <= 16; ++length) {
    const int b = in.bit();
    if (b < 0) return SHORT;
    code |= b;
    const int count = table.counts[static_cast<size_t>(length)];
    if (code - first < count) {
      const size_t at = index + static_cast<size_t>(code - first);
      return at < table.values.size() ? table.values[at] : UNKNOWN;
    }
    index += static_cast<size_t>(count);
    first = (first + count) << 1;
    code <<= 1;
  }
  return UNKNOWN;
}

// One block's codes; 1 when whole, or SHORT or UNKNOWN.
enum class ScanKind { Sequential, FirstDc, RefineDc, FirstAc };

struct BlockWalker {
  ScanKind kind;
  int spectralStart, spectralEnd;
  int64_t endOfBands = 0;  // blocks of a first AC scan still to pass with no codes

  int dc(ScanBits& in, const HuffmanTable& table) const {
    if (kind == ScanKind::RefineDc) return in.bit() < 0 ? SHORT : 1;
    const int size = decodeSymbol(in, table);
    if (size < 0) return size;
    if (size > 15) return UNKNOWN;
    return in.skip(size) ? 1 : SHORT;
  }

  int block(ScanBits& in, const HuffmanTable& dcTable, const HuffmanTable& acTable) {
    if (kind == ScanKind::FirstDc || kind == ScanKind::RefineDc) return dc(in, dcTable);
    if (kind == ScanKind::Sequential) {
      if (const int r = dc(in, dcTable); r != 1) return r;
      for (int k = 1; k < 64;) {
        const int rs = decodeSymbol(in, acTable);
        if (rs < 0) return rs;
        if ((rs & 15) == 0) {
          if (rs != 0xF0) break;
          k += 16;
        } else {
          k += (rs >> 4) + 1;
          if (!in.skip(rs & 15)) return SHORT;
        }
      }
      return 1;
    }
    if (endOfBands > 0) {
      --endOfBands;
      return 1;
    }
    for (int k = spectralStart; k <= spectralEnd;) {
      const int rs = decodeSymbol(in, acTable);
      if (rs < 0) return rs;
      const int run = rs >> 4, size = rs & 15;
      if (size == 0) {
        if (run < 15) {
          int64_t extra = 0;
          for (int i = 0; i < run; ++i) {
            const int b = in.bit();
            if (b < 0) return SHORT;
            extra = extra << 1 | b;
          }
          endOfBands = (int64_t{1} << run) + extra - 1;
          break;
        }
        k += 16;
      } else {
        k += run + 1;
        if (!in.skip(size)) return SHORT;
      }
    }
    return 1;
  }
};

class JpegWalk {
 public:
  JpegWalk(const uint8_t* bytes, size_t size, uint64_t maxPixels)
      : bytes_(bytes), size_(size), maxPixels_(maxPixels) {}

  PictureLayout run() {
    size_t at = 0;
    while (at < size_ && bytes_[at] == 0xFF) ++at;
    ++at;  // the start marker
    for (;;) {
      // Before the frame the decoder looks past stray bytes for the next
      // marker; after it, it asks for one at once.
      if (!frameSeen_)
        while (at < size_ && bytes_[at] != 0xFF) ++at;
      if (at < size_ && bytes_[at] != 0xFF) return layout_;
      while (at < size_ && bytes_[at] == 0xFF) ++at;
      if (at >= size_) return endsEarly();
      const uint8_t marker = bytes_[at++];
      if (marker == 0xD9) return finish();
      if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
        return layout_;  // the decoder refuses these here
      if (size_ - at < 2 || be16(bytes_ + at) > size_ - at)
        return shortBy("the JPEG ends inside its marker segment at byte " + std::to_string(at - 2));
      const size_t length = be16(bytes_ + at);
      if (length < 2) return layout_;
      const uint8_t* segment = bytes_ + at + 2;
      const size_t segmentLength = length - 2;
      at += length;
      bool known = true;
      if (marker == 0xC4)
        known = readTables(segment, segmentLength);
      else if (marker == 0xDD && segmentLength == 2)
        restartInterval_ = be16(segment);
      else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
               marker != 0xCC)
        known = readFrame(marker, segment, segmentLength);
      else if (marker == 0xDA) {
        if (!frameSeen_) return layout_;
        const int walked = walkScan(segment, segmentLength, at);
        if (walked == UNKNOWN) return layout_;
        if (walked == SHORT) return layout_;  // the reason is set
      }
      if (!known) return layout_;
    }
  }

 private:
  PictureLayout endsEarly() {
    return shortBy(scanSeen_ ? "the JPEG ends before its end marker (EOI)"
                             : "the JPEG ends before its first scan");
  }

  PictureLayout shortBy(const std::string& what) {
    layout_.shortfall = "truncated: " + what;
    return layout_;
  }

  PictureLayout finish() {
    if (!frameSeen_) return layout_;
    if (!scanSeen_) return shortBy("the JPEG has no scan before its end marker");
    for (int c = 0; c < componentCount_; ++c)
      if (!components_[static_cast<size_t>(c)].hasDc)
        return shortBy("the JPEG's scans leave component " + std::to_string(c + 1) + " of " +
                       std::to_string(componentCount_) + " without data");
    return layout_;
  }

  bool readTables(const uint8_t* p, size_t length) {
    size_t at = 0;
    while (at < length) {
      if (length - at < 17) return false;
      const uint8_t kind = p[at];
      if (kind >> 4 > 1 || (kind & 15) > 3) return false;
      HuffmanTable& table = (kind >> 4 == 0 ? dcTables_ : acTables_)[kind & 15];
      size_t codes = 0;
      for (size_t i = 1; i <= 16; ++i) {
        table.counts[i] = p[at + i];
        codes += p[at + i];
      }
      if (codes > 256 || length - at - 17 < codes) return false;
      table.values.assign(p + at + 17, p + at + 17 + codes);
      table.defined = true;
      at += 17 + codes;
    }
    return true;
  }

  bool readFrame(uint8_t marker, const uint8_t* p, size_t length) {
    if (frameSeen_ || (marker != 0xC0 && marker != 0xC1 && marker != 0xC2)) return false;
    if (length < 6) return false;
    layout_.extentsKnown = true;
    layout_.height = be16(p + 1);
    layout_.width = be16(p + 3);
    componentCount_ = p[5];
    if (p[0] != 8 || (componentCount_ != 1 && componentCount_ != 3 && componentCount_ != 4) ||
        length != 6 + 3 * static_cast<size_t>(componentCount_))
      return false;
    int hMax = 1, vMax = 1;
    for (int c = 0; c < componentCount_; ++c) {
      Component& component = components_[static_cast<size_t>(c)];
      const uint8_t* q = p + 6 + 3 * c;
      component.id = q[0];
      component.h = q[1] >> 4;
      component.v = q[1] & 15;
      if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4) return false;
      hMax = std::max(hMax, component.h);
      vMax = std::max(vMax, component.v);
    }
    if (layout_.width == 0 || layout_.height == 0 ||
        static_cast<uint64_t>(layout_.width * layout_.height) > maxPixels_)
      return false;
    for (int c = 0; c < componentCount_; ++c) {
      Component& component = components_[static_cast<size_t>(c)];
      if (hMax % component.h != 0 || vMax % component.v != 0) return false;
      const int64_t x = (layout_.width * component.h + hMax - 1) / hMax;
      const int64_t y = (layout_.height * component.v + vMax - 1) / vMax;
      component.blocksWide = (x + 7) / 8;
      component.blocksHigh = (y + 7) / 8;
    }
    mcusWide_ = (layout_.width + 8 * hMax - 1) / (8 * hMax);
    mcusHigh_ = (layout_.height + 8 * vMax - 1) / (8 * vMax);
    progressive_ = marker == 0xC2;
    frameSeen_ = true;
    return true;
  }

  // Walks the scan whose header is `p`; its data starts at `at`, which is
  // left after it. 1, SHORT (with the reason set) or UNKNOWN.
  int walkScan(const uint8_t* p, size_t length, size_t& at) {
    if (length < 1) return UNKNOWN;
    const int count = p[0];
    if (count < 1 || count > componentCount_ || length != 4 + 2 * static_cast<size_t>(count))
      return UNKNOWN;
    std::array<int, 4> order{};
    for (int i = 0; i < count; ++i) {
      int which = 0;
      while (which < componentCount_ && components_[static_cast<size_t>(which)].id != p[1 + 2 * i])
        ++which;
      if (which == componentCount_) return UNKNOWN;
      Component& component = components_[static_cast<size_t>(which)];
      component.dcTable = p[2 + 2 * i] >> 4;
      component.acTable = p[2 + 2 * i] & 15;
      if (component.dcTable > 3 || component.acTable > 3) return UNKNOWN;
      order[static_cast<size_t>(i)] = which;
    }
    const int start = p[1 + 2 * count], end = p[2 + 2 * count];
    const int high = p[3 + 2 * count] >> 4;
    ScanKind kind = ScanKind::Sequential;
    if (progressive_) {
      if (start > 63 || end > 63 || start > end || (start == 0 && end != 0)) return UNKNOWN;
      if (start == 0)
        kind = high == 0 ? ScanKind::FirstDc : ScanKind::RefineDc;
      else if (high == 0)
        kind = ScanKind::FirstAc;
      else
        return skipScan(at);
      if (start > 0 && count != 1) return UNKNOWN;
    } else if (start != 0) {
      return UNKNOWN;
    }
    scanSeen_ = true;
    BlockWalker walker{kind, start, end};
    ScanBits in(bytes_, size_, at);
    const bool alone = count == 1;
    const Component& first = components_[static_cast<size_t>(order[0])];
    const int64_t units = alone ? first.blocksWide * first.blocksHigh : mcusWide_ * mcusHigh_;
    int64_t untilRestart = restartInterval_ > 0 ? restartInterval_ : -1;
    for (int64_t unit = 0; unit < units; ++unit) {
      for (int i = 0; i < count; ++i) {
        const Component& component =
            components_[static_cast<size_t>(order[static_cast<size_t>(i)])];
        const HuffmanTable& dc = dcTables_[static_cast<size_t>(component.dcTable)];
        const HuffmanTable& ac = acTables_[static_cast<size_t>(component.acTable)];
        const bool needsDc = kind == ScanKind::Sequential || kind == ScanKind::FirstDc;
        const bool needsAc = kind == ScanKind::Sequential || kind == ScanKind::FirstAc;
        if ((needsDc && !dc.defined) || (needsAc && !ac.defined)) return UNKNOWN;
        const int blocks = alone ? 1 : component.h * component.v;
        for (int b = 0; b < blocks; ++b) {
          const int r = walker.block(in, dc, ac);
          if (r == UNKNOWN) return UNKNOWN;
          if (r == SHORT) return shortScan(unit, units);
        }
      }
      if (untilRestart > 0 && --untilRestart == 0 && unit + 1 < units) {
        if (!in.restart()) return shortScan(unit + 1, units);
        untilRestart = restartInterval_;
        walker.endOfBands = 0;
      }
    }
    if (kind == ScanKind::Sequential || kind == ScanKind::FirstDc)
      for (int i = 0; i < count; ++i) components_[static_cast<size_t>(order[i])].hasDc = true;
    at = in.position();
    return skipScan(at);
  }

  int shortScan(int64_t whole, int64_t units) {
    layout_.shortfall = "truncated: the data of the JPEG's scan " + std::to_string(scans_ + 1) +
                        " ends after " + std::to_string(whole) + " of its " +
                        std::to_string(units) + " blocks";
    return SHORT;
  }

  // Passes over the rest of a scan's data, up to the marker after it.
  int skipScan(size_t& at) {
    ++scans_;
    while (at < size_) {
      if (bytes_[at] == 0xFF && at + 1 < size_) {
        const uint8_t next = bytes_[at + 1];
        if (next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7)) return 1;
        at += next == 0xFF ? 1 : 2;
      } else {
        ++at;
      }
    }
    return 1;
  }

  const uint8_t* bytes_;
  size_t size_;
  uint64_t maxPixels_;
  PictureLayout layout_;
  std::array<HuffmanTable, 4> dcTables_, acTables_;
  std::array<Component, 4> components_;
  int componentCount_ = 0;
  int64_t mcusWide_ = 0, mcusHigh_ = 0;
  int64_t restartInterval_ = 0;
  bool progressive_ = false;
  bool frameSeen_ = false, scanSeen_ = false;
  int scans_ = 0;
};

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
  if (at >= 1 && at < size && bytes[at] == 0xD8) return JpegWalk(bytes, size, maxPixels).run();
  return {};
}
