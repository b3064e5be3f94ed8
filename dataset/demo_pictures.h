// Synthetic training pictures that the group networks can learn: every group
// paints its objects in its own colour and stripe texture, and every class of
// a group has its own shape and place. Each picture varies in position, size,
// shade, noise and clutter, drawn from a fixed-seed generator of its own, so the same
// arguments always give the same bytes.
#pragma once

#include <cstdint>
#include <vector>

// Which of the two independent picture streams: the training file or the test file.
enum class DemoSplit : uint32_t { Train = 1, Test = 2 };

// Writes one record (RECORD_SIZE bytes) of picture `index` of the class.
void renderDemoRecord(uint8_t* record, int32_t group, int32_t classInGroup, uint32_t index,
                      DemoSplit split);

// `perClass` pictures of every class of every listed group, interleaved so that
// consecutive records of a group cycle through its classes and the groups
// take turns: picture i of class k of group g comes before picture i + 1 of
// any class. The training file presents samples in file order, so a group's
// classes must alternate for its network to learn all of them.
std::vector<uint8_t> makeDemoFile(const std::vector<int32_t>& groups, uint32_t perClass,
                                  DemoSplit split);

// Where record `r` of such a file comes from, for a file of `groupCount`
// groups: the position of its group in the list, its class and its picture.
struct DemoRecordPlace {
  int32_t group;
  int32_t classInGroup;
  uint32_t index;
};
DemoRecordPlace demoRecordPlace(uint32_t r, uint32_t groupCount);
