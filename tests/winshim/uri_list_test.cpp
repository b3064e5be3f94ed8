// The text work under drops and the clipboard: lists of URIs as paths, and
// UTF-8 to wide characters and back.
#include "winshim/uri_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winshim/wide_text.h"

namespace {

TEST(UriList, LocalFilesBecomePathsAndOtherUrisStayAsWritten) {
  struct Case {
    const char* list;
    std::vector<std::string> paths;
  };
  // Scheme and host match in any letter case, and so do the hex digits. A URI naming another host,
  // or no path, stays whole. A broken escape such as %2 or %zz is kept as it stands while the rest
  // of its URI still becomes a path.
  const Case cases[] = {
      {"file:///tmp/a%20b.png\r\n", {"/tmp/a b.png"}},
      {"file://localhost/x/%C3%A9%e6%B0%B4.png", {"/x/\xC3\xA9\xE6\xB0\xB4.png"}},
      {"FILE://LocalHost/y", {"/y"}},
      {"file:/one/slash", {"/one/slash"}},
      {"file://elsewhere/x.png", {"file://elsewhere/x.png"}},
      {"https://example.org/o.png\n", {"https://example.org/o.png"}},
      {"file://", {"file://"}},
      {"file:///bad%2\r\nfile:///bad%zz1", {"/bad%2", "/bad%zz1"}},
      {"file:///p%2520q", {"/p%20q"}},  // decoded once
      {"# a comment\r\n\r\nfile:///a\nfile:///b\n\n", {"/a", "/b"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(pathsOfUriList(c.list), c.paths) << c.list;
}

TEST(WideText, RoundTripsEveryPlaneAndReplacesWhatIsNotUtf8) {
  // One text for each UTF-8 length, from one byte to four.
  const char* const texts[] = {"plain", "\xC3\xA9t\xC3\xA9", "\xE6\xB0\xB4", "\xF0\x9F\xA6\xA6"};
  for (const char* text : texts) EXPECT_EQ(utf8OfWide(wideOfUtf8(text)), text) << text;
  EXPECT_EQ(wideOfUtf8("\xE6\xB0\xB4"), L"\u6C34");
  EXPECT_EQ(wideOfUtf8("\xF0\x9F\xA6\xA6"), L"\U0001F9A6");

  struct Bad {
    const char* text;
    std::wstring wide;
  };
  // Each byte that belongs to no valid sequence becomes its own U+FFFD, so the number of marks
  // equals the number of bad bytes: two for the cut E6 B0, four for F4 90 80 80. The first literal
  // is split because \xFF followed directly by b would be read as one longer escape.
  const Bad bad[] = {
      {"a\xFF"
       "b",
       L"a\uFFFDb"},
      {"\xC0\xAF", L"\uFFFD\uFFFD"},                      // overlong
      {"\xE6\xB0", L"\uFFFD\uFFFD"},                      // cut short
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (const Bad& b : bad) EXPECT_EQ(wideOfUtf8(b.text), b.wide) << b.text;
}

}  // namespace
