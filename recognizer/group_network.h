// The twenty group networks, and the network of one group made for its
// samples. The layout itself is engine/group_layout.h.
#pragma once

#include <array>
#include <cstdint>

#include "dataset/training_file.h"
#include "engine/group_network.h"
#include "engine/random.h"

// One network per group; a group without records keeps an empty one.
struct NetworkBank {
  std::array<GroupNetwork, GROUP_COUNT> networks;
  GroupNetwork& network(int32_t group) { return networks[static_cast<size_t>(group)]; }
  const GroupNetwork& network(int32_t group) const { return networks[static_cast<size_t>(group)]; }
};

// The group network for the samples' pictures, its weights drawn from
// `random`. An empty set leaves it empty and draws nothing (a group without
// records has no network).
void buildGroupNetwork(GroupNetwork& network, const SampleSet& samples,
                       RandomSource& random = sharedRandomSource());
