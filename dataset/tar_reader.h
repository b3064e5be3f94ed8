// A tar archive read as a stream, in pieces of any size: the regular files'
// names and bytes go to the caller as they come, and nothing but one 512-byte
// header is held. It knows the ustar layout (with its name prefix), GNU long
// names and pax extended headers (path and size), which is what the common
// tar writers produce; links, folders and other entries are passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class TarReader {
 public:
  // A regular file begins: its whole name and its size. Its bytes follow
  // through FileBytes, then the next file begins.
  using FileStart = std::function<bool(const std::string& name, uint64_t size, std::string& error)>;
  using FileBytes = std::function<bool(const uint8_t* data, size_t size, std::string& error)>;

  TarReader(FileStart fileStart, FileBytes fileBytes);

  // The next piece of the archive. False, with `error` set, when the archive
  // is damaged or a callback refused; the reader is spent then.
  bool add(const uint8_t* data, size_t size, std::string& error);
  // The archive's bytes have all come: false when it stopped before its
  // end-of-archive block.
  bool end(std::string& error);

 private:
  enum class Part { Header, FileData, MetaData, Skipped, Padding, Ended };
  bool takeHeader(std::string& error);
  bool takeMetaData(std::string& error);
  void startPadding();

  FileStart fileStart_;
  FileBytes fileBytes_;
  Part part_ = Part::Header;
  uint8_t header_[512];
  size_t headerSize_ = 0;
  uint64_t left_ = 0;      // bytes left of the current entry's data or padding
  uint64_t dataSize_ = 0;  // the current entry's data size
  char metaType_ = 0;      // 'L' or 'x' while reading a long name or pax header
  std::string meta_;       // that entry's bytes
  std::string longName_;   // the next entry's name from a long-name or pax entry
  bool haveSize_ = false;  // a pax header gave the next entry's size
  uint64_t paxSize_ = 0;
  std::string current_;  // the name of the entry being read, for errors
};
