// Downloads through libcurl, with OpenSSL and the system's certificates.
#include <curl/curl.h>

#include <cstring>
#include <mutex>

#include "tools/download.h"

namespace {

struct Transfer {
  CURL* curl = nullptr;
  DownloadTarget* target = nullptr;
  uint64_t offset = 0;
  bool begun = false;
  bool targetRefused = false;  // `error` holds the target's own reason
  std::string statusLine;      // the last response's first line, for errors
  std::string error;
  uint64_t received = 0;
  int64_t expected = -1;  // the body's length, when told
};

// The status and what follows the number in "HTTP/1.1 404 Not Found".
std::string statusWords(const std::string& line, long status) {
  const size_t first = line.find(' ');
  if (first == std::string::npos) return std::to_string(status);
  std::string words = line.substr(first + 1);
  while (!words.empty() && (words.back() == '\r' || words.back() == '\n' || words.back() == ' '))
    words.pop_back();
  return words.empty() ? std::to_string(status) : words;
}

// The response's headers are in: a success goes to the target, anything
// else is the error.
bool beginResponse(Transfer& t) {
  t.begun = true;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200 && status != 206) {
    t.error = "the server answered " + statusWords(t.statusLine, status);
    return false;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  t.expected = length;
  const bool fromStart = status == 200 || t.offset == 0;
  const int64_t total =
      length < 0 ? -1
                 : static_cast<int64_t>(length) + (fromStart ? 0 : static_cast<int64_t>(t.offset));
  if (!t.target->begin(fromStart, total, t.error)) {
    t.targetRefused = true;
    return false;
  }
  return true;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) t.statusLine.assign(data, length);
  return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  // A length other than the one given stops the transfer.
  if (!t.begun && !beginResponse(t)) return length == 0 ? 1 : 0;
  if (!t.target->write(reinterpret_cast<const uint8_t*>(data), length, t.error)) {
    t.targetRefused = true;
    return length == 0 ? 1 : 0;
  }
  t.received += length;
  return length;
}

std::string failure(const Transfer& t, CURLcode code, const char* detail, long timeout) {
  if (!t.error.empty()) return t.error;
  const std::string seconds = std::to_string(timeout) + (timeout == 1 ? " second" : " seconds");
  const std::string said = *detail != '\0' ? detail : curl_easy_strerror(code);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "the server's name could not be looked up (is there a network?): " + said;
    case CURLE_COULDNT_CONNECT:
      return "no connection could be made (" + said + ")";
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connected = 0;
      curl_easy_getinfo(t.curl, CURLINFO_CONNECT_TIME_T, &connected);
      if (connected == 0) return "no connection within " + seconds;
      return "no data came for " + seconds;
    }
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      if (t.expected >= 0)
        return "the connection was closed after " + std::to_string(t.received) + " of " +
               std::to_string(t.expected) + " bytes";
      return "the connection was closed early (" + said + ")";
    default:
      return said;
  }
}

}  // namespace

bool downloadFile(const DownloadRequest& request, DownloadTarget& target, long& status,
                  std::string& error) {
  status = 0;
  static std::once_flag started;
  std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Transfer t;
  t.curl = curl_easy_init();
  if (t.curl == nullptr) {
    error = "libcurl could not start";
    return false;
  }
  t.target = &target;
  t.offset = request.offset;
  char detail[CURL_ERROR_SIZE] = "";
  const std::string range = std::to_string(request.offset) + "-";
  curl_easy_setopt(t.curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(t.curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t.curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t.curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(t.curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(t.curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(t.curl, CURLOPT_USERAGENT, "nnet");
  curl_easy_setopt(t.curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(t.curl, CURLOPT_CONNECTTIMEOUT, request.timeoutSeconds);
  // A transfer slower than a byte a second for that long has stalled.
  curl_easy_setopt(t.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(t.curl, CURLOPT_LOW_SPEED_TIME, request.timeoutSeconds);
  // CURLOPT_RANGE, not CURLOPT_RESUME_FROM: a server that ignores the range
  // and sends the whole file is then taken, not an error.
  if (request.offset > 0) curl_easy_setopt(t.curl, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(t.curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(t.curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &t);
  CURLcode code = curl_easy_perform(t.curl);
  // A response without a body never reached onBody.
  if (code == CURLE_OK && !t.begun && !beginResponse(t)) code = CURLE_WRITE_ERROR;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  const bool ok = code == CURLE_OK;
  if (!ok) error = failure(t, code, detail, request.timeoutSeconds);
  curl_easy_cleanup(t.curl);
  return ok;
}
