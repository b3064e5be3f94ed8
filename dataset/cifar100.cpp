/*
 * Rewrites CIFAR-100 binary records in place as the program's training records: the first byte,
 * the coarse label, stays as the group, and the second, the fine label from 0 to 99, becomes the
 * class within that group, 0 to 4. One table checks that the two labels agree, another supplies
 * the new byte. Both forms have the same record size, so a separate test tells them apart by the
 * ranges of the label bytes alone.
 */
#include "dataset/cifar100.h"

#include "dataset/training_file.h"
#include "engine/constants.h"

// The file format's names, in fine-label order; the names the program
// writes are another list, by group (recognizer/classification).
const char* const CIFAR_FINE_NAMES[CIFAR_FINE_COUNT] = {
    "apple",       "aquarium_fish", "baby",      "bear",       "beaver",       "bed",
    "bee",         "beetle",        "bicycle",   "bottle",     "bowl",         "boy",
    "bridge",      "bus",           "butterfly", "camel",      "can",          "castle",
    "caterpillar", "cattle",        "chair",     "chimpanzee", "clock",        "cloud",
    "cockroach",   "couch",         "crab",      "crocodile",  "cup",          "dinosaur",
    "dolphin",     "elephant",      "flatfish",  "forest",     "fox",          "girl",
    "hamster",     "house",         "kangaroo",  "keyboard",   "lamp",         "lawn_mower",
    "leopard",     "lion",          "lizard",    "lobster",    "man",          "maple_tree",
    "motorcycle",  "mountain",      "mouse",     "mushroom",   "oak_tree",     "orange",
    "orchid",      "otter",         "palm_tree", "pear",       "pickup_truck", "pine_tree",
    "plain",       "plate",         "poppy",     "porcupine",  "possum",       "rabbit",
    "raccoon",     "ray",           "road",      "rocket",     "rose",         "sea",
    "seal",        "shark",         "shrew",     "skunk",      "skyscraper",   "snail",
    "snake",       "spider",        "squirrel",  "streetcar",  "sunflower",    "sweet_pepper",
    "table",       "tank",          "telephone", "television", "tiger",        "tractor",
    "train",       "trout",         "tulip",     "turtle",     "wardrobe",     "whale",
    "willow_tree", "wolf",          "woman",     "worm",
};

// Superclass of each fine label, to cross-check a record's two label bytes. Each value from 0 to
// 19 occurs exactly five times, which lets the next table number the classes 0 to 4.
const uint8_t CIFAR_FINE_TO_COARSE[CIFAR_FINE_COUNT] = {
    4,  1,  14, 8,  0,  6,  7,  7,  18, 3,   // 0 to 9
    3,  14, 9,  18, 7,  11, 3,  9,  7,  11,  // 10 to 19
    6,  11, 5,  10, 7,  6,  13, 15, 3,  15,  // 20 to 29
    0,  11, 1,  10, 12, 14, 16, 9,  11, 5,   // 30 to 39
    5,  19, 8,  8,  15, 13, 14, 17, 18, 10,  // 40 to 49
    16, 4,  17, 4,  2,  0,  17, 4,  18, 17,  // 50 to 59
    10, 3,  2,  12, 12, 16, 12, 1,  9,  19,  // 60 to 69
    2,  10, 0,  1,  16, 12, 9,  13, 15, 13,  // 70 to 79
    16, 19, 2,  4,  6,  19, 5,  5,  8,  19,  // 80 to 89
    18, 1,  2,  15, 6,  0,  17, 8,  14, 13,  // 90 to 99
};

// Rank of each fine label among the five of its superclass, in ascending order: superclass 4 holds
// 0, 51, 53, 57 and 83, which map to 0, 1, 2, 3 and 4. The two tables must change together.
const uint8_t CIFAR_FINE_TO_CLASS_IN_GROUP[CIFAR_FINE_COUNT] = {
    0, 0, 0, 0, 0, 0, 0, 1, 0, 0,  // 0 to 9
    1, 1, 0, 1, 2, 0, 2, 1, 3, 1,  // 10 to 19
    1, 2, 0, 0, 4, 2, 0, 0, 3, 1,  // 20 to 29
    1, 3, 1, 1, 0, 2, 0, 2, 4, 1,  // 30 to 39
    2, 0, 1, 2, 2, 1, 3, 0, 2, 2,  // 40 to 49
    1, 1, 1, 2, 0, 2, 2, 3, 3, 3,  // 50 to 59
    3, 4, 1, 1, 2, 2, 3, 2, 3, 1,  // 60 to 69
    2, 4, 3, 3, 3, 4, 4, 2, 3, 3,  // 70 to 79
    4, 2, 3, 4, 3, 3, 3, 4, 3, 4,  // 80 to 89
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // 90 to 99
};

// Every check comes before the single write, so a rejected record keeps its bytes. `index` counts
// from 0 and serves only the message.
bool convertCifar100Record(uint8_t* record, size_t index, std::string& error) {
  const uint8_t coarse = record[0], fine = record[1];
  const std::string where = "record " + std::to_string(index) + ": ";
  if (coarse >= 20) {
    error = where + "coarse label " + std::to_string(coarse) + " is not below 20";
    return false;
  }
  // Has to come before the lookups below, which index 100-entry tables with this byte.
  if (fine >= CIFAR_FINE_COUNT) {
    error = where + "fine label " + std::to_string(fine) + " is not below 100";
    return false;
  }
  if (CIFAR_FINE_TO_COARSE[fine] != coarse) {
    error = where + "fine label " + std::to_string(fine) + " (" + CIFAR_FINE_NAMES[fine] +
            ") belongs to superclass " + std::to_string(CIFAR_FINE_TO_COARSE[fine]) + ", not " +
            std::to_string(coarse);
    return false;
  }
  // Labels (4, 51) become (4, 1). Converting that record again would fail, since fine label 1
  // belongs to superclass 1.
  record[1] = CIFAR_FINE_TO_CLASS_IN_GROUP[fine];
  return true;
}

// Stops at the first bad record. Those before it are already rewritten, so after a false return
// the buffer may mix both forms.
bool convertCifar100Records(uint8_t* bytes, size_t length, std::string& error) {
  if (length == 0) {
    error = "the file is empty";
    return false;
  }
  if (length % RECORD_SIZE != 0) {
    error = "length " + std::to_string(length) + " is not a whole number of " +
            std::to_string(RECORD_SIZE) + "-byte records";
    return false;
  }
  const size_t records = length / RECORD_SIZE;
  for (size_t i = 0; i < records; ++i)
    if (!convertCifar100Record(bytes + i * RECORD_SIZE, i, error)) return false;
  return true;
}

// A single second byte outside the class range marks the whole buffer as unconverted, since
// conversion leaves only 0 to 4 there.
bool looksConverted(const uint8_t* bytes, size_t length) {
  if (length == 0 || length % RECORD_SIZE != 0) return false;
  // A training file's first byte is a group, below 20 as a coarse label is:
  // a file with larger ones is no file of either kind, and is told so by the
  // conversion.
  for (size_t i = 0; i < length / RECORD_SIZE; ++i)
    if (bytes[i * RECORD_SIZE] >= GROUP_COUNT || bytes[i * RECORD_SIZE + 1] >= CLASSES_PER_GROUP)
      return false;
  return true;
}
