// Drops and the clipboard on the X display. A window that takes drops is an
// XDND target of version 5: it accepts a drag that offers text/uri-list,
// reads the list when the drag is dropped, and reports its paths as a DROP
// event. Reading a selection (the drop's, or the clipboard's) waits for the
// owner's answer inside the call, within a time limit, and takes the INCR
// form that large data comes in; events for our other windows stay queued.
#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "display.h"
#include "uri_list.h"
#include "x11_connection.h"

using namespace xdisplay;

namespace {

using Clock = std::chrono::steady_clock;

constexpr long XDND_VERSION = 5;
// How long an owner may keep us waiting for its answer, or for the next
// piece of a transfer in pieces.
constexpr auto PATIENCE = std::chrono::milliseconds(2000);
// More than any picture or list of files the program takes.
constexpr size_t MOST_BYTES = size_t{256} << 20;

struct SelectionData {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  std::vector<uint8_t> bytes;  // format 32: the items as Xlib hands them, one long each
};

Transfer& transfer(Connection& connection) {
  Transfer& t = connection.transfer;
  if (t.ready) return t;
  Display* display = connection.display;
  auto atom = [&](const char* name) { return XInternAtom(display, name, False); };
  t.xdndAware = atom("XdndAware");
  t.xdndEnter = atom("XdndEnter");
  t.xdndPosition = atom("XdndPosition");
  t.xdndStatus = atom("XdndStatus");
  t.xdndLeave = atom("XdndLeave");
  t.xdndDrop = atom("XdndDrop");
  t.xdndFinished = atom("XdndFinished");
  t.xdndSelection = atom("XdndSelection");
  t.xdndTypeList = atom("XdndTypeList");
  t.xdndActionCopy = atom("XdndActionCopy");
  t.uriList = atom("text/uri-list");
  t.clipboard = atom("CLIPBOARD");
  t.targets = atom("TARGETS");
  t.incr = atom("INCR");
  t.property = atom("WINSHIM_TRANSFER");
  // Never shown: owners write what we ask for into its property.
  Window root = RootWindow(display, connection.screen);
  t.requestor = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(display, t.requestor, PropertyChangeMask);
  t.ready = true;
  return t;
}

// Takes the first event of `type` for the requestor that `match` accepts,
// dropping the others of that type; false when none came by `deadline`.
template <typename Match>
bool awaitEvent(Connection& connection, int type, Clock::time_point deadline, XEvent& event,
                Match match) {
  Display* display = connection.display;
  Window requestor = connection.transfer.requestor;
  XFlush(display);
  for (;;) {
    // This also reads what the server has sent meanwhile.
    while (XCheckTypedWindowEvent(display, requestor, type, &event)) {
      if (match(event)) return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 20)));
  }
}

void dropPropertyEvents(Connection& connection) {
  XEvent event;
  while (XCheckTypedWindowEvent(connection.display, connection.transfer.requestor, PropertyNotify,
                                &event)) {
  }
}

// Reads and deletes the requestor's property, appending its contents.
bool takeProperty(Connection& connection, SelectionData& data) {
  Transfer& t = connection.transfer;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* contents = nullptr;
  if (XGetWindowProperty(connection.display, t.requestor, t.property, 0,
                         static_cast<long>(MOST_BYTES / 4), True, AnyPropertyType, &type, &format,
                         &items, &after, &contents) != Success) {
    return false;
  }
  size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
  if (contents && items) data.bytes.insert(data.bytes.end(), contents, contents + items * unit);
  if (contents) XFree(contents);
  data.type = type;
  data.format = format;
  data.items += items;
  return after == 0;
}

// The selection's contents as `target`; false when it has no owner, the
// owner refuses, or it does not answer in time.
bool readSelection(Connection& connection, Atom selection, Atom target, Time time,
                   SelectionData& data) {
  Transfer& t = transfer(connection);
  Display* display = connection.display;
  if (XGetSelectionOwner(display, selection) == 0) return false;
  XDeleteProperty(display, t.requestor, t.property);
  XConvertSelection(display, selection, target, t.property, t.requestor, time);
  XEvent event;
  bool answered =
      awaitEvent(connection, SelectionNotify, Clock::now() + PATIENCE, event, [&](const XEvent& e) {
        return e.xselection.selection == selection && e.xselection.target == target;
      });
  if (!answered || event.xselection.property == 0) return false;
  // The owner's writing of the property was reported before its answer.
  dropPropertyEvents(connection);
  data = SelectionData{};
  if (!takeProperty(connection, data)) return false;
  if (data.type != t.incr) return true;
  // In pieces: deleting the property asked for the first; each new value of
  // it is the next, and an empty one ends the transfer.
  data = SelectionData{};
  for (;;) {
    auto isNewValue = [&](const XEvent& e) {
      return e.xproperty.atom == t.property && e.xproperty.state == PropertyNewValue;
    };
    if (!awaitEvent(connection, PropertyNotify, Clock::now() + PATIENCE, event, isNewValue)) {
      return false;
    }
    SelectionData piece;
    if (!takeProperty(connection, piece)) return false;
    if (piece.type == 0) continue;  // already read with an earlier event
    if (piece.items == 0) return true;
    data.type = piece.type;
    data.format = piece.format;
    data.items += piece.items;
    data.bytes.insert(data.bytes.end(), piece.bytes.begin(), piece.bytes.end());
    if (data.bytes.size() > MOST_BYTES) return false;
  }
}

