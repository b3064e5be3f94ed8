#include "dataset/gzip_stream.h"

#include <zlib.h>

#include <vector>

struct GzipStream::State {
  z_stream z{};
  bool started = false;   // inflateInit2 done
  bool inMember = false;  // between a member's first byte and its end
  bool sawMember = false;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(256 * 1024);
};

GzipStream::GzipStream(Unpacked out) : state_(std::make_unique<State>()), out_(std::move(out)) {}

GzipStream::~GzipStream() {
  if (state_->started) inflateEnd(&state_->z);
}

bool GzipStream::add(const uint8_t* data, size_t size, std::string& error) {
  State& s = *state_;
  if (!s.started) {
    // 16 + MAX_WBITS: a gzip header and trailer around the deflate data.
    if (inflateInit2(&s.z, 16 + MAX_WBITS) != Z_OK) {
      error = "zlib could not start";
      return false;
    }
    s.started = true;
  }
  // Fed in pieces that zlib's counters hold.
  while (size > 0) {
    const uInt piece = size < (1u << 30) ? static_cast<uInt>(size) : (1u << 30);
    s.z.next_in = const_cast<Bytef*>(data);
    s.z.avail_in = piece;
    data += piece;
    size -= piece;
    if (!inflateAvailable(error)) return false;
  }
  return true;
}

bool GzipStream::inflateAvailable(std::string& error) {
  State& s = *state_;
  // Until the input is used up and zlib holds no more output.
  bool bufferFilled = false;
  while (s.z.avail_in > 0 || bufferFilled) {
    if (!s.inMember) {
      if (s.z.avail_in == 0) break;
      // A member's first byte; what follows a member must be another.
      s.inMember = true;
      if (s.sawMember && inflateReset(&s.z) != Z_OK) {
        error = "zlib could not start again";
        return false;
      }
    }
    s.z.next_out = s.buffer.data();
    s.z.avail_out = static_cast<uInt>(s.buffer.size());
    const int result = inflate(&s.z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      error = std::string("the gzip data is damaged (") + (s.z.msg ? s.z.msg : "zlib error") + ")";
      return false;
    }
    const size_t produced = s.buffer.size() - s.z.avail_out;
    if (produced > 0 && !out_(s.buffer.data(), produced, error)) return false;
    bufferFilled = s.z.avail_out == 0;
    if (result == Z_STREAM_END) {
      s.inMember = false;
      s.sawMember = true;
      bufferFilled = false;
    } else if (result == Z_BUF_ERROR && !bufferFilled) {
      break;  // zlib wants more input
    }
  }
  return true;
}

bool GzipStream::end(std::string& error) {
  const State& s = *state_;
  if (s.inMember) {
    error = "the gzip data stops early (the file is cut short)";
    return false;
  }
  if (!s.sawMember) {
    error = "there is no gzip data";
    return false;
  }
  return true;
}
