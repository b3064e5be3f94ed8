// Asks the window of a title for an answer from another process, as Windows
// does to tell whether a window is hung:
//   wm_null_probe TITLE SECONDS [PERIOD_MS]
// Waits up to 60 s for the window, then sends it WM_NULL every PERIOD_MS
// (default 100) for SECONDS, each with SendMessageTimeout, and then asks it
// to close (WM_CLOSE) and waits for the window to be gone and its process to
// end. Prints one line:
//   answers N slowest MS median MS gone MS ended MS
// Exit status 1 when the window never showed or stopped existing.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double nowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: wm_null_probe TITLE SECONDS [PERIOD_MS]\n");
    return 2;
  }
  const char* title = argv[1];
  const double seconds = std::atof(argv[2]);
  const DWORD period = argc > 3 ? static_cast<DWORD>(std::atoi(argv[3])) : 100;
  HWND window = nullptr;
  for (double start = nowMs(); !window && nowMs() - start < 60000.0; Sleep(50))
    window = FindWindowA(nullptr, title);
  if (!window) {
    std::fprintf(stderr, "wm_null_probe: no window titled \"%s\"\n", title);
    return 1;
  }
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);

  std::vector<double> answers;
  for (double start = nowMs(); nowMs() - start < seconds * 1000.0;) {
    const double sent = nowMs();
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &result)) {
      std::fprintf(stderr, "wm_null_probe: the window gave no answer within 30 s\n");
      return 1;
    }
    const double taken = nowMs() - sent;
    answers.push_back(taken);
    if (taken < period) Sleep(static_cast<DWORD>(period - taken));
  }
  const double closing = nowMs();
  PostMessageA(window, WM_CLOSE, 0, 0);
  double goneMs = -1.0, closeMs = -1.0;
  while (goneMs < 0 && nowMs() - closing < 10000.0) {
    if (!IsWindow(window)) goneMs = nowMs() - closing;
    Sleep(1);
  }
  if (process && WaitForSingleObject(process, 10000) == WAIT_OBJECT_0) closeMs = nowMs() - closing;

  std::vector<double> sorted = answers;
  std::sort(sorted.begin(), sorted.end());
  std::printf("answers %u slowest %.0f median %.0f gone %.0f ended %.0f\n",
              static_cast<unsigned>(sorted.size()), sorted.empty() ? 0.0 : sorted.back(),
              sorted.empty() ? 0.0 : sorted[sorted.size() / 2], goneMs, closeMs);
  return 0;
}
