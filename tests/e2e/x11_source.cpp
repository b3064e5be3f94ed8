// What other programs on the desktop do to a window, for the end-to-end
// tests:
//   drop TITLE PATH...     drag the files onto the window of that title and
//                          drop them (a drag-and-drop source of XDND
//                          version 5 offering text/uri-list)
//   drop-text TITLE TEXT   the same, offering TEXT itself as the list
//   clip TARGET FILE [SECONDS]
//                          own the clipboard and serve FILE's bytes as
//                          TARGET (in pieces, INCR, when they are more than
//                          one request carries), until another client takes
//                          the clipboard or SECONDS (default 30) pass.
//                          Prints "ready" once it owns the clipboard, then a
//                          line "sent TARGET BYTES whole|incr" for each
//                          transfer done.
// A drop exits 0 when the window took it, 2 when it refused the drag, and 1
// on any other failure or after 10 s.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Two event loops share the connection held here, which main opens before it calls either. drop
// finds a window by title, goes down to the one that accepts XDND, announces the drag and then
// lets the replies drive it: a status leads to the drop or to leaving, a finish ends it, and
// requests for the list are served in between. clip owns CLIPBOARD and answers requests, keeping
// one Transfer per requestor and property while data goes out in pieces. Both own their selection
// through a window they create and take events from nextEvent, which bounds the whole run with one
// deadline.
Display* display = nullptr;

// False lets the server create a name that no client has interned yet.
Atom atom(const char* name) {
  return XInternAtom(display, name, False);
}

// An exact match of either WM_NAME or _NET_WM_NAME is enough. XFetchName reads WM_NAME only as
// type STRING, so a title kept as UTF-8 is found by the second lookup.
bool hasTitle(Window window, const std::string& title) {
  char* name = nullptr;
  bool same = false;
  if (XFetchName(display, window, &name) && name) {
    same = title == name;
    XFree(name);
  }
  if (same) return true;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* text = nullptr;
  // The length counts 32-bit units, so at most 4096 bytes of the title are compared.
  if (XGetWindowProperty(display, window, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"),
                         &type, &format, &items, &after, &text) == Success &&
      text) {
    same = title == std::string(reinterpret_cast<char*>(text), items);
    XFree(text);
  }
  return same;
}

// The window of that title among the window and its descendants (window
// managers and Wine put top-level windows inside windows of their own).
Window findByTitle(Window window, const std::string& title) {
  // The window is tested before its children, so the outermost match on a branch wins.
  if (hasTitle(window, title)) return window;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) found = findByTitle(children[i], title);
    if (children) XFree(children);
  }
  return found;
}

// The XDND version the window speaks; 0 when it takes no drops.
long awareVersion(Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* value = nullptr;
  long version = 0;
  if (XGetWindowProperty(display, window, atom("XdndAware"), 0, 1, False, XA_ATOM, &type, &format,
                         &items, &after, &value) == Success &&
      value && items == 1) {
    // Xlib hands out format 32 data as an array of long, even where long has 64 bits, hence the
    // cast to long and not to a 32-bit type.
    version = *reinterpret_cast<long*>(value);
  }
  if (value) XFree(value);
  return version;
}

// The window itself when it takes drops, else the first descendant that does.
Window dropTarget(Window window) {
  if (awareVersion(window)) return window;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) found = dropTarget(children[i]);
    if (children) XFree(children);
  }
  return found;
}

// The next event, waiting until `deadline`; false when none came.
bool nextEvent(XEvent& event, Clock::time_point deadline) {
  // XPending comes before poll for two reasons: it flushes requests still in the output buffer,
  // and it sees events that Xlib has already read, for which the socket would no longer turn
  // readable. An event that is already there is returned even after the deadline.
  while (!XPending(display)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    // The result of poll doesn't matter, as the loop checks for events and the time left again
    // after a timeout or an interruption.
    poll(&fd, 1, static_cast<int>(left.count()));
  }
  XNextEvent(display, &event);
  return true;
}

// Ends the answer to a selection request. The data must be in the property before this is sent,
// since the requestor reads it on receipt; a property of 0 says the request was refused.
void notify(const XSelectionRequestEvent& request, Atom property) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = property;
  reply.xselection.time = request.time;
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
  XFlush(display);
}

