// Test tool for windows under X: `x11_window close <title>` asks the window to close as a
// window manager's close button does (WM_DELETE_WINDOW); `x11_window info <title>` prints
// "x y width height min_width min_height max_width max_height"; `x11_window click <title> x y`
// clicks at a point of the window as a mouse does; `x11_window pixel <title> x y` prints the
// colour there as "r g b"; `x11_window drag <title> <target title>` presses the mouse in the
// middle of the first window, moves it in small steps to the middle of the second and releases
// it there, then prints the title of the window the release happened over.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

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

// The middle of a window, on the root window.
void centre(Display* display, Window window, int& x, int& y) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), attributes.width / 2,
                        attributes.height / 2, &x, &y, &child);
}

// The topmost ordinary window at a point of the screen; the drag icon that follows the pointer
// is an override-redirect window and does not count.
Window window_at(Display* display, int x, int y) {
  Window root = 0, parent = 0, found = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return 0;
  }
  for (unsigned int i = count; i-- > 0 && found == 0;) {  // top of the stack first
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, children[i], &attributes);
    if (attributes.map_state != IsViewable || attributes.override_redirect) continue;
    if (x >= attributes.x && x < attributes.x + attributes.width && y >= attributes.y &&
        y < attributes.y + attributes.height) {
      found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

void drag(Display* display, Window from, Window to) {
  int from_x = 0, from_y = 0, to_x = 0, to_y = 0;
  centre(display, from, from_x, from_y);
  centre(display, to, to_x, to_y);
  XTestFakeMotionEvent(display, -1, from_x, from_y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XFlush(display);
  constexpr int kSteps = 40;
  for (int i = 1; i <= kSteps; ++i) {
    usleep(25000);
    XTestFakeMotionEvent(display, -1, from_x + (to_x - from_x) * i / kSteps,
                         from_y + (to_y - from_y) * i / kSteps, CurrentTime);
    XFlush(display);
  }
  usleep(500000);  // the target answers the drag's position before the drop
  Window under = window_at(display, to_x, to_y);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  char* name = nullptr;
  if (under != 0 && XFetchName(display, under, &name) != 0 && name != nullptr) {
    std::printf("%s\n", name);
    XFree(name);
  }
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
  if (argc < 3 || argc > 5) return 2;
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
  } else if (argc == 4 && std::strcmp(argv[1], "drag") == 0) {
    Window target = find_by_title(display, DefaultRootWindow(display), argv[3]);
    if (target == 0) {
      status = 4;
    } else {
      drag(display, window, target);
    }
  } else if (argc == 5 && std::strcmp(argv[1], "pixel") == 0) {
    print_pixel(display, window, std::atoi(argv[3]), std::atoi(argv[4]));
  } else {
    status = 2;
  }
  XCloseDisplay(display);
  return status;
}
