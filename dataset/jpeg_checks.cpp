#include "dataset/jpeg_checks.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

uint32_t be16(const uint8_t* p) {
  return uint32_t{p[0]} << 8 | p[1];
}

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

}  // namespace

PictureLayout jpegLayout(const uint8_t* bytes, size_t size, uint64_t maxPixels) {
  return JpegWalk(bytes, size, maxPixels).run();
}
