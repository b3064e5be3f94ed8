#include "dataset/tar_reader.h"

#include <cstring>
#include <utility>

namespace {

constexpr size_t BLOCK = 512;
// Longer names or pax headers than this are taken for damage.
constexpr uint64_t MAX_META_SIZE = 1 << 20;

// A NUL-terminated field of at most `size` bytes.
std::string textField(const uint8_t* field, size_t size) {
  size_t length = 0;
  while (length < size && field[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(field), length);
}

// An octal number field (spaces or NULs around it), or, with its top bit
// set, a big-endian binary number as GNU tar writes large sizes. False when
// it is neither.
bool numberField(const uint8_t* field, size_t size, uint64_t& value) {
  value = 0;
  if (field[0] & 0x80) {
    if ((field[0] & 0x7f) != 0) return false;  // no sizes of 2^56 bytes and more
    for (size_t i = 1; i < size; ++i) value = value << 8 | field[i];
    return true;
  }
  size_t i = 0;
  while (i < size && field[i] == ' ') ++i;
  bool digits = false;
  for (; i < size && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (value >> 60) return false;
    value = value * 8 + (field[i] - '0');
    digits = true;
  }
  for (; i < size; ++i)
    if (field[i] != ' ' && field[i] != 0) return false;
  return digits;
}

// Decimal digits only, as pax headers write numbers.
bool decimalNumber(const std::string& text, uint64_t& value) {
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9' || value >> 59) return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return !text.empty();
}

bool allZero(const uint8_t* block) {
  for (size_t i = 0; i < BLOCK; ++i)
    if (block[i] != 0) return false;
  return true;
}

// Whether the header's checksum field holds the sum of its bytes, the field
// counted as spaces (some old writers summed signed bytes).
bool checksumRight(const uint8_t* header) {
  uint64_t stored = 0;
  if (!numberField(header + 148, 8, stored)) return false;
  uint64_t unsignedSum = 0;
  int64_t signedSum = 0;
  for (size_t i = 0; i < BLOCK; ++i) {
    const uint8_t byte = i >= 148 && i < 156 ? ' ' : header[i];
    unsignedSum += byte;
    signedSum += static_cast<int8_t>(byte);
  }
  return stored == unsignedSum || static_cast<int64_t>(stored) == signedSum;
}

}  // namespace

TarReader::TarReader(FileStart fileStart, FileBytes fileBytes)
    : fileStart_(std::move(fileStart)), fileBytes_(std::move(fileBytes)) {}

void TarReader::startPadding() {
  left_ = (BLOCK - dataSize_ % BLOCK) % BLOCK;
  part_ = left_ > 0 ? Part::Padding : Part::Header;
}

bool TarReader::takeHeader(std::string& error) {
  if (allZero(header_)) {
    // The end-of-archive block (writers add another, and pad to a record).
    part_ = Part::Ended;
    return true;
  }
  if (!checksumRight(header_)) {
    error = "a header's checksum is wrong" +
            (current_.empty() ? std::string() : " (after " + current_ + ")");
    return false;
  }
  const char type = static_cast<char>(header_[156]);
  std::string name = textField(header_, 100);
  // The ustar name prefix; GNU's header keeps other fields there.
  if (std::memcmp(header_ + 257, "ustar\0", 6) == 0) {
    const std::string prefix = textField(header_ + 345, 155);
    if (!prefix.empty()) name = prefix + "/" + name;
  }
  if (!longName_.empty()) name = std::move(longName_);
  longName_.clear();
  uint64_t size = 0;
  if (!numberField(header_ + 124, 12, size)) {
    error = "the size of " + name + " is no number";
    return false;
  }
  if (haveSize_ && type != 'L' && type != 'x') size = paxSize_;
  if (type != 'L' && type != 'x') haveSize_ = false;
  current_ = name;
  dataSize_ = size;
  left_ = size;
  if (type == '0' || type == '\0' || type == '7') {
    if (!fileStart_(name, size, error)) return false;
    part_ = Part::FileData;
  } else if (type == 'L' || type == 'x') {
    if (size > MAX_META_SIZE) {
      error = "a name or extended header of " + std::to_string(size) + " bytes";
      return false;
    }
    metaType_ = type;
    meta_.clear();
    part_ = Part::MetaData;
  } else {
    // Folders, links, global pax headers and the rest: their data (usually
    // none) is passed over.
    part_ = Part::Skipped;
  }
  if (left_ == 0 && part_ != Part::MetaData) startPadding();
  return part_ != Part::MetaData || left_ > 0 || takeMetaData(error);
}

bool TarReader::takeMetaData(std::string& error) {
  if (metaType_ == 'L') {
    longName_ = textField(reinterpret_cast<const uint8_t*>(meta_.data()), meta_.size());
  } else {
    // Records of "LENGTH KEY=VALUE\n", LENGTH counting the whole record.
    size_t at = 0;
    while (at < meta_.size()) {
      const size_t space = meta_.find(' ', at);
      uint64_t length = 0;
      if (space == std::string::npos || !decimalNumber(meta_.substr(at, space - at), length) ||
          length <= space - at || length > meta_.size() - at || meta_[at + length - 1] != '\n') {
        error = "an extended header is damaged";
        return false;
      }
      const std::string record = meta_.substr(space + 1, at + length - 1 - (space + 1));
      const size_t equals = record.find('=');
      const std::string key = record.substr(0, equals);
      const std::string value = equals == std::string::npos ? "" : record.substr(equals + 1);
      if (key == "path") {
        longName_ = value;
      } else if (key == "size") {
        if (!decimalNumber(value, paxSize_)) {
          error = "an extended header's size is no number";
          return false;
        }
        haveSize_ = true;
      }
      at += length;
    }
  }
  startPadding();
  return true;
}

bool TarReader::add(const uint8_t* data, size_t size, std::string& error) {
  while (size > 0) {
    switch (part_) {
      case Part::Ended:
        return true;  // what follows the end block is padding
      case Part::Header: {
        const size_t taken = size < BLOCK - headerSize_ ? size : BLOCK - headerSize_;
        std::memcpy(header_ + headerSize_, data, taken);
        headerSize_ += taken;
        data += taken;
        size -= taken;
        if (headerSize_ == BLOCK) {
          headerSize_ = 0;
          if (!takeHeader(error)) return false;
        }
        break;
      }
      default: {
        const size_t taken = left_ < size ? static_cast<size_t>(left_) : size;
        if (part_ == Part::FileData && !fileBytes_(data, taken, error)) return false;
        if (part_ == Part::MetaData) meta_.append(reinterpret_cast<const char*>(data), taken);
        data += taken;
        size -= taken;
        left_ -= taken;
        if (left_ > 0) break;
        if (part_ == Part::Padding)
          part_ = Part::Header;
        else if (part_ == Part::MetaData) {
          if (!takeMetaData(error)) return false;
        } else
          startPadding();
        break;
      }
    }
  }
  return true;
}

bool TarReader::end(std::string& error) {
  if (part_ == Part::Ended) return true;
  if (part_ == Part::FileData || part_ == Part::MetaData || part_ == Part::Skipped)
    error = "the archive stops inside " + current_;
  else
    error = "the archive stops before its end";
  return false;
}
