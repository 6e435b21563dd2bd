// The browser keys end to end: the program under a private Xvfb with a window manager (for
// keyboard focus) and real WebKitGTK, keys typed through the X server to the focused window,
// and the page's loads counted by the loopback server that serves it. Also the origin strip
// another site's page gets (127.0.0.2 beside the hosted 127.0.0.1), read through its trace.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/common/child_process.h"
#include "tests/gui/bridge_pages.h"
#include "tests/gui/loopback_server.h"
#include "tests/gui/program_fixture.h"
#include "tests/gui/x11_probe.h"

namespace tc::testing {
namespace {

using Json = nlohmann::json;

constexpr int kPatienceMs = 60000;
// Long enough for a reload that was going to happen to have asked for the page.
constexpr auto kQuietTime = std::chrono::milliseconds(1500);

// Counts its own loads in the session; from the third load on it keeps F5 to itself. A zoom
// key press is reported with the layout width a little later, once a zoom would have landed.
const char* kKeysPage = R"(
  const load = Number(sessionStorage.getItem('loads') || 0) + 1;
  sessionStorage.setItem('loads', String(load));
  addEventListener('keydown', (e) => {
    if (e.key === 'F5' && load >= 3) {
      e.preventDefault();
      report({ load, prevented: e.key });
    }
    if (e.ctrlKey && (e.key === '+' || e.key === '=')) {
      setTimeout(() => report({ load, zoomKey: e.key, width: innerWidth }), 700);
    }
  });
  await report({ load, width: innerWidth });
)";

class BrowserKeys : public DesktopFixture<> {
protected:
    BrowserKeys() : DesktopFixture("tc-keys") {}

    void SetUp() override {
        DesktopFixture::SetUp();
        m_server.serve("/keys.html", HttpReply{200, "text/html", {}, page(kKeysPage)});
    }

    void start_program(const char* program, ChildEnvironment extra = {},
                       const std::string& path = "/keys.html") {
        ChildEnvironment environment = {
            {"TALLOWCREST_TEST_DISTRIBUTION_URL", m_server.origin() + path},
            {"XDG_DATA_HOME", (m_dir / "data").string()},
            {"DISPLAY", m_display}};
        environment.insert(environment.end(), extra.begin(), extra.end());
        m_program = std::make_unique<ChildProcess>(
            std::vector<std::string>{program},
            ChildOptions{.environment = std::move(environment), .merge_output = true});
    }

    Json report(std::size_t index) {
        bool arrived = m_server.wait_for_reports(index + 1, kPatienceMs);
        EXPECT_TRUE(arrived) << "no report " << index << "; program output:\n"
                             << m_program->output();
        if (!arrived) return Json::object();
        return Json::parse(m_server.reports()[index]);
    }

