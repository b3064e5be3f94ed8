/*
 * Holds the class names in one flat table, five consecutive slots to a group, and looks a name up
 * by group and class.
 */
#include "recognizer/class_labels.h"

#include "engine/constants.h"

// One group a line, its five classes in order.
// clang-format off
const ClassLabelTable CLASS_LABELS = {{
    /*  0 */ "beaver", "dolphin", "otter", "seal", "whale",
    /*  1 */ "aquarium fish", "flatfish", "ray", "shark", "trout",
    /*  2 */ "orchids", "poppies", "roses", "sunflowers", "tulips",
    /*  3 */ "bottles", "bowls", "cans", "cups", "plates",
    /*  4 */ "apples", "mushrooms", "oranges", "pears", "sweet peppers",
    /*  5 */ "clock", "computer keyboard", "lamp", "telephone", "television",
    /*  6 */ "bed", "chair", "couch", "table", "wardrobe",
    /*  7 */ "bee", "beetle", "butterfly", "caterpillar", "cockroach",
    /*  8 */ "bear", "leopard", "lion", "tiger", "wolf",
    /*  9 */ "bridge", "castle", "house", "road", "skyscraper",
    /* 10 */ "cloud", "forest", "mountain", "plain", "sea",
    /* 11 */ "camel", "cattle", "chimpanzee", "elephant", "kangaroo",
    /* 12 */ "fox", "porcupine", "possum", "raccoon", "skunk",
    /* 13 */ "crab", "lobster", "snail", "spider", "worm",
    /* 14 */ "baby", "boy", "girl", "man", "woman",
    /* 15 */ "crocodile", "dinosaur", "lizard", "snake", "turtle",
    /* 16 */ "hamster", "mouse", "rabbit", "shrew", "squirrel",
    /* 17 */ "maple", "oak", "palm", "pine", "willow",
    /* 18 */ "bicycle", "bus", "motorcycle", "pickup truck", "train",
    /* 19 */ "lawn - mower", "rocket", "streetcar", "tank", "tractor",
}};
// clang-format on

const char* classLabel(int32_t group, int32_t classInGroup) {
  // Each number is checked by itself, because a sum within the table is not enough: group 0 with
  // class 7 would land on slot 7, which is "ray" of group 1.
  if (group < 0 || group >= GROUP_COUNT || classInGroup < 0 || classInGroup >= CLASSES_PER_GROUP)
    return "";
  // Group 4, class 2 is slot 22, "oranges". The pointer leads into the constant table, so it stays
  // valid and the caller must not free it.
  return CLASS_LABELS.labels[group * CLASSES_PER_GROUP + classInGroup];
}
