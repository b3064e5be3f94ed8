// Included first in every file of the web build: the C++ library of
// Emscripten 3.1.6 (libc++ 13) has no std::bit_cast yet, and the compiler's
// builtin is what later versions of the library call.
#pragma once

#include <version>

#if !defined(__cpp_lib_bit_cast)
#include <bit>

namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From));
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
