#include "recognizer/display_image.h"

const ClassLabelTable CLASS_LABELS = {{
    "beaver",        "dolphin",
    "otter",         "seal",
    "whale",  // 0
    "aquarium fish", "flatfish",
    "ray",           "shark",
    "trout",  // 1
    "orchids",       "poppies",
    "roses",         "sunflowers",
    "tulips",  // 2
    "bottles",       "bowls",
    "cans",          "cups",
    "plates",  // 3
    "apples",        "mushrooms",
    "oranges",       "pears",
    "sweet peppers",  // 4
    "clock",         "computer keyboard",
    "lamp",          "telephone",
    "television",  // 5
    "bed",           "chair",
    "couch",         "table",
    "wardrobe",  // 6
    "bee",           "beetle",
    "butterfly",     "caterpillar",
    "cockroach",  // 7
    "bear",          "leopard",
    "lion",          "tiger",
    "wolf",  // 8
    "bridge",        "castle",
    "house",         "road",
    "skyscraper",  // 9
    "cloud",         "forest",
    "mountain",      "plain",
    "sea",  // 10
    "camel",         "cattle",
    "chimpanzee",    "elephant",
    "kangaroo",  // 11
    "fox",           "porcupine",
    "possum",        "raccoon",
    "skunk",  // 12
    "crab",          "lobster",
    "snail",         "spider",
    "worm",  // 13
    "baby",          "boy",
    "girl",          "man",
    "woman",  // 14
    "crocodile",     "dinosaur",
    "lizard",        "snake",
    "turtle",  // 15
    "hamster",       "mouse",
    "rabbit",        "shrew",
    "squirrel",  // 16
    "maple",         "oak",
    "palm",          "pine",
    "willow",  // 17
    "bicycle",       "bus",
    "motorcycle",    "pickup truck",
    "train",  // 18
    "lawn - mower",  "rocket",
    "streetcar",     "tank",
    "tractor",  // 19
}};

const char* classLabel(int32_t group, int32_t classInGroup) {
  if (group < 0 || group >= GROUP_COUNT || classInGroup < 0 || classInGroup >= CLASSES_PER_GROUP)
    return "";
  return CLASS_LABELS.labels[group * CLASSES_PER_GROUP + classInGroup];
}