    // The first report, then a click into the page so that the web view has the keyboard.
    Json first_load() {
        Json first = report(0);
        auto window = m_x11->wait_for_window("TallowCrest", kPatienceMs);
        EXPECT_TRUE(window) << m_program->output();
        if (window) m_x11->click(window->id, window->width / 2, window->height / 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return first;
    }

    std::size_t page_loads() {
        auto paths = m_server.requested_paths();
        return static_cast<std::size_t>(std::count(paths.begin(), paths.end(), "/keys.html"));
    }

    std::optional<int> end_program() {
        kill(m_program->pid(), SIGTERM);
        return m_program->wait(kPatienceMs);
    }

    std::size_t count(const std::string& text) { return count_of(m_program->output(), text); }

    bool wait_for_count(const std::string& text, std::size_t n) {
        return wait_until([&] { return count(text) >= n; }, kPatienceMs);
    }

    void click(int x, int y) {
        auto window = m_x11->wait_for_window("TallowCrest", kPatienceMs);
        ASSERT_TRUE(window) << m_program->output();
        m_x11->click(window->id, x, y);
    }

    LoopbackServer m_server;
};

TEST_F(BrowserKeys, ReloadKeysActAfterThePageAndZoomKeysStayOff) {
    start_program(TC_PROGRAM);
    const Json first = first_load();
    EXPECT_EQ(first["load"], 1);
    const int width = first["width"].get<int>();

    m_x11->press_keys({"F5"});
    EXPECT_EQ(report(1)["load"], 2);
    m_x11->press_keys({"Control_L", "r"});
    EXPECT_EQ(report(2)["load"], 3);
    EXPECT_EQ(page_loads(), 3u);

    // The page keeps F5: it hears the key, and nothing reloads.
    m_x11->press_keys({"F5"});
    EXPECT_EQ(report(3), Json({{"load", 3}, {"prevented", "F5"}}));
    std::this_thread::sleep_for(kQuietTime);
    EXPECT_EQ(page_loads(), 3u);

    // Ctrl+plus (Shift and the = key) and Ctrl+=: the page hears them, its width stays.
    m_x11->press_keys({"Control_L", "Shift_L", "equal"});
    EXPECT_EQ(report(4), Json({{"load", 3}, {"zoomKey", "+"}, {"width", width}}));
    m_x11->press_keys({"Control_L", "equal"});
    EXPECT_EQ(report(5), Json({{"load", 3}, {"zoomKey", "="}, {"width", width}}));

    // Reload past the cache; the page comes again at its unzoomed width.
    m_x11->press_keys({"Control_L", "Shift_L", "r"});
    EXPECT_EQ(report(6), Json({{"load", 4}, {"width", width}}));
    EXPECT_EQ(page_loads(), 4u);

    // Ctrl+P opens the print dialog; Escape closes it again.
    m_x11->press_keys({"Control_L", "p"});
    EXPECT_TRUE(m_x11->wait_for_window("Print", kPatienceMs)) << m_program->output();
    m_x11->press_keys({"Escape"});
    EXPECT_TRUE(wait_until([&] { return !m_x11->window_exists("Print"); }, kPatienceMs));
    EXPECT_EQ(end_program(), 0);
}

// Alt+Left and Alt+Right walk the history, unless the page keeps the key. The pages report
// on every showing, restored ones included; the first page moves on to the second once, and
// the second keeps Alt+Left from its second showing on.
TEST_F(BrowserKeys, AltArrowsGoBackAndForwardUnlessThePageKeepsThem) {
    auto history_page = [](const std::string& name, const std::string& script) {
        return HttpReply{
            200,
            "text/html",
            {},
            "<!doctype html><html><body><script>"
            "const report = (text) => fetch('/report', { method: 'POST', body: text });"
            "const name = '" +
                name + "';" + script + "</script></body></html>"};
    };
    m_server.serve("/a.html", history_page("a", R"(
      addEventListener('pageshow', async () => {
        await report(name);
        if (!sessionStorage.getItem('went')) { sessionStorage.setItem('went', '1'); location.href = '/b.html'; }
      });)"));
    m_server.serve("/b.html", history_page("b", R"(
      addEventListener('pageshow', () => {
        sessionStorage.setItem('shown', String(Number(sessionStorage.getItem('shown') || 0) + 1));
        report(name);
      });
      addEventListener('keydown', (e) => {
        if (e.key === 'ArrowLeft' && sessionStorage.getItem('shown') === '2') { e.preventDefault(); report('kept'); }
      });)"));
    start_program(TC_PROGRAM, {}, "/a.html");
    ASSERT_TRUE(m_server.wait_for_reports(2, kPatienceMs)) << m_program->output();
    auto window = m_x11->wait_for_window("TallowCrest", kPatienceMs);
    ASSERT_TRUE(window);
    m_x11->click(window->id, window->width / 2, window->height / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    m_x11->press_keys({"Alt_L", "Left"});
    ASSERT_TRUE(m_server.wait_for_reports(3, kPatienceMs)) << m_program->output();
    m_x11->press_keys({"Alt_L", "Right"});
    ASSERT_TRUE(m_server.wait_for_reports(4, kPatienceMs)) << m_program->output();
    m_x11->press_keys({"Alt_L", "Left"});
    ASSERT_TRUE(m_server.wait_for_reports(5, kPatienceMs)) << m_program->output();
    std::this_thread::sleep_for(kQuietTime);
    EXPECT_EQ(m_server.reports(), (std::vector<std::string>{"a", "b", "a", "b", "kept"}));
    EXPECT_EQ(end_program(), 0);
}

// A window whose settings turn the browser keys off has none; one that turns the zoom keys on
// zooms.
TEST_F(BrowserKeys, WindowSettingsDecideWhichKeysExist) {
    start_program(TC_SEAM_PROGRAM, {{"SHELL_TEST_APP_BROWSER_KEYS", "zoom-only"}});
    const Json first = first_load();
    EXPECT_EQ(first["load"], 1);
    const int width = first["width"].get<int>();

    m_x11->press_keys({"F5"});
    m_x11->press_keys({"Control_L", "r"});
    std::this_thread::sleep_for(kQuietTime);
    EXPECT_EQ(page_loads(), 1u);

    m_x11->press_keys({"Control_L", "Shift_L", "equal"});
    Json zoomed = report(1);
    EXPECT_EQ(zoomed["zoomKey"], "+");
    EXPECT_LT(zoomed["width"].get<int>(), width) << zoomed.dump();
    EXPECT_EQ(page_loads(), 1u);
    EXPECT_EQ(end_program(), 0);
}

// Another site's page, after a plain link, gets the origin strip above it; Alt+Left back to the
// hosted page takes it away, and so does the strip's own button, which lies below a menu bar the
// hosted page set. Judged by the committed top document: a pending navigation and a frame of the
// other site are no reason for it.
TEST_F(BrowserKeys, AnotherSitesPageGetsTheOriginStripUntilTheHostedOriginIsBack) {
    LoopbackServer& local = m_server;
    LoopbackServer other("127.0.0.2");
    // The hosted page sets a menu bar (the strip goes below it), holds a frame of the other site
    // (a frame is no reason for the strip), and links to the other site across its width.
    local.serve("/index.html",
                HttpReply{200,
                          "text/html",
                          {},
                          page(R"(
      const before = innerHeight;
      const handler = I.transformCallback(() => {});
      const [bar] = await I.invoke('plugin:menu|new', { kind: 'Menu', handler,
        options: { items: [{ id: 'file', text: 'File', items: [{ id: 'quit', text: 'Quit' }] }] } });
      await I.invoke('plugin:menu|set_as_window_menu', { rid: bar });
      for (let i = 0; i < 100 && innerHeight === before; i++) await sleep(50);
      document.body.style.margin = '0';
      document.body.insertAdjacentHTML('beforeend',
        '<a href=")" + other.origin() +
                               R"(/slow.html" style="display:block;height:300px">away</a>' +
        '<iframe src=")" + other.origin() +
                               R"(/frame.html"></iframe>');
      await report({ bar: before - innerHeight });
    )")});
    other.serve("/frame.html", HttpReply{200, "text/html", {}, "<p>a widget</p>"});
    // Slow, so the pending navigation can be seen not to count before its document is there.
    other.route("/slow.html", [](const HttpRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return HttpReply{200, "text/html", {}, "<h1>Sign in</h1>"};
    });
    start_program(TC_PROGRAM, {{"TALLOWCREST_TEST_TRACE_ORIGIN_STRIP", "1"}}, "/index.html");
    ASSERT_TRUE(local.wait_for_reports(1, kPatienceMs)) << m_program->output();
    const int bar_height = Json::parse(local.reports()[0])["bar"].get<int>();
    ASSERT_GT(bar_height, 0);
    ASSERT_TRUE(wait_until([&] { return other.requested_paths().size() == 1; }, kPatienceMs));
    EXPECT_EQ(count("origin strip"), 0u) << m_program->output();

    const std::string shown =
        "origin strip main: Another site: " + other.origin() + " [Back to TallowCrest]\n";
    const std::string gone = "origin strip main gone\n";
    // A plain link, clicked: nothing while the other site's page is on its way.
    click(200, bar_height + 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(count("origin strip"), 0u) << m_program->output();
    ASSERT_TRUE(wait_for_count(shown, 1)) << m_program->output();

    // Alt+Left goes back to the hosted page, and the strip goes.
    m_x11->press_keys({"Alt_L", "Left"});
    ASSERT_TRUE(wait_for_count(gone, 1)) << m_program->output();

    // Again, and back with the strip's own button, which lies below the menu bar.
    click(200, bar_height + 100);
    ASSERT_TRUE(wait_for_count(shown, 2)) << m_program->output();
    const std::string place = "origin strip main: Back to TallowCrest at ";
    ASSERT_TRUE(wait_for_count(place, 1)) << m_program->output();
    const std::string log = m_program->output();
    const std::size_t at = log.rfind(place);
    const int x = std::atoi(log.c_str() + at + place.size());
    const int y = std::atoi(std::strchr(log.c_str() + at + place.size(), ',') + 1);
    EXPECT_GT(y, bar_height) << "the strip must lie between the menu bar and the page";
    click(x, y);
    ASSERT_TRUE(wait_for_count(gone, 2)) << m_program->output();
    EXPECT_TRUE(local.wait_for_reports(2, kPatienceMs)) << "the hosted address loads again";
    EXPECT_EQ(count(shown), 2u) << m_program->output();

    EXPECT_EQ(end_program(), 0);
}

}  // namespace
}  // namespace tc::testing
