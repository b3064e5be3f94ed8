// Downloads through WinHTTP, the system's own HTTP client: it takes the
// system's certificates and its proxy settings.
#include <windows.h>
#include <winhttp.h>

#include <vector>

#include "platform/file_system.h"
#include "tools/download.h"

namespace {

// Owns one WinHTTP handle and closes it at the end of its scope. Copying is deleted because two
// owners would close the same handle twice. In downloadFile the locals go in reverse order:
// request, then connection, then session.
struct Handle {
  HINTERNET h = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
};

// Where a transfer was when it failed: a time-out means another thing in
// each.
enum class Phase { Connecting, Waiting, Reading };

std::string seconds(long count) {
  return std::to_string(count) + (count == 1 ? " second" : " seconds");
}

// The system's words for a WinHTTP error, from winhttp.dll's messages.
std::string systemWords(DWORD code) {
  wchar_t* text = nullptr;
  // ALLOCATE_BUFFER makes the system allocate the text and store its address in `text`, hence the
  // cast and the LocalFree below. IGNORE_INSERTS leaves marks such as %1 alone, as no arguments
  // are passed for them. FROM_SYSTEM covers codes that winhttp.dll has no message for, such as the
  // socket errors.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
  if (text != nullptr) LocalFree(text);
  // The ending goes so that the code can follow in brackets on the same line.
  while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' || words.back() == L'.'))
    words.pop_back();
  return (words.empty() ? "error" : utf8OfWide(words)) + " (" + std::to_string(code) + ")";
}

// Only a time-out looks at `phase` and `timeout`; Waiting and Reading share their words. With a
// timeout of 30, Connecting gives "no connection within 30 seconds".
std::string failure(DWORD code, Phase phase, long timeout) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // as Wine's WinHTTP tells it
      return phase == Phase::Connecting ? "no connection within " + seconds(timeout)
                                        : "no data came for " + seconds(timeout);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "the server's name could not be looked up (is there a network?)";
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
      return "no connection could be made (" + systemWords(code) + ")";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "the secure connection failed (" + systemWords(code) + ")";
    default:
      return systemWords(code);
  }
}

// A response header as text, or empty when the response has none.
std::wstring headerText(HINTERNET request, DWORD which) {
  DWORD size = 0;
  // Asks for the size only: without a buffer the call fails but sets `size` to the bytes needed. A
  // size still at 0 means there is nothing to fetch.
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (size == 0) return L"";
  // `size` counts bytes, not characters. "1234" with its terminator takes 10 bytes, so 6 elements
  // are made; the spare zero ends the text in any case.
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return L"";
  return std::wstring(text.data());
}

// Gives -1 when the length is missing, is not all digits or is too large; the caller then treats
// the size as unknown.
int64_t contentLength(HINTERNET request) {
  const std::wstring text = headerText(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (text.empty()) return -1;
  int64_t length = 0;
  for (const wchar_t c : text) {
    // The limit is tested before the multiplication, so that length * 10 + 9 still fits in an
    // int64_t.
    if (c < L'0' || c > L'9' || length > (INT64_MAX - 9) / 10) return -1;
    length = length * 10 + (c - L'0');
  }
  return length;
}

}  // namespace

