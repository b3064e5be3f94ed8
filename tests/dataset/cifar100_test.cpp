/*
 * Checks the CIFAR-100 label tables against the recognizer's own class labels, then the conversion
 * of whole records in place. A record starts with a superclass byte and a fine label byte, and
 * conversion turns the second into the class number 0 to 4 within that superclass. Input of a
 * wrong length or with labels that don't fit is refused with a reason.
 */
#include "dataset/cifar100.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "dataset/training_file.h"
#include "recognizer/classification.h"
#include "tests/support/records.h"

namespace {

TEST(Cifar100Test, EverySuperclassHasFiveFineLabelsInAscendingOrder) {
  for (int32_t g = 0; g < 20; ++g) {
    std::vector<int32_t> fines;
    for (int32_t f = 0; f < CIFAR_FINE_COUNT; ++f)
      if (CIFAR_FINE_TO_COARSE[f] == g) fines.push_back(f);
    ASSERT_EQ(fines.size(), 5u) << g;
    for (int32_t k = 0; k < 5; ++k) {
      const int32_t f = fines[static_cast<size_t>(k)];
      EXPECT_EQ(CIFAR_FINE_TO_CLASS_IN_GROUP[f], k) << CIFAR_FINE_NAMES[f];
      // Our label names the same thing, if in other words ("maple" for
      // maple_tree, "computer keyboard" for keyboard, plurals).
      std::string stem = CIFAR_FINE_NAMES[f];
      // At most four letters are kept, fewer if an underscore comes first: maple_tree gives
      // "mapl".
      stem = stem.substr(0, std::min(stem.find('_'), size_t{4}));
      EXPECT_NE(std::string(classLabel(g, k)).find(stem), std::string::npos)
          << CIFAR_FINE_NAMES[f] << " vs " << classLabel(g, k);
    }
  }
  for (int32_t f = 1; f < CIFAR_FINE_COUNT; ++f)
    EXPECT_LT(std::strcmp(CIFAR_FINE_NAMES[f - 1], CIFAR_FINE_NAMES[f]), 0);
}

TEST(Cifar100Test, ConvertsTheSecondByteOnly) {
  // lawn_mower (41), apple (0), sweet_pepper (83), keyboard (39), worm (99).
  const struct {
    uint8_t coarse, fine, classInGroup;
  } cases[] = {{19, 41, 0}, {4, 0, 0}, {4, 83, 4}, {5, 39, 1}, {13, 99, 4}, {1, 1, 0}};
  std::vector<uint8_t> bytes, expected;
  for (const auto& c : cases) {
    auto r = patternedRecord(c.coarse, c.fine);
    bytes.insert(bytes.end(), r.begin(), r.end());
    r[1] = c.classInGroup;
    expected.insert(expected.end(), r.begin(), r.end());
  }
  std::string error;
  ASSERT_TRUE(convertCifar100Records(bytes.data(), bytes.size(), error)) << error;
  EXPECT_EQ(bytes, expected);
}

TEST(Cifar100Test, RefusesMalformedInput) {
  const struct {
    size_t length;
    uint8_t coarse, fine;
    const char* says;
  } cases[] = {{0, 4, 0, "the file is empty"},          {RECORD_SIZE + 1, 4, 0, "length 3075"},
               {RECORD_SIZE - 1, 4, 0, "length 3073"},  {RECORD_SIZE, 20, 0, "coarse label 20"},
               {RECORD_SIZE, 4, 100, "fine label 100"}, {RECORD_SIZE, 3, 0, "superclass 4, not 3"}};
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = patternedRecord(c.coarse, c.fine);
    // The length cases carry the valid pair 4 and 0, so only the length can be refused. The buffer
    // keeps two bytes even when the converter is told 0.
    bytes.resize(std::max(c.length, size_t{2}));
    std::string error;
    EXPECT_FALSE(convertCifar100Records(bytes.data(), c.length, error)) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

}  // namespace
