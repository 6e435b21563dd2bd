// Looks at the program's windows from outside, as a user's desktop would: finds top-level
// windows by title on the X display, reads their size hints and pixels, and asks them to
// close the way a close box does. Test code only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tc::testing {

struct WindowFacts {
    unsigned long id = 0;
    int width = 0;
    int height = 0;
    std::optional<int> min_width;
    std::optional<int> min_height;
};

class X11Probe {
public:
    // Connects to `display_name` (e.g. ":5").
    explicit X11Probe(const std::string& display_name);
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    bool connected() const { return m_display != nullptr; }
    // The first viewable window titled `title`, waiting up to `timeout_ms`.
    std::optional<WindowFacts> wait_for_window(const std::string& title, int timeout_ms);
    bool window_exists(const std::string& title);
    // Titles of the viewable top-level windows (no window manager reparents them here).
    std::vector<std::string> top_level_titles();
    // 0xRRGGBB of the pixel at (x, y) of the window.
    std::optional<std::uint32_t> pixel(unsigned long window, int x, int y);
    // Presses and releases the first mouse button at (x, y) of the window, as a user's click.
    void click(unsigned long window, int x, int y);
    // The same, holding the button down for `hold_ms` (menus take a press released at once
    // as "open and stay open" rather than a choice). `button` 3 is the right button.
    void slow_click(unsigned long window, int x, int y, int hold_ms, unsigned button = 1);
    // WM_CLASS of the window: its instance name and its class, as a desktop reads them to
    // pair a window with its launcher; nullopt when the window has none.
    std::optional<std::pair<std::string, std::string>> window_class(unsigned long window);
    // Sends WM_DELETE_WINDOW, as the window manager does for the close box.
    void request_close(unsigned long window);
    // Presses the keys named by X keysym names ("Control_L", "s") in order, then releases
    // them in reverse, to whichever window has the keyboard focus.
    void press_keys(const std::vector<std::string>& keysyms);
    // Where the window's (0, 0) is on the screen.
    std::optional<std::pair<int, int>> root_position(unsigned long window);
    // The viewable override-redirect top-level windows big enough to be pop-up menus, in
    // screen coordinates.
    struct Rect {
        unsigned long id = 0;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    std::vector<Rect> popups();

private:
    std::optional<WindowFacts> find(const std::string& title);
    void* m_display = nullptr;
};

}  // namespace tc::testing
