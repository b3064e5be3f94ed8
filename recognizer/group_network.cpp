/*
 * Makes a group's network to fit the size of its first sample's picture.
 */
#include "recognizer/group_network.h"

void buildGroupNetwork(GroupNetwork& network, const SampleSet& samples, RandomSource& random) {
  if (samples.empty()) return;
  network = makeGroupNetwork(samples.front().image.size(), random);
}
