// Key translation of the X display: X key events as the key messages of
// Windows virtual keys, with the repeat and transition bits.
#include <X11/keysym.h>

#include "x11_connection.h"

namespace xdisplay {
namespace {

// Windows virtual-key code of a key, 0 for keys the program cannot see.
int virtualKey(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<int>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<int>('A' + (sym - XK_A));
  if (sym >= XK_0 && sym <= XK_9) return static_cast<int>('0' + (sym - XK_0));
  if (sym >= XK_F1 && sym <= XK_F12) return VK_F1 + static_cast<int>(sym - XK_F1);
  switch (sym) {
    case XK_Tab:
    case XK_ISO_Left_Tab:
      return VK_TAB;
    case XK_Return:
    case XK_KP_Enter:
      return VK_RETURN;
    case XK_space:
      return VK_SPACE;
    case XK_BackSpace:
      return VK_BACK;
    case XK_Escape:
      return VK_ESCAPE;
    case XK_Delete:
      return VK_DELETE;
    case XK_Left:
      return VK_LEFT;
    case XK_Up:
      return VK_UP;
    case XK_Right:
      return VK_RIGHT;
    case XK_Down:
      return VK_DOWN;
    case XK_Shift_L:
    case XK_Shift_R:
      return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R:
      return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
      return VK_MENU;
    default:
      return 0;
  }
}

}  // namespace

bool keyMessage(Connection& connection, XKeyEvent& event, bool down, DisplayEvent& out) {
  int vk = virtualKey(XLookupKeysym(&event, 0));
  if (!vk) return false;
  bool wasDown = connection.keysDown.count(event.keycode) != 0;
  if (down) {
    connection.keysDown.insert(event.keycode);
  } else {
    connection.keysDown.erase(event.keycode);
  }
  // lParam: repeat count 1, scan code, previous key state, transition state.
  LPARAM lParam = 1 | (static_cast<LPARAM>((event.keycode - 8) & 0xFF) << 16);
  if (wasDown) lParam |= LPARAM{1} << 30;
  if (!down) lParam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
  bool system = vk == VK_MENU || vk == VK_F1 + 9;  // Alt and F10 are system keys
  out.kind = DisplayEvent::Kind::INPUT;
  out.message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  out.wParam = static_cast<WPARAM>(vk);
  out.lParam = lParam;
  return true;
}

}  // namespace xdisplay
