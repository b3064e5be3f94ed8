#include "recognizer/classification.h"

#include "engine/volume.h"

int32_t classifyDisplayImage(Network& network, const DisplayImage& image, ClassAnswer& answer) {
  if (network.layers.empty()) {
    // A group without training records has no network to ask.
    for (float& score : answer.scores) score = 0.0f;
    return -1;
  }
  const Volume input = displayImageToVolume(image);
  forwardNetwork(network, input);
  const Volume& output = lastLayer(network).output;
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
