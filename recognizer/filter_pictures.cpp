/*
 * Paints a convolution layer's weights into an RGBA buffer that starts fully transparent, so the
 * gaps need no drawing. Each filter is scaled by its own lowest and highest weight, so brightness
 * cannot be compared from one filter to the next.
 */
#include "recognizer/filter_pictures.h"

#include <algorithm>
#include <cmath>

#include "engine/volume.h"

const ConvolutionLayer* filtersOf(const GroupNetwork& network) {
  return network.empty() ? nullptr : &network.convolution;
}

FiltersPicture filtersPicture(const ConvolutionLayer& conv) {
  const int32_t count = static_cast<int32_t>(conv.filters.size());
  const int32_t side = conv.kernelSize * FILTER_SCALE;
  FiltersPicture picture;
  // There is one gap fewer than filters: three filters of side 40 give 3 * 40 + 2 * 6 = 132
  // pixels.
  picture.width = count * side + (count - 1) * FILTER_GAP;
  picture.height = side;
  const int32_t width = picture.width;
  std::vector<uint8_t>& rgba = picture.rgba;
  rgba.assign(static_cast<size_t>(width) * side * 4, 0);
  for (int32_t f = 0; f < count; ++f) {
    const Volume& filter = conv.filters[static_cast<size_t>(f)];
    const auto [low, high] = std::minmax_element(filter.data.begin(), filter.data.end());
    const float range = *high - *low;
    for (int32_t y = 0; y < side; ++y)
      for (int32_t x = 0; x < side; ++x) {
        uint8_t* p = &rgba[(static_cast<size_t>(y) * width + f * (side + FILTER_GAP) + x) * 4];
        for (int32_t k = 0; k < 3; ++k) {
          const float w = filter.at(x / FILTER_SCALE, y / FILTER_SCALE, k);
          // A filter whose weights are all equal has no range to divide by and comes out mid-grey:
          // 0.5 * 255 = 127.5, rounded to 128.
          const float level = range > 0.0f ? (w - *low) / range : 0.5f;
          p[k] = static_cast<uint8_t>(std::lround(std::isfinite(level) ? level * 255.0f : 0.0f));
        }
        p[3] = 255;
      }
  }
  return picture;
}
