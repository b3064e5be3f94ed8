#include "recognizer/classification.h"

#include "engine/kernel_variant.h"
#include "engine/volume.h"

// The names the window, `nnet` and the report write, one group a line, its
// five classes in order. CIFAR-100's own names (dataset/cifar100) are not
// this list: they are the set's file names ("orchid", "lawn_mower",
// "keyboard") in the order of its fine labels, alphabetical over all hundred,
// where these are the words of the set's list by superclass ("orchids",
// "lawn - mower", "computer keyboard"). So each list stays where it is.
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
  if (group < 0 || group >= GROUP_COUNT || classInGroup < 0 || classInGroup >= CLASSES_PER_GROUP)
    return "";
  return CLASS_LABELS.labels[group * CLASSES_PER_GROUP + classInGroup];
}

int32_t classifyDisplayImage(GroupNetwork& network, const DisplayImage& image,
                             ClassAnswer& answer) {
  if (network.empty()) {
    // A group without training records has no network to ask.
    for (float& score : answer.scores) score = 0.0f;
    return -1;
  }
  const Volume input = displayImageToVolume(image);
  forwardGroupNetwork(network, input, activeKernels());
  const Volume& output = network.dense.output;
  for (int32_t k = 0; k < CLASSES_PER_GROUP; ++k) answer.scores[k] = output[k] * 100.0f;
  int32_t best = -1;
  float m = SCORE_FLOOR;
  for (int32_t k = 0; k < CLASSES_PER_GROUP; ++k)
    if (answer.scores[k] > m) {
      m = answer.scores[k];
      best = k;
    }
  return best;
}

void considerGroupAnswer(ClassAnswer& answer, int32_t group, int32_t choice) {
  if (choice < 0 || choice >= CLASSES_PER_GROUP) return;
  const float v = answer.scores[choice];
  if (v > answer.score) {
    answer.score = v;
    answer.group = group;
    answer.classInGroup = choice;
  }
}

ClassAnswer classifyAllGroups(NetworkBank& bank, const DisplayImage& image) {
  ClassAnswer answer;
  for (int32_t g = 0; g < GROUP_COUNT; ++g)
    considerGroupAnswer(answer, g, classifyDisplayImage(bank.network(g), image, answer));
  return answer;
}
