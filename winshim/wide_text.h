// UTF-8 and the platform's wide characters (wchar_t: UTF-32 here, UTF-16
// on Windows; both are handled, so the code reads the same everywhere).
#pragma once

#include <string>
#include <string_view>

// Bytes that are not UTF-8 become U+FFFD, one for each.
std::wstring wideOfUtf8(std::string_view text);
// A lone surrogate becomes U+FFFD.
std::string utf8OfWide(std::wstring_view text);
