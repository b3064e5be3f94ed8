/*
 * Splits a list into lines and turns each entry into a local path or keeps it as written.
 * pathsOfUriList cuts lines off the front of its view and passes those that hold an entry to
 * localPath, which strips scheme and host and has percentDecoded turn the rest into bytes. An
 * empty string from localPath means the entry names no file here, and the caller then keeps the
 * line itself.
 */
#include "uri_list.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX as the byte XX; a % without two hex digits stays as it is.
std::string percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Only `text` is lowered, so `prefix` must be given in lower case or it never matches.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The path of a file URI on this machine; empty for any other URI.
std::string localPath(std::string_view uri) {
  if (!startsWithNoCase(uri, "file:")) return {};
  std::string_view rest = uri.substr(5);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    std::string_view host = rest.substr(0, slash);
    // The size test makes the prefix match a whole-name match: "localhost.example" is refused,
    // "LOCALHOST" passes.
    if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost"))) return {};
    rest.remove_prefix(slash);
  }
  // file:/path, as some programs write it, names a path too.
  if (rest.empty() || rest[0] != '/') return {};
  return percentDecoded(rest);
}

}  // namespace

std::vector<std::string> pathsOfUriList(std::string_view list) {
  std::vector<std::string> paths;
  while (!list.empty()) {
    size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    // A last line without a newline takes all that is left, which ends the loop.
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    std::string path = localPath(line);
    paths.push_back(path.empty() ? std::string(line) : path);
  }
  return paths;
}
