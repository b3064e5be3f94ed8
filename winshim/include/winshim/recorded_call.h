// One call that the shim received, as the test hooks record it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ShimCall {
  std::string function;
  std::vector<long long> args;  // handles as their values
  std::string text;             // text arguments (window title, DrawTextA text, ...)
};

inline long long handleValue(const void* handle) {
  return static_cast<long long>(reinterpret_cast<intptr_t>(handle));
}
