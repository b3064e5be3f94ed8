// The engine tests check the plain passes, the reference that every faster
// kernel must match bit for bit; the training digest also runs the kernels
// the program would pick on this machine.
#include <gtest/gtest.h>

#include "engine/kernel_variant.h"

namespace {

class PlainPasses : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(setKernelVariant(KernelVariant::Plain)); }
};

[[maybe_unused]] ::testing::Environment* const plainPasses =
    ::testing::AddGlobalTestEnvironment(new PlainPasses);

}  // namespace
