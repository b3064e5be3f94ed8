/*
 * Keeps the process's name for message prefixes and parses unsigned decimal text.
 */
#include "engine/program_text.h"

#include <algorithm>

namespace {

std::string& storedName() {
  static std::string name;
  return name;
}

}  // namespace

void setProgramName(const char* argv0) {
  if (argv0 == nullptr) return;
  std::string name = argv0;
  const size_t slash = name.find_last_of(
#ifdef _WIN32
      "/\\:"
#else
      "/"
#endif
  );
  if (slash != std::string::npos) name.erase(0, slash + 1);
#ifdef _WIN32
  // A name that is just ".exe" is kept, since stripping it would leave nothing.
  if (name.size() > 4) {
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (tail == ".exe") name.resize(name.size() - 4);
  }
#endif
  // A path ending in a separator leaves no name, so the earlier one stays.
  if (!name.empty()) storedName() = name;
}

const std::string& programName() {
  return storedName();
}

std::string programPrefix() {
  return storedName().empty() ? std::string() : storedName() + ": ";
}

std::optional<uint64_t> wholeNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  constexpr uint64_t MOST = uint64_t{1} << 62;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Clamping before the multiplication keeps value * 10 from wrapping; once at MOST the value
    // stays there, yet later characters are still checked.
    value = value > MOST / 10 ? MOST : std::min(MOST, value * 10 + static_cast<uint64_t>(c - '0'));
  }
  return value;
}
