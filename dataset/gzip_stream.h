// A gzip stream unpacked as it comes, in pieces of any size, through zlib:
// one member or several in a row, as gzip itself reads them. (The web page
// unpacks with the browser's own decompression instead.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class GzipStream {
 public:
  using Unpacked = std::function<bool(const uint8_t* data, size_t size, std::string& error)>;
  explicit GzipStream(Unpacked out);
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // The next packed piece; false, with `error` set, when the stream is
  // damaged or `out` refused. The stream is spent then.
  bool add(const uint8_t* data, size_t size, std::string& error);
  // False when the stream stopped inside a member, or had none.
  bool end(std::string& error);

 private:
  bool inflateAvailable(std::string& error);
  struct State;
  std::unique_ptr<State> state_;
  Unpacked out_;
};
