// Closes a window the way a window manager's close button does, by sending it the
// WM_DELETE_WINDOW message; Xvfb has no window manager to do it.
// Usage: wm_close WINDOW_ID
#include <X11/Xlib.h>

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wm_close WINDOW_ID\n");
    return 2;
  }
  Window window = 0;
  try {
    window = std::stoul(argv[1], nullptr, 0);
  } catch (const std::exception&) {
    std::fprintf(stderr, "wm_close: not a window id: %s\n", argv[1]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "wm_close: cannot open the display\n");
    return 1;
  }
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);

  // A window that does not take part in the protocol would be killed by a real
  // window manager; say so rather than pretend it was closed.
  Atom* offered = nullptr;
  int count = 0;
  bool takes_delete = false;
  if (XGetWMProtocols(display, window, &offered, &count) != 0) {
    for (int i = 0; i < count; ++i) {
      takes_delete = takes_delete || offered[i] == delete_window;
    }
    XFree(offered);
  }
  if (!takes_delete) {
    std::fprintf(stderr, "wm_close: window %s does not offer WM_DELETE_WINDOW\n", argv[1]);
    XCloseDisplay(display);
    return 1;
  }

  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(delete_window);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
