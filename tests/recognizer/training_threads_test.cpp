// How many training threads: the setting, the processors, the limits, and
// the memory the workers' samples may take.
#include "recognizer/training_threads.h"

#include <gtest/gtest.h>

#include <system_error>

#include "recognizer/messages.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "tests/support/training_machine.h"

namespace {

TEST(TrainingThreads, SettingOrProcessorsWithinOneToTheLimit) {
  const std::string cap = std::to_string(MAX_TRAINING_THREADS);
  struct Case {
    const char* setting;
    int32_t processors, expected;
    std::string warning;  // empty: none
  };
  const std::string notWhole = " is not a whole number from 1 to " + cap + "; using ";
  const std::string capped = " is more than the most, " + cap + "; using " + cap;
  const Case cases[] = {
      {nullptr, 4, 4, ""},
      {nullptr, 1, 1, ""},
      {nullptr, 64, MAX_TRAINING_THREADS, ""},
      {"", 6, 6, ""},  // empty is unset
      {"", 64, MAX_TRAINING_THREADS, ""},
      {"1", 16, 1, ""},
      {"3", 16, 3, ""},
      {"007", 16, 7, ""},
      {"8", 2, 8, ""},
      {"21", 2, MAX_TRAINING_THREADS, "NN_TRAINING_THREADS=21" + capped},
      {"500", 2, MAX_TRAINING_THREADS, "NN_TRAINING_THREADS=500" + capped},
      {"99999999999999999999999", 3, MAX_TRAINING_THREADS,
       "NN_TRAINING_THREADS=99999999999999999999999" + capped},
      {"0", 6, 6, "NN_TRAINING_THREADS=0" + notWhole + "6"},
      {"000", 6, 6, "NN_TRAINING_THREADS=000" + notWhole + "6"},
      {"-2", 6, 6, "NN_TRAINING_THREADS=-2" + notWhole + "6"},
      {"+2", 6, 6, "NN_TRAINING_THREADS=+2" + notWhole + "6"},
      {" 2", 6, 6, "NN_TRAINING_THREADS= 2" + notWhole + "6"},
      {"4x", 6, 6, "NN_TRAINING_THREADS=4x" + notWhole + "6"},
      {"2.5", 4, 4, "NN_TRAINING_THREADS=2.5" + notWhole + "4"},
      {"abc", 64, MAX_TRAINING_THREADS, "NN_TRAINING_THREADS=abc" + notWhole + cap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? std::string("'") + c.setting + "'" : "unset");
    std::string warning;
    EXPECT_EQ(trainingThreadsFrom(c.setting, c.processors, warning), c.expected);
    EXPECT_EQ(warning, c.warning);
  }
  // The 32-bit build's own limit.
  EXPECT_EQ(MAX_TRAINING_THREADS, sizeof(void*) == 4 ? 8 : 20);
  EXPECT_GE(availableProcessors(), 1);
}

// The workers hold one group's samples each, at worst those of the largest
// groups at once; a group that does not fit alone holds none.
TEST(TrainingThreads, WorkersWithinTheMemoryBudget) {
  auto counts = [](std::initializer_list<uint32_t> first) {
    GroupRecordCounts c{};
    size_t g = 0;
    for (uint32_t n : first) c[g++] = n;
    return c;
  };
  const uint64_t groupOf100 = 100 * SAMPLE_BYTES;
  struct Case {
    const char* what;
    int32_t requested;
    GroupRecordCounts counts;
    uint64_t budget;
    int32_t expected;
  };
  const Case cases[] = {
      {"plenty", 4, counts({100, 100, 100, 100, 100}), 100 * groupOf100, 4},
      {"two of the largest fit", 8, counts({100, 100, 100, 50}), 2 * groupOf100 + 10, 2},
      {"largest first", 8, counts({10, 100, 10, 10, 10}), groupOf100 + 30 * SAMPLE_BYTES, 4},
      {"one fits", 8, counts({100, 100}), groupOf100, 1},
      {"none fits alone: none holds any", 8, counts({100, 100}), groupOf100 / 2, 8},
      {"the too big ones skipped", 8, counts({1000, 100, 100}), 2 * groupOf100, 8},
      {"empty file", 3, counts({}), SAMPLE_BYTES, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(workersWithinMemory(c.requested, c.counts, c.budget), c.expected);
  }
  EXPECT_EQ(samplesWithin(groupOf100 + SAMPLE_BYTES - 1), 100u);
  // About four times the record's bytes.
  EXPECT_GE(SAMPLE_BYTES, 4u * RECORD_SIZE);
  EXPECT_LT(SAMPLE_BYTES, 4u * RECORD_SIZE + 256);
  EXPECT_EQ(groupTooBigText(7, 2500, uint64_t{16} << 20),
            "group 7 is not trained: its 2500 samples take 30 MiB, more than the 16 MiB the "
            "training may hold in memory");
  EXPECT_EQ(groupTooBigText(0, 1, 2048),
            "group 0 is not trained: its 1 sample takes 13 KiB, more than the 2 KiB the "
            "training may hold in memory");

  // The machine's budget: 1 GiB in a 32-bit build, half the physical memory
  // on others; it is what a training machine starts with, and a test's
  // replaces it.
  const uint64_t machine = trainingMemoryBudget();
  if (sizeof(void*) == 4) {
    EXPECT_EQ(machine, uint64_t{1} << 30);
  }
#if !defined(_WIN32)
  if (sizeof(void*) == 8) {
    const uint64_t physical = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) *
                              static_cast<uint64_t>(sysconf(_SC_PAGE_SIZE));
    EXPECT_EQ(machine, physical / 2);
  }
#endif
  EXPECT_GT(machine, 0u);
  EXPECT_EQ(TrainingMachine{}.memoryBudget, machine);
  EXPECT_EQ(testTrainingMachine(12345).memoryBudget, 12345u);
  EXPECT_EQ(testTrainingMachine(0).memoryBudget, machine);
}

// The refused starts the tests of fewer workers rely on: after the first
// `starts`, every start throws, as the system's refusal does.
TEST(TrainingThreads, AStartTheSystemRefusesThrows) {
  const TrainingMachine refusing = testTrainingMachine(0, 1);
  int32_t ran = 0;
  std::thread first = refusing.startThread([&] { ++ran; });
  first.join();
  EXPECT_THROW(refusing.startThread([&] { ++ran; }), std::system_error);
  EXPECT_THROW(refusing.startThread([&] { ++ran; }), std::system_error);
  std::thread again = testTrainingMachine(0).startThread([&] { ++ran; });
  again.join();
  std::thread plain = startThread([&] { ++ran; });
  plain.join();
  EXPECT_EQ(ran, 3);
}

}  // namespace
