// Drops, the clipboard and the keys' state. The display reports drops and
// reads the desktop's clipboard; here they become handles: drops (HDROP) and
// memory (HGLOBAL), values looked up in their tables like every handle.
#include <winshim/drops_clipboard.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "shim_state.h"
#include "uri_list.h"
#include "wide_text.h"

namespace {

// Registered names get numbers from here up, in the order of their first registration: the first
// is 0xC000, the third 0xC002.
constexpr UINT FIRST_REGISTERED_FORMAT = 0xC000;
constexpr UINT ALL_FILES = 0xFFFFFFFF;

// The desktop's name of a clipboard format; empty for formats it never has.
std::string targetOf(UINT format) {
  // Files have a fixed format number, so they are answered before the table of names is consulted.
  // CF_DIB and CF_DIBV5 lie below the registered range and get the empty name, which callers take
  // as not available.
  if (format == CF_HDROP) return "text/uri-list";
  const auto& names = shim().clipboardFormats;
  if (format < FIRST_REGISTERED_FORMAT || format - FIRST_REGISTERED_FORMAT >= names.size()) {
    return {};
  }
  const std::string& name = names[format - FIRST_REGISTERED_FORMAT];
  return name == "PNG" ? "image/png" : name;
}

// While the clipboard is open, the display is asked once and its answer kept, even an empty one,
// so repeated format checks cost one request. While it is closed nothing is kept, since the
// desktop's owner may change between calls.
std::vector<std::string> clipboardTargets() {
  ShimState& s = shim();
  if (s.clipboard.open && s.clipboard.targetsKnown) return s.clipboard.targets;
  std::vector<std::string> targets;
  if (s.displayOpen) targets = s.display->clipboardTargets();
  if (s.clipboard.open) {
    s.clipboard.targets = targets;
    s.clipboard.targetsKnown = true;
  }
  return targets;
}

bool readClipboard(const std::string& target, std::vector<uint8_t>& bytes) {
  ShimState& s = shim();
  return s.displayOpen && s.display->readClipboard(target, bytes);
}

}  // namespace

// The choice is noted in the window even when it has no display window yet to pass it on to.
void WINAPI DragAcceptFiles(HWND window, BOOL accept) {
  ShimWindow* w = findWindow(window);
  if (!w) return;
  w->acceptsFiles = accept != FALSE;
  if (w->displayWindow) shim().display->acceptDrops(w->displayWindow, w->acceptsFiles);
}

UINT WINAPI DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT size) {
  const ShimDrop* record = shim().drops.find(drop);
  if (!record) return 0;
  // Must come before the range check, which would reject 0xFFFFFFFF as an index.
  if (index == ALL_FILES) return static_cast<UINT>(record->paths.size());
  if (index >= record->paths.size()) return 0;
  const std::wstring& path = record->paths[index];
  if (!file) return static_cast<UINT>(path.size());
  if (size == 0) return 0;
  // A size of 0 has returned above, so size - 1 cannot wrap. A path of 10 characters with size 4
  // copies 3, adds the terminator and returns 3.
  const size_t copied = std::min<size_t>(path.size(), size - 1);
  std::copy_n(path.begin(), copied, file);
  file[copied] = L'\0';
  return static_cast<UINT>(copied);
}

void WINAPI DragFinish(HDROP drop) {
  ShimState& s = shim();
  const ShimDrop* record = s.drops.find(drop);
  // A drop obtained from GetClipboardData stays until CloseClipboard, which frees it.
  if (record && !record->clipboardOwned) s.drops.remove(drop);
}

UINT WINAPI RegisterClipboardFormatW(LPCWSTR name) {
  if (!name || !*name) return 0;
  std::string text = utf8OfWide(name);
  auto& names = shim().clipboardFormats;
  auto found = std::find(names.begin(), names.end(), text);
  if (found == names.end()) found = names.insert(names.end(), text);
  // The number is the name's position in the list, so names must never be removed or reordered:
  // numbers already given out would change meaning.
  return FIRST_REGISTERED_FORMAT + static_cast<UINT>(found - names.begin());
}

BOOL WINAPI OpenClipboard(HWND owner) {
  ShimClipboard& clipboard = shim().clipboard;
  if (clipboard.open && clipboard.owner != owner) return FALSE;
  // Opening again with the same owner keeps the handles already given out and the known targets;
  // only a first opening starts afresh.
  if (!clipboard.open) clipboard = ShimClipboard{true, owner, false, {}, {}};
  return TRUE;
}

BOOL WINAPI CloseClipboard() {
  ShimState& s = shim();
  if (!s.clipboard.open) return FALSE;
  // The handles may be drops or memory, so each is removed from both tables.
  for (const auto& [format, handle] : s.clipboard.handed) {
    s.drops.remove(static_cast<HDROP>(handle));
    s.globals.remove(handle);
  }
  s.clipboard = ShimClipboard{};
  return TRUE;
}

BOOL WINAPI IsClipboardFormatAvailable(UINT format) {
  const std::string target = targetOf(format);
  if (target.empty()) return FALSE;
  const std::vector<std::string> targets = clipboardTargets();
  return std::find(targets.begin(), targets.end(), target) != targets.end() ? TRUE : FALSE;
}

HANDLE WINAPI GetClipboardData(UINT format) {
  ShimState& s = shim();
  if (!s.clipboard.open) return nullptr;
  // Asking twice for a format gives the same handle until CloseClipboard. A failed read is not
  // noted, so the next call tries again.
  if (auto handed = s.clipboard.handed.find(format); handed != s.clipboard.handed.end()) {
    return handed->second;
  }
  const std::string target = targetOf(format);
  std::vector<uint8_t> bytes;
  if (target.empty() || !readClipboard(target, bytes)) return nullptr;
  HANDLE handle = nullptr;
  if (format == CF_HDROP) {
    std::string_view list(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    handle = makeDrop(pathsOfUriList(list), true);
  } else {
    handle = s.globals.add(ShimGlobal{std::move(bytes), 0});
  }
  s.clipboard.handed[format] = handle;
  return handle;
}

// The pointer leads into the record's own bytes, so it is good only until CloseClipboard removes
// the record.
LPVOID WINAPI GlobalLock(HGLOBAL memory) {
  ShimGlobal* record = shim().globals.find(memory);
  if (!record) return nullptr;
  ++record->locks;
  // Memory of no bytes still locks to a pointer that is not null.
  static uint8_t nothing = 0;
  return record->bytes.empty() ? &nothing : record->bytes.data();
}

BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
  ShimGlobal* record = shim().globals.find(memory);
  if (!record || record->locks == 0) return FALSE;
  --record->locks;
  // FALSE also means that the last lock is gone: after two locks, the first unlock returns TRUE
  // and the second FALSE.
  return record->locks > 0 ? TRUE : FALSE;
}

SIZE_T WINAPI GlobalSize(HGLOBAL memory) {
  const ShimGlobal* record = shim().globals.find(memory);
  return record ? record->bytes.size() : 0;
}

SHORT WINAPI GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 0xFF) return 0;
  const uint8_t key = shim().keys[static_cast<size_t>(virtualKey)];
  // Bit 0x8000 makes the SHORT negative, so callers may test for < 0. A key byte of 0x81, down and
  // toggled, gives 0x8001.
  return static_cast<SHORT>(((key & 0x80) ? 0x8000 : 0) | (key & 1));
}
