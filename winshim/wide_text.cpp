/*
 * Converts between UTF-8 and wide text one code point at a time. Each direction decodes a code
 * point, checks it, and hands it to an append helper that encodes it for the other side. The
 * helpers check nothing, so the callers put U+FFFD in place of bad values first. Malformed input
 * never stops a conversion.
 */
#include "wide_text.h"

#include <cstdint>

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// With 16-bit wchar_t, a code past U+FFFF becomes a surrogate pair: U+1F600 less 0x10000 is
// 0xF600, giving D83D and DE00.
void appendWide(std::wstring& out, char32_t code) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
      return;
    }
  }
  out.push_back(static_cast<wchar_t>(code));
}

void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

bool isSurrogate(char32_t code) {
  return code >= 0xD800 && code <= 0xDFFF;
}

}  // namespace

std::wstring wideOfUtf8(std::string_view text) {
  std::wstring out;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    // The lead byte's high bits give the length; 0 marks a byte that can't start a character, such
    // as a stray continuation byte.
    int length = lead < 0x80         ? 1
                 : (lead >> 5) == 6  ? 2
                 : (lead >> 4) == 14 ? 3
                 : (lead >> 3) == 30 ? 4
                                     : 0;
    char32_t code = length == 1   ? lead
                    : length == 2 ? lead & 0x1F
                    : length == 3 ? lead & 0x0F
                                  : lead & 0x07;
    // Checked before the loop below, so a sequence cut off by the end of the text is never read
    // past it.
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      valid = (next >> 6) == 2;
      code = code << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the 0x80 that two bytes must reach, so it is refused.
    if (valid && (code < SMALLEST[length] || code > 0x10FFFF || isSurrogate(code))) valid = false;
    if (!valid) {
      appendWide(out, REPLACEMENT);
      // Skips one byte, not `length`, so good characters after a bad lead survive: E2 41 42 gives
      // U+FFFD, A, B.
      ++i;
      continue;
    }
    appendWide(out, code);
    i += static_cast<size_t>(length);
  }
  return out;
}

std::string utf8OfWide(std::wstring_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    auto code = static_cast<char32_t>(text[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      code &= 0xFFFF;
      if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size()) {
        auto low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          appendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
          ++i;
          continue;
        }
      }
    }
    // A pair joined above never gets here. With 32-bit wchar_t nothing is joined, so each half of
    // a pair becomes its own U+FFFD.
    if (isSurrogate(code) || code > 0x10FFFF) code = REPLACEMENT;
    appendUtf8(out, code);
  }
  return out;
}
