// Test tool for windows under X: `x11_window close <title>` asks the window to close as a
// window manager's close button does (WM_DELETE_WINDOW); `x11_window info <title>` prints
// "x y width height min_width min_height max_width max_height"; `x11_window click <title> x y`
// clicks at a point of the window as a mouse does; `x11_window pixel <title> x y` prints the
// colour there as "r g b".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

Window find_by_title(Display* display, Window window, const char* title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    bool match = std::strcmp(name, title) == 0;
    XFree(name);
    if (match) return window;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count && found == 0; ++i) {
      found = find_by_title(display, children[i], title);
    }
    if (children != nullptr) XFree(children);
  }
  return found;
}

void send_close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

void print_info(Display* display, Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  int x = 0;
  int y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  XSizeHints hints{};
  long supplied = 0;
  XGetWMNormalHints(display, window, &hints, &supplied);
  bool has_min = (hints.flags & PMinSize) != 0;
  bool has_max = (hints.flags & PMaxSize) != 0;
  std::printf("%d %d %d %d %d %d %d %d\n", x, y, attributes.width, attributes.height,
              has_min ? hints.min_width : 0, has_min ? hints.min_height : 0,
              has_max ? hints.max_width : 0, has_max ? hints.max_height : 0);
}

void click(Display* display, Window window, int x, int y) {
  int root_x = 0;
  int root_y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y,
                        &child);
  XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, 50);
  XFlush(display);
}

void print_pixel(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return;
  unsigned long value = XGetPixel(image, 0, 0);
  std::printf("%lu %lu %lu\n", (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
  XDestroyImage(image);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 3;
  Window window = find_by_title(display, DefaultRootWindow(display), argv[2]);
  int status = 0;
  if (window == 0) {
    status = 4;
  } else if (std::strcmp(argv[1], "close") == 0) {
    send_close(display, window);
  } else if (std::strcmp(argv[1], "info") == 0) {
    print_info(display, window);
  } else if (argc == 5 && std::strcmp(argv[1], "click") == 0) {
    click(display, window, std::atoi(argv[3]), std::atoi(argv[4]));
  } else if (argc == 5 && std::strcmp(argv[1], "pixel") == 0) {
    print_pixel(display, window, std::atoi(argv[3]), std::atoi(argv[4]));
  } else {
    status = 2;
  }
  XCloseDisplay(display);
  return status;
}