void sendToSource(Connection& connection, Window source, Window target, Atom type, long a, long b,
                  long c) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = connection.display;
  event.xclient.window = source;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(target);
  event.xclient.data.l[1] = a;
  event.xclient.data.l[2] = b;
  event.xclient.data.l[3] = c;
  event.xclient.data.l[4] = 0;
  if (type == connection.transfer.xdndStatus) {
    // Status: no rectangle to stay quiet in, then the action accepted.
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = 0;
    event.xclient.data.l[4] = b;
  }
  XSendEvent(connection.display, source, False, NoEventMask, &event);
  XFlush(connection.display);
}

// Whether the drag's source offers a list of URIs, in the message or, when
// it offers more than three types, in its type list.
bool offersUriList(Connection& connection, const XClientMessageEvent& enter) {
  Transfer& t = connection.transfer;
  if (!(enter.data.l[1] & 1)) {
    for (int i = 2; i <= 4; ++i) {
      if (static_cast<Atom>(enter.data.l[i]) == t.uriList) return true;
    }
    return false;
  }
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* contents = nullptr;
  bool found = false;
  if (XGetWindowProperty(connection.display, static_cast<Window>(enter.data.l[0]), t.xdndTypeList,
                         0, 1024, False, XA_ATOM, &type, &format, &items, &after,
                         &contents) == Success &&
      contents && format == 32) {
    const auto* atoms = reinterpret_cast<const unsigned long*>(contents);
    found = std::find(atoms, atoms + items, t.uriList) != atoms + items;
  }
  if (contents) XFree(contents);
  return found;
}

}  // namespace

namespace xdisplay {

bool dropMessage(Connection& connection, const XClientMessageEvent& message, DisplayEvent& out) {
  Transfer& t = transfer(connection);
  const Atom kind = message.message_type;
  const auto source = static_cast<Window>(message.data.l[0]);
  const Window target = message.window;
  const bool taking = t.dropTargets.count(target) != 0;
  if (kind == t.xdndEnter) {
    t.dragSource = source;
    t.dragTarget = target;
    t.dragOffersList = taking && offersUriList(connection, message);
    return false;
  }
  const bool ours = source == t.dragSource && target == t.dragTarget && t.dragOffersList;
  if (kind == t.xdndPosition) {
    sendToSource(connection, source, target, t.xdndStatus, ours ? 1 : 0,
                 ours ? static_cast<long>(t.xdndActionCopy) : 0, 0);
    return false;
  }
  if (kind == t.xdndLeave) {
    if (source == t.dragSource) t.dragSource = t.dragTarget = 0;
    return false;
  }
  if (kind != t.xdndDrop) return false;
  std::vector<std::string> paths;
  SelectionData list;
  if (ours &&
      readSelection(connection, t.xdndSelection, t.uriList, static_cast<Time>(message.data.l[2]),
                    list) &&
      list.format == 8) {
    paths = pathsOfUriList(
        std::string_view(reinterpret_cast<const char*>(list.bytes.data()), list.bytes.size()));
  }
  t.dragSource = t.dragTarget = 0;
  const bool taken = !paths.empty();
  sendToSource(connection, source, target, t.xdndFinished, taken ? 1 : 0,
               taken ? static_cast<long>(t.xdndActionCopy) : 0, 0);
  if (!taken) return false;
  out.kind = DisplayEvent::Kind::DROP;
  out.window = target;
  out.paths = std::move(paths);
  return true;
}

}  // namespace xdisplay

void ShimDisplay::acceptDrops(unsigned long xWindow, bool accept) {
  Connection& connection = *state_;
  Transfer& t = transfer(connection);
  if (accept) {
    const long version = XDND_VERSION;
    XChangeProperty(connection.display, xWindow, t.xdndAware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    t.dropTargets.insert(xWindow);
  } else {
    XDeleteProperty(connection.display, xWindow, t.xdndAware);
    t.dropTargets.erase(xWindow);
  }
  XFlush(connection.display);
}

std::vector<std::string> ShimDisplay::clipboardTargets() {
  Connection& connection = *state_;
  Transfer& t = transfer(connection);
  SelectionData data;
  std::vector<std::string> names;
  if (!readSelection(connection, t.clipboard, t.targets, CurrentTime, data) || data.format != 32) {
    return names;
  }
  const auto* atoms = reinterpret_cast<const unsigned long*>(data.bytes.data());
  for (unsigned long i = 0; i < data.items; ++i) {
    if (!atoms[i]) continue;
    if (char* name = XGetAtomName(connection.display, atoms[i])) {
      names.emplace_back(name);
      XFree(name);
    }
  }
  return names;
}

bool ShimDisplay::readClipboard(const std::string& target, std::vector<uint8_t>& bytes) {
  Connection& connection = *state_;
  Transfer& t = transfer(connection);
  SelectionData data;
  if (!readSelection(connection, t.clipboard,
                     XInternAtom(connection.display, target.c_str(), False), CurrentTime, data)) {
    return false;
  }
  bytes = std::move(data.bytes);
  return true;
}
