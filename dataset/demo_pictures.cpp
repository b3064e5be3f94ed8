#include "dataset/demo_pictures.h"

#include <algorithm>
#include <cmath>

#include "dataset/training_file.h"
#include "engine/constants.h"

namespace {

// splitmix64: small, fast and the same on every platform.
struct DemoRandom {
  uint64_t state;
  explicit DemoRandom(uint64_t seed) : state(seed) {}
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [low, high).
  double uniform(double low, double high) {
    return low + (high - low) * static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
  }
  int32_t integer(int32_t low, int32_t high) {  // inclusive
    return low + static_cast<int32_t>(next() % static_cast<uint64_t>(high - low + 1));
  }
};

constexpr uint64_t DEMO_SEED = 0x5EEDC0DE2500ull;

struct Rgb {
  double r, g, b;
};

// Five well-separated colours; a group's colour is GROUP_COLOURS[g % 5].
constexpr Rgb GROUP_COLOURS[5] = {
    {1.00, 0.15, 0.10},  // red
    {0.10, 0.95, 0.15},  // green
    {0.15, 0.30, 1.00},  // blue
    {1.00, 0.90, 0.10},  // yellow
    {0.85, 0.15, 1.00},  // violet
};

// Four stripe textures; a group's texture is g / 5. Returns 1 on a stripe.
bool onStripe(int32_t texture, int32_t x, int32_t y) {
  switch (texture) {
    case 0:
      return y % 3 == 0;  // horizontal
    case 1:
      return x % 3 == 0;  // vertical
    case 2:
      return (x + y) % 3 == 0;  // diagonal
    default:
      return (x % 2 == 0) && (y % 2 == 0);  // dots
  }
}

// Where each class's object sits, so that classes differ in layout as well
// as in shape.
constexpr double CLASS_CENTRES[5][2] = {{16, 16}, {10, 10}, {22, 10}, {10, 22}, {22, 22}};

// Whether the offset (dx, dy) from the object's centre lies in shape k of size r.
bool insideShape(int32_t k, double dx, double dy, double r) {
  const double ax = std::fabs(dx), ay = std::fabs(dy);
  switch (k) {
    case 0:
      return dx * dx + dy * dy <= r * r;  // disc
    case 1:
      return ax <= 0.8 * r && ay <= 0.8 * r;  // square
    case 2:
      return dy >= -r && dy <= 0.7 * r && ax <= 0.5 * (dy + r);  // triangle
    case 3: {                                                    // ring
      const double d2 = dx * dx + dy * dy;
      return d2 <= r * r && d2 >= 0.3 * r * r;
    }
    default:
      return (ax <= 0.3 * r && ay <= r) || (ay <= 0.3 * r && ax <= r);  // cross
  }
}

uint8_t toByte(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

void renderDemoRecord(uint8_t* record, int32_t group, int32_t classInGroup, uint32_t index,
                      DemoSplit split) {
  DemoRandom random(DEMO_SEED ^ (static_cast<uint64_t>(split) << 56) ^
                    (static_cast<uint64_t>(group) << 48) ^
                    (static_cast<uint64_t>(classInGroup) << 40) ^ index);
  random.next();
  const Rgb colour = GROUP_COLOURS[group % 5];
  const int32_t texture = group / 5 % 4;
  const double cx = CLASS_CENTRES[classInGroup][0] + random.uniform(-3.0, 3.0);
  const double cy = CLASS_CENTRES[classInGroup][1] + random.uniform(-3.0, 3.0);
  const double radius = random.uniform(5.0, 7.5);
  const double shade = random.uniform(0.7, 1.0);
  const int32_t phaseX = random.integer(0, 5), phaseY = random.integer(0, 5);
  const double noise = random.uniform(4.0, 14.0);
  // One or two plain objects of a random colour at other classes' places.
  // A network learns from its own group's pictures only; the clutter teaches
  // it that only its group's colour and stripes count, so that it stays
  // quiet on the pictures of the other groups.
  struct Distractor {
    int32_t shape;
    double cx, cy, r;
    double rgb[3];
  };
  Distractor distractors[2];
  const int32_t distractorCount = random.integer(1, 2);
  for (int32_t d = 0; d < distractorCount; ++d) {
    int32_t place = random.integer(0, 3);
    if (place >= classInGroup) ++place;
    distractors[d].shape = random.integer(0, 4);
    distractors[d].cx = CLASS_CENTRES[place][0] + random.uniform(-3.0, 3.0);
    distractors[d].cy = CLASS_CENTRES[place][1] + random.uniform(-3.0, 3.0);
    distractors[d].r = random.uniform(4.0, 6.5);
    for (double& c : distractors[d].rgb) c = random.uniform(0.05, 1.0);
  }

  record[0] = static_cast<uint8_t>(group);
  record[1] = static_cast<uint8_t>(classInGroup);
  uint8_t* planes[3] = {record + 2, record + 2 + 1024, record + 2 + 2048};
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      double level = 0.0;  // how much of the group colour, 0 to 1
      if (insideShape(classInGroup, dx, dy, radius))
        level = onStripe(texture, x + phaseX, y + phaseY) ? shade : 0.3 * shade;
      const double channel[3] = {colour.r, colour.g, colour.b};
      const double* paint = channel;
      if (level == 0.0)
        for (int32_t d = 0; d < distractorCount; ++d)
          if (insideShape(distractors[d].shape, x + 0.5 - distractors[d].cx,
                          y + 0.5 - distractors[d].cy, distractors[d].r)) {
            level = 0.8 * shade;
            paint = distractors[d].rgb;
          }
      for (int32_t z = 0; z < 3; ++z) {
        const double value = 255.0 * level * paint[z] + random.uniform(0.0, noise);
        planes[z][y * 32 + x] = toByte(value);
      }
    }
}

std::vector<uint8_t> makeDemoFile(const std::vector<int32_t>& groups, uint32_t perClass,
                                  DemoSplit split) {
  std::vector<uint8_t> bytes(static_cast<size_t>(groups.size()) * CLASSES_PER_GROUP * perClass *
                             RECORD_SIZE);
  const uint32_t count = static_cast<uint32_t>(groups.size()) * CLASSES_PER_GROUP * perClass;
  for (uint32_t r = 0; r < count; ++r) {
    const DemoRecordPlace place = demoRecordPlace(r, static_cast<uint32_t>(groups.size()));
    renderDemoRecord(bytes.data() + size_t{r} * RECORD_SIZE,
                     groups[static_cast<size_t>(place.group)], place.classInGroup, place.index,
                     split);
  }
  return bytes;
}

DemoRecordPlace demoRecordPlace(uint32_t r, uint32_t groupCount) {
  const uint32_t perRound = groupCount * CLASSES_PER_GROUP;
  return {static_cast<int32_t>(r % groupCount),
          static_cast<int32_t>((r / groupCount) % CLASSES_PER_GROUP), r / perRound};
}
