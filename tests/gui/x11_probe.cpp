/*
 * Inspects and drives an X server for GUI tests through Xlib and the XTest extension: it finds
 * shown windows by their UTF-8 title, reads their size, size hints, class and single pixels, and
 * sends synthetic clicks, key presses and close requests. Each probe opens one display connection
 * and closes it on destruction. wait_for_window, window_exists, top_level_titles and popups answer
 * empty when that connection failed. find walks the whole window tree depth first, and
 * wait_for_window repeats that walk until a deadline.
 */
#include "tests/gui/x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace tc::testing {

namespace {

// Calls `visit` with every top-level window that is shown, and its attributes.
template <class Visit>
void for_each_shown_top_level(Display* dpy, Visit visit) {
    // Only the root's direct children are listed here, which Xlib returns in stacking order from
    // bottom to top.
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // IsViewable needs the window and all its ancestors mapped; a window that vanished makes
        // this call fail, and the silent error handler turns that into a skip.
        if (XGetWindowAttributes(dpy, children[i], &attributes) &&
            attributes.map_state == IsViewable) {
            visit(children[i], attributes);
        }
    }
    // Xlib allocates the child list and leaves it null when there are no children.
    if (children) XFree(children);
}

// m_display is kept untyped; this casts it back to the Xlib display.
Display* display(void* d) { return static_cast<Display*>(d); }

std::string window_title(Display* dpy, Window w) {
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    // Only _NET_WM_NAME in UTF-8 is read, up to 1024 32-bit units, so a window that sets only
    // WM_NAME gets an empty title; with format 8, count is the number of bytes.
    if (XGetWindowProperty(dpy, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

}  // namespace

// XOpenDisplay returns null when the server cannot be reached, which the m_display checks below
// rely on.
X11Probe::X11Probe(const std::string& display_name)
    : m_display(XOpenDisplay(display_name.c_str())) {
    // Windows come and go while the tree is walked: a window gone between two requests is
    // an ordinary miss, not a reason for Xlib's default handler to end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

X11Probe::~X11Probe() {
    if (m_display) XCloseDisplay(display(m_display));
}

std::optional<WindowFacts> X11Probe::find(const std::string& title) {
    Display* dpy = display(m_display);
    std::optional<WindowFacts> found;
    // Held in a std::function so the lambda can call itself on each child.
    std::function<void(Window)> walk = [&](Window w) {
        // The first match in the depth-first walk wins, and the rest of the tree is not visited.
        if (found) return;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(dpy, w, &attributes) && attributes.map_state == IsViewable &&
            window_title(dpy, w) == title) {
            WindowFacts facts;
            facts.id = w;
            facts.width = attributes.width;
            facts.height = attributes.height;
            XSizeHints hints;
            long supplied = 0;
            // The minimum size is copied only when the hints carry PMinSize; otherwise those
            // fields keep WindowFacts' own initial values.
            if (XGetWMNormalHints(dpy, w, &hints, &supplied) && (hints.flags & PMinSize)) {
                facts.min_width = hints.min_width;
                facts.min_height = hints.min_height;
            }
            found = facts;
            return;
        }
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(dpy, w, &root, &parent, &children, &count)) {
            // The children are copied and Xlib's buffer is freed before recursing, so no buffer
            // stays held across the deeper walk.
            std::vector<Window> list(children, children + count);
            if (children) XFree(children);
            for (Window child : list) walk(child);
        }
    };
    walk(DefaultRootWindow(dpy));
    return found;
}

std::optional<WindowFacts> X11Probe::wait_for_window(const std::string& title, int timeout_ms) {
    if (!m_display) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The tree is polled every 100 ms, so a 60000 ms patience allows about 600 walks.
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto facts = find(title)) return facts;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

bool X11Probe::window_exists(const std::string& title) {
    return m_display && find(title).has_value();
}

std::vector<std::string> X11Probe::top_level_titles() {
    std::vector<std::string> titles;
    if (!m_display) return titles;
    Display* dpy = display(m_display);
    for_each_shown_top_level(dpy, [&](Window window, const XWindowAttributes&) {
        titles.push_back(window_title(dpy, window));
    });
    return titles;
}

std::optional<std::uint32_t> X11Probe::pixel(unsigned long window, int x, int y) {
    Display* dpy = display(m_display);
    XImage* image = XGetImage(dpy, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Keeps the low 24 bits of the pixel value and drops anything above them.
    return static_cast<std::uint32_t>(value & 0xFFFFFF);
}

// A click with no pause between press and release.
void X11Probe::click(unsigned long window, int x, int y) { slow_click(window, x, y, 0); }

void X11Probe::slow_click(unsigned long window, int x, int y, int hold_ms, unsigned button) {
    // Through the server's input path, so the toolkit sees it as it sees a real mouse.
    Display* dpy = display(m_display);
    int root_x = 0, root_y = 0;
    Window child;
    // XTest moves the pointer in root coordinates, so the window's point is translated first: with
    // the window at (100, 50), x = 120 becomes root x 220.
    XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), root_x, root_y, CurrentTime);
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    // Flushed so the press reaches the server before the hold begins, not together with the
    // release.
    XFlush(dpy);
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    XFlush(dpy);
}

std::optional<std::pair<std::string, std::string>> X11Probe::window_class(unsigned long window) {
    XClassHint hint{};
    if (!XGetClassHint(display(m_display), window, &hint)) return std::nullopt;
    std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "",
                                              hint.res_class ? hint.res_class : ""};
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return names;
}

void X11Probe::request_close(unsigned long window) {
    Display* dpy = display(m_display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // This is the same request a window manager sends for its close button; the program decides
    // whether to close.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window, False, NoEventMask, &event);
    XFlush(dpy);
}

void X11Probe::press_keys(const std::vector<std::string>& keysyms) {
    Display* dpy = display(m_display);
    std::vector<KeyCode> codes;
    for (const auto& name : keysyms)
        codes.push_back(XKeysymToKeycode(dpy, XStringToKeysym(name.c_str())));
    // All keys go down in order and come up in reverse, so {"Control_L", "c"} acts as a chord.
    for (KeyCode code : codes) XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        XTestFakeKeyEvent(dpy, *it, False, CurrentTime);
    XFlush(dpy);
}

std::optional<std::pair<int, int>> X11Probe::root_position(unsigned long window) {
    Display* dpy = display(m_display);
    int x = 0, y = 0;
    Window child;
    // Translating the window's own origin (0, 0) gives its position on the root.
    if (!XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child))
        return std::nullopt;
    return std::pair{x, y};
}

std::vector<X11Probe::Rect> X11Probe::popups() {
    std::vector<Rect> found;
    if (!m_display) return found;
    for_each_shown_top_level(
        display(m_display), [&](Window window, const XWindowAttributes& attributes) {
            // Override-redirect windows, such as menus, are placed without the window manager;
            // those off the top or left edge, or 10 px or less in either size, are ignored.
            if (attributes.override_redirect && attributes.x >= 0 && attributes.y >= 0 &&
                attributes.width > 10 && attributes.height > 10) {
                found.push_back(
                    Rect{window, attributes.x, attributes.y, attributes.width, attributes.height});
            }
        });
    return found;
}

}  // namespace tc::testing