// Asks for the file from request.offset on and passes the body to `target`: one begin, then a
// write for each block. On false, `error` says why, and blocks already written stay with the
// target, so a caller can resume after them. `status` stays 0 until the server has answered; the
// caller uses it to recognise a 416.
bool downloadFile(const DownloadRequest& request, DownloadTarget& target, long& status,
                  std::string& error) {
  status = 0;
  const std::wstring url = wideOfUtf8(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks for a pointer into `url` instead of a copy. The parts
  // are therefore not zero-terminated, and `url` must outlive them.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) {
    error = "the address cannot be read (" + systemWords(GetLastError()) + ")";
    return false;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The query is cracked apart from the path: "/a?b=1" comes as "/a" and "?b=1", and the request
  // needs both.
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  // The automatic proxy (the system's settings, and a proxy script where
  // they name one) came with Windows 8.1; older ones refuse it and get the
  // default proxy of netsh winhttp.
  Handle session(WinHttpOpen(L"nnet", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (session.h == nullptr)
    session.h = WinHttpOpen(L"nnet", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
  if (session.h == nullptr) {
    error = "WinHTTP could not start (" + systemWords(GetLastError()) + ")";
    return false;
  }
  const int milliseconds = static_cast<int>(request.timeoutSeconds * 1000);
  WinHttpSetTimeouts(session.h, milliseconds, milliseconds, milliseconds, milliseconds);

  // `failed` captures `phase` by reference, so each later change of it changes what a time-out is
  // said to mean.
  Phase phase = Phase::Connecting;
  auto failed = [&](DWORD code) {
    error = failure(code, phase, request.timeoutSeconds);
    return false;
  };
  // No network traffic happens yet. The name is looked up and the connection made in
  // WinHttpSendRequest, which is why the phase stays Connecting until that returns.
  const Handle connection(WinHttpConnect(session.h, host.c_str(), parts.nPort, 0));
  if (connection.h == nullptr) return failed(GetLastError());
  const Handle http(WinHttpOpenRequest(
      connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
      parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (http.h == nullptr) return failed(GetLastError());
  // The wait for the response's headers has a time-out of its own (90
  // seconds unless set).
  DWORD responseTimeout = static_cast<DWORD>(milliseconds);
  WinHttpSetTimeouts(http.h, milliseconds, milliseconds, milliseconds, milliseconds);
  WinHttpSetOption(http.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                   sizeof responseTimeout);
  // An offset of 1000 gives "Range: bytes=1000-", which means everything from byte 1000 to the
  // end.
  const std::wstring range =
      request.offset > 0 ? L"Range: bytes=" + std::to_wstring(request.offset) + L"-" : L"";
  if (!WinHttpSendRequest(http.h, range.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : range.c_str(),
                          range.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0,
                          0))
    return failed(GetLastError());
  phase = Phase::Waiting;
  if (!WinHttpReceiveResponse(http.h, nullptr)) return failed(GetLastError());

  // `code` stays 0 if the status cannot be read, and 0 is refused below like any other unexpected
  // status.
  DWORD code = 0, size = sizeof code;
  WinHttpQueryHeaders(http.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
  status = static_cast<long>(code);
  if (code != 200 && code != 206) {
    const std::wstring words = headerText(http.h, WINHTTP_QUERY_STATUS_TEXT);
    error = "the server answered " + std::to_string(code);
    if (!words.empty()) error += std::string(" ").append(utf8OfWide(words));
    return false;
  }
  const int64_t expected = contentLength(http.h);
  // A server may ignore the range and answer 200 with the whole file. The target must then drop
  // what it holds, or the start of the file would be in it twice.
  const bool fromStart = code == 200 || request.offset == 0;
  // The length of a 206 covers only the part sent: an offset of 1000 with 500 bytes to come makes
  // a total of 1500.
  const int64_t total =
      expected < 0 ? -1 : expected + (fromStart ? 0 : static_cast<int64_t>(request.offset));
  if (!target.begin(fromStart, total, error)) return false;

  phase = Phase::Reading;
  std::vector<uint8_t> buffer(256 * 1024);
  // Counts this response's bytes only, so it is compared with `expected`, not with `total`.
  int64_t received = 0;
  auto cut = [&](const std::string& why) {
    error = expected >= 0 ? "the connection was closed after " + std::to_string(received) + " of " +
                                std::to_string(expected) + " bytes"
                          : why;
    return false;
  };
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(http.h, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
      const DWORD readError = GetLastError();
      if (readError == ERROR_WINHTTP_CONNECTION_ERROR || readError == WSAECONNRESET)
        return cut(systemWords(readError));
      return failed(readError);
    }
    // A successful read of zero bytes marks the end of the body.
    if (got == 0) break;
    if (!target.write(buffer.data(), got, error)) return false;
    received += got;
  }
  // The body can also end early without a read error; unchecked, a short file would pass as whole.
  // With no known length, the end is taken as it comes.
  if (expected >= 0 && received < expected) return cut("");
  return true;
}
