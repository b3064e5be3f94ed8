// Fetching a file over HTTP or HTTPS from a byte offset on, so that a cut
// download can go on where it stopped. One implementation per platform:
// libcurl on Linux (download_curl.cpp), WinHTTP on Windows
// (download_winhttp.cpp), which takes the system's certificates and proxy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Where the bytes go as they come.
class DownloadTarget {
 public:
  virtual ~DownloadTarget() = default;
  // The server answered with success. `fromStart` is true when its bytes
  // begin at the file's start (it ignored the asked offset, or none was
  // asked), false when they begin at the offset. `total` is the whole file's
  // length, or -1 when the server did not tell it.
  virtual bool begin(bool fromStart, int64_t total, std::string& error) = 0;
  virtual bool write(const uint8_t* data, size_t size, std::string& error) = 0;
};

struct DownloadRequest {
  std::string url;
  uint64_t offset = 0;       // asked with a Range header when not 0
  long timeoutSeconds = 30;  // to connect, and between any two pieces of data
};

// Fetches the file, handing its bytes to `target`. False, with `error` set,
// when it could not be had whole: `error` then says why in words for one
// line ("the server answered 404 Not Found", "no data came for 30 seconds"),
// or is the target's own error. `status` receives the HTTP status of the
// last response, or 0 when none came.
bool downloadFile(const DownloadRequest& request, DownloadTarget& target, long& status,
                  std::string& error);

// Whether `source` names an address this downloader fetches (http:// or
// https://, in any case) rather than a file.
bool isDownloadAddress(const std::string& source);
