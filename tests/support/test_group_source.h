// A group source for tests: each group the ticks ask for is handed to a
// function of the test's own instead of being trained.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "recognizer/group_source.h"

class TestGroupSource : public GroupSource {
 public:
  using Give = std::function<void(int32_t group, GroupNetwork& network)>;
  explicit TestGroupSource(Give give) : give_(std::move(give)) {}
  void giveGroup(int32_t group, GroupNetwork& network) override { give_(group, network); }

 private:
  const Give give_;
};
