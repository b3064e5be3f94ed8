// The learned filters of a group's network as one picture: the first
// convolution layer's filters side by side, each weight FILTER_SCALE pixels
// square, each filter's weights spread over 0..255 on their own (red, green
// and blue from its three input channels); the gaps between them are
// transparent. The report page shows it, and so does the web page.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/convolution.h"
#include "engine/group_network.h"

constexpr int32_t FILTER_SCALE = 8;  // pixels a filter weight
constexpr int32_t FILTER_GAP = 6;    // between two filters

// The network's convolution; null for an empty network (a group without
// records has none).
const ConvolutionLayer* filtersOf(const GroupNetwork& network);

struct FiltersPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;  // top row first, 4 bytes a pixel
};

FiltersPicture filtersPicture(const ConvolutionLayer& conv);
