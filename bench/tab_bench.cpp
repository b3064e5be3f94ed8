// Tab on a training file: `tab_bench FILE [TABS]` shows TABS random records
// as the window's Tab does and prints the processor time they took.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "recognizer/display_image.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tab_bench FILE [TABS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int tabs = argc > 2 ? std::atoi(argv[2]) : 20;
  DisplayImage image{};
  clearDisplayImage(image);
  const std::clock_t start = std::clock();
  for (int i = 0; i < tabs; ++i) showRandomSample(image, path);
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  std::printf("%d Tabs on %s: %.4f s of processor time (%.2f ms each)\n", tabs, path.c_str(),
              seconds, 1000.0 * seconds / tabs);
  return 0;
}