std::string uriOf(const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char directory[PATH_MAX];
    if (getcwd(directory, sizeof directory)) absolute = std::string(directory) + "/" + path;
  }
  std::string uri = "file://";
  // The bytes must be unsigned: isalnum is undefined for negative values, and %02X would print a
  // negative one with more than two digits.
  for (unsigned char c : absolute) {
    if (std::isalnum(c) || std::strchr("-._~/", c)) {
      uri.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

// The source goes first in each message, so the target knows where to send its replies; a to d
// fill the four remaining fields.
void sendXdnd(Window target, Window source, Atom type, long a, long b, long c, long d) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(source);
  event.xclient.data.l[1] = a;
  event.xclient.data.l[2] = b;
  event.xclient.data.l[3] = c;
  event.xclient.data.l[4] = d;
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

int drop(const std::string& title, const std::string& list) {
  Window root = DefaultRootWindow(display);
  Window titled = findByTitle(root, title);
  if (!titled) {
    std::fprintf(stderr, "x11_source: no window is titled \"%s\"\n", title.c_str());
    return 1;
  }
  Window target = dropTarget(titled);
  if (!target) {
    std::fprintf(stderr, "x11_source: the window \"%s\" takes no drops\n", title.c_str());
    return 2;
  }
  // The drag runs at the lower of the two versions: a target that speaks 3 gets 3, one that speaks
  // more than 5 gets 5.
  const long version = std::min(awareVersion(target), 5L);
  // Never mapped; it exists to own the selection and to receive the target's messages.
  Window source = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
  const Atom uriList = atom("text/uri-list"), copy = atom("XdndActionCopy");
  // Ownership comes before the first message because a target may ask for the data while the drag
  // is still going on.
  XSetSelectionOwner(display, atom("XdndSelection"), source, CurrentTime);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, target, &attributes);
  int x = 0, y = 0;
  Window child = 0;
  // The position message needs root coordinates, here of the middle of the target.
  XTranslateCoordinates(display, target, root, attributes.width / 2, attributes.height / 2, &x, &y,
                        &child);
  // The version sits in the top byte, so 5 gives 0x05000000. The low bit stays 0, which says that
  // the types offered fit in the three fields of this message.
  sendXdnd(target, source, atom("XdndEnter"), version << 24, static_cast<long>(uriList), 0, 0);
  // x goes in the high 16 bits and y in the low ones: 300, 200 becomes 0x012C00C8. The mask keeps
  // the sign bits of a negative y out of x.
  sendXdnd(target, source, atom("XdndPosition"), 0, (x << 16) | (y & 0xFFFF), CurrentTime,
           static_cast<long>(copy));
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  bool dropped = false;
  XEvent event;
  while (nextEvent(event, deadline)) {
    if (event.type == SelectionRequest) {
      const XSelectionRequestEvent& request = event.xselectionrequest;
      // Older clients may leave the property empty; the convention is then to use the target atom
      // as its name.
      Atom property = request.property ? request.property : request.target;
      if (request.target == uriList) {
        XChangeProperty(display, request.requestor, property, uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()),
                        static_cast<int>(list.size()));
      } else if (request.target == atom("TARGETS")) {
        const Atom offered[] = {atom("TARGETS"), uriList};
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 2);
      } else {
        property = 0;
      }
      notify(request, property);
      continue;
    }
    if (event.type != ClientMessage) continue;
    const Atom kind = event.xclient.message_type;
    // A target may send further statuses; the flag keeps the drop from being sent twice.
    if (kind == atom("XdndStatus") && !dropped) {
      // Bit 0 tells whether the target would accept a drop at this position.
      if (!(event.xclient.data.l[1] & 1)) {
        sendXdnd(target, source, atom("XdndLeave"), 0, 0, 0, 0);
        std::fprintf(stderr, "x11_source: the window \"%s\" refused the drag\n", title.c_str());
        return 2;
      }
      sendXdnd(target, source, atom("XdndDrop"), 0, CurrentTime, 0, 0);
      dropped = true;
    } else if (kind == atom("XdndFinished")) {
      // The success bit came with version 5, so from an older target any finish counts as success.
      if (version >= 5 && !(event.xclient.data.l[1] & 1)) {
        std::fprintf(stderr, "x11_source: the window \"%s\" did not take the drop\n",
                     title.c_str());
        return 1;
      }
      return 0;
    }
  }
  std::fprintf(stderr, "x11_source: the window \"%s\" did not finish the drop within 10 s\n",
               title.c_str());
  return 1;
}

