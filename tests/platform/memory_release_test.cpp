#include "platform/memory_release.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "dataset/training_file.h"

namespace {

bool alignedTo(const void* p, std::uintptr_t alignment) {
  return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

// Samples made in a private heap hold their values and their alignment, are
// freed on another thread too, and the heap outlives them; what is made
// outside it (a string after, a nested ordinary heap) lives on after it.
TEST(PrivateHeap, HoldsSamplesUntilTheyAreFreed) {
  std::string after;
  {
    PrivateHeap heap;
    SampleSet samples = heap.allocateIn([] {
      SampleSet made;
      for (int i = 0; i < 300; ++i) {
        TrainingSample sample{Volume(VolumeSize{32, 32, 3}), Volume(VolumeSize{5, 1, 1})};
        sample.image[0] = static_cast<float>(i);
        sample.target[i % 5] = 1.0f;
        made.push_back(std::move(sample));
      }
      return made;
    });
    after = std::string(1000, 'x');  // the ordinary heap again
    ASSERT_EQ(samples.size(), 300u);
    for (int i = 0; i < 300; ++i) {
      const TrainingSample& sample = samples[static_cast<size_t>(i)];
      EXPECT_EQ(sample.image[0], static_cast<float>(i));
      EXPECT_EQ(sample.target[i % 5], 1.0f);
      EXPECT_TRUE(alignedTo(sample.image.data.data(), 64)) << i;
    }
    // A block of the heap freed by another thread.
    auto moved = std::make_unique<SampleSet>(std::move(samples));
    std::thread([&] { moved.reset(); }).join();
    // Plain, array and nothrow blocks of every alignment.
    heap.allocateIn([] {
      for (std::size_t alignment : {1, 8, 16, 64, 4096}) {
        void* p = ::operator new (100, std::align_val_t{alignment});
        EXPECT_TRUE(alignedTo(p, alignment)) << alignment;
        ::operator delete (p, std::align_val_t{alignment});
      }
      delete[] new char[10];
      delete new (std::nothrow) int(3);
      return 0;
    });
    releaseFreeMemory();
  }
  EXPECT_EQ(after, std::string(1000, 'x'));
}

#ifdef _WIN32
// The Windows allocation calls, which this program defines: a size no heap
// can give is refused as the standard says, in a private heap or not.
TEST(PrivateHeap, RefusesWhatCannotBeHad) {
  volatile std::size_t huge = SIZE_MAX - 8;  // unknown to the compiler
  PrivateHeap heap;
  heap.allocateIn([&] {
    EXPECT_THROW(static_cast<void>(::operator new(huge)), std::bad_alloc);
    EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
    return 0;
  });
  EXPECT_THROW(static_cast<void>(::operator new(huge)), std::bad_alloc);
}
#endif

}  // namespace