// One transfer in pieces: the requestor's property and what is left to send.
struct Transfer {
  // The type each piece is written with, which is the requested one and not INCR.
  Atom target = 0;
  // Offset of the next piece in the file's bytes.
  size_t sent = 0;
  bool ended = false;
};

// Reads the file once up front, so later changes to it don't reach a requestor. Returns 0 both
// when ownership is lost and when the time runs out.
int clip(const std::string& targetName, const std::string& file, int seconds) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "x11_source: cannot read %s\n", file.c_str());
    return 1;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  Window owner = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
  const Atom clipboard = atom("CLIPBOARD"), targets = atom("TARGETS"), incr = atom("INCR");
  const Atom target = atom(targetName.c_str());
  XSetSelectionOwner(display, clipboard, owner, CurrentTime);
  // XSetSelectionOwner reports no failure itself, so the owner is read back.
  if (XGetSelectionOwner(display, clipboard) != owner) {
    std::fprintf(stderr, "x11_source: could not own the clipboard\n");
    return 1;
  }
  std::printf("ready\n");
  // Stdout is buffered when it is a pipe; without the flush a waiting test would not see the line.
  std::fflush(stdout);
  // What one request may carry, less room for the request's own fields.
  const size_t piece = static_cast<size_t>(XMaxRequestSize(display)) * 4 - 1024;
  // Keyed by window and property, so several transfers can run at once, even to one window.
  std::map<std::pair<Window, Atom>, Transfer> transfers;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  XEvent event;
  while (nextEvent(event, deadline)) {
    if (event.type == SelectionClear) return 0;
    if (event.type == SelectionRequest) {
      const XSelectionRequestEvent& request = event.xselectionrequest;
      Atom property = request.property ? request.property : request.target;
      if (request.target == targets) {
        const Atom offered[] = {targets, target};
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 2);
      } else if (request.target == target && bytes.size() <= piece) {
        // With a maximum request of 65535 four-byte units, piece is 261116, and a file of exactly
        // that many bytes still goes whole.
        XChangeProperty(display, request.requestor, property, target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()));
        std::printf("sent %s %zu whole\n", targetName.c_str(), bytes.size());
        std::fflush(stdout);
      } else if (request.target == target) {
        // Must be selected before notify is called: the requestor starts the transfer by deleting
        // the property, and that deletion would otherwise go unseen.
        XSelectInput(display, request.requestor, PropertyChangeMask);
        const long size = static_cast<long>(bytes.size());
        XChangeProperty(display, request.requestor, property, incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        // A repeated request for the same window and property starts again from the first byte.
        transfers[{request.requestor, property}] = Transfer{target, 0, false};
      } else {
        property = 0;
      }
      notify(request, property);
      continue;
    }
    // Writing a piece raises a PropertyNotify too, with another state. Only a deletion shows that
    // the requestor has taken the data and the next piece may replace it.
    if (event.type != PropertyNotify || event.xproperty.state != PropertyDelete) continue;
    auto found = transfers.find({event.xproperty.window, event.xproperty.atom});
    if (found == transfers.end()) continue;
    Transfer& transfer = found->second;
    // The requestor read the last piece: the next, or an empty one to end.
    const size_t length = std::min(piece, bytes.size() - transfer.sent);
    XChangeProperty(display, event.xproperty.window, event.xproperty.atom, transfer.target, 8,
                    PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data() + transfer.sent),
                    static_cast<int>(length));
    XFlush(display);
    transfer.sent += length;
    // The empty write above marks the end for the requestor. It follows the deletion of the last
    // data piece, so the line is printed only once all bytes were taken.
    if (length == 0) {
      std::printf("sent %s %zu incr\n", targetName.c_str(), bytes.size());
      std::fflush(stdout);
      transfers.erase(found);
    }
  }
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: x11_source drop TITLE PATH... | drop-text TITLE TEXT |"
               " clip TARGET FILE [SECONDS]\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x11_source: cannot open the X display\n");
    return 1;
  }
  if (command == "drop" && argc >= 4) {
    std::string list;
    // The list format ends each URI with CR LF, the last one included.
    for (int i = 3; i < argc; ++i) list += uriOf(argv[i]) + "\r\n";
    return drop(argv[2], list);
  }
  // The text goes out as it stands, with no escaping and no line end added, so a test can offer a
  // malformed list.
  if (command == "drop-text" && argc == 4) return drop(argv[2], argv[3]);
  if (command == "clip" && (argc == 4 || argc == 5)) {
    return clip(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 30);
  }
  return usage();
}
