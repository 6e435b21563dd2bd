// The menu group end to end: the real program under a private Xvfb (with a window manager,
// for keyboard focus) and real WebKitGTK; a page served from 127.0.0.1 builds menus through
// the page API, and the test clicks and types through the X server as a user would.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/common/child_process.h"
#include "tests/gui/bridge_pages.h"
#include "tests/gui/loopback_server.h"
#include "tests/gui/private_display.h"
#include "tests/gui/x11_probe.h"

namespace tc::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// One patience for every wait in these tests: reports, the main window, popups, traced bar states
// and the program's exit. A real program under Xvfb with WebKitGTK can start slowly, and a failing
// wait costs this much before it reports.
constexpr int kPatienceMs = 60000;

// Each test gets its own temporary directory, Xvfb, window manager and X11 probe in SetUp. The
// program is started by the test itself through start_program. m_server is a member, so it is
// already listening when a test builds the URL of its page.
class MenuGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep the directories of concurrent runs and of
        // different tests apart. remove_all then clears anything left by an earlier run that had
        // the same name.
        m_dir = fs::temp_directory_path() /
                ("tc-menu-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        // The data directory becomes XDG_DATA_HOME for the program, so stored state such as the
        // localStorage used below starts empty in every test.
        fs::create_directories(m_dir / "data");
        auto display = start_private_display();
        // An ASSERT in SetUp stops the test before its body runs, so nothing below has to handle a
        // missing display.
        ASSERT_TRUE(display) << "Xvfb did not start";
        m_xvfb = std::move(display->server);
        m_display = display->name;
        // Keyboard focus goes to the program's window through the window manager.
        m_window_manager = start_window_manager(m_display);
        // The probe is the test's own X connection: it finds windows and popups, clicks, types and
        // reads pixels.
        m_x11 = std::make_unique<X11Probe>(m_display);
        ASSERT_TRUE(m_x11->connected());
    }

    // The program and the other X clients are released before Xvfb, the server they are connected
    // to.
    void TearDown() override {
        m_program.reset();
        m_x11.reset();
        m_window_manager.reset();
        m_xvfb.reset();
        std::error_code ignored;
        // The error_code overload keeps a failed delete from throwing out of TearDown.
        fs::remove_all(m_dir, ignored);
    }

    // The page script is wrapped in try/catch. A thrown error is posted as a report with an
    // `error` key, which report() flags, so the test fails with the error text instead of waiting
    // out kPatienceMs.
    void start_program(const std::string& script, ChildEnvironment extra = {}) {
        // A script error becomes a report, so a test fails with it rather than by time-out.
        m_server.serve("/menu.html",
                       HttpReply{200,
                                 "text/html",
                                 {},
                                 page("try {\n" + script +
                                      "\n} catch (e) { report({ error: String(e) }); }")});
        // The program loads the served page from its distribution URL. The two trace switches
        // produce the "run event:" and "menu bar <label>: " lines that the tests read from the
        // output. DISPLAY sends the program to the private Xvfb.
        ChildEnvironment environment = {
            {"TALLOWCREST_TEST_DISTRIBUTION_URL", m_server.origin() + "/menu.html"},
            {"TALLOWCREST_TEST_TRACE_RUN_EVENTS", "1"},
            {"TALLOWCREST_TEST_TRACE_MENUS", "1"},
            {"XDG_DATA_HOME", (m_dir / "data").string()},
            {"DISPLAY", m_display}};
        // Extra variables go after the defaults, so a test can add one such as GDK_SCALE without
        // repeating the rest.
        environment.insert(environment.end(), extra.begin(), extra.end());
        // merge_output puts both output streams into the one text that output() returns, which is
        // where the traces and failure messages come from.
        m_program = std::make_unique<ChildProcess>(
            std::vector<std::string>{TC_PROGRAM},
            ChildOptions{.environment = std::move(environment), .merge_output = true});
    }

    // Report n is the (n+1)th POST, so report(0) waits for one report and report(2) for three. On
    // time-out it returns an empty object, so the caller's comparison fails instead of indexing
    // past the end, and the program's output is printed.
    Json report(size_t index) {
        bool arrived = m_server.wait_for_reports(index + 1, kPatienceMs);
        EXPECT_TRUE(arrived) << "no report " << index << "; program output:\n"
                             << m_program->output();
        if (!arrived) return Json::object();
        Json parsed = Json::parse(m_server.reports()[index]);
        // Every report is checked for an `error` key, so a script error caught by the page fails
        // the test at whichever report it replaced.
        EXPECT_FALSE(parsed.contains("error")) << parsed.dump();
        return parsed;
    }

    // On time-out a default WindowFacts comes back, so the test goes on and fails in its later
    // checks rather than stopping here.
    WindowFacts main_window() {
        auto window = m_x11->wait_for_window("TallowCrest", kPatienceMs);
        EXPECT_TRUE(window) << m_program->output();
        return window.value_or(WindowFacts{});
    }

    // The menu bar's first item: the bar is the strip above the web view. A held press chooses
    // an item; a plain click opens a submenu and leaves it open.
    void click_first_bar_item(const WindowFacts& window, const Json& bar_report,
                              bool open_submenu = false) {
        // The bar's height is the drop in the page's innerHeight once the bar is set. For example,
        // 800 and 770 give 30, so the click lands at (12, 15), inside the leftmost item. The 700
        // ms press is held long enough to choose the item.
        const int bar_height = bar_report["before"].get<int>() - bar_report["after"].get<int>();
        if (open_submenu) {
            m_x11->click(window.id, 12, bar_height / 2);
        } else {
            m_x11->slow_click(window.id, 12, bar_height / 2, 700);
        }
    }

    // The distinct states of window `label`'s bar as the test build traced them, in order.
    std::vector<std::string> traced_bars(const std::string& label) {
        // Consecutive repeats are collapsed. The traced lines "a", "a", "a,b" give ["a", "a,b"]:
        // one entry per change of state, as renders does in the structure test.
        std::vector<std::string> traced;
        std::istringstream lines(m_program->output());
        const std::string prefix = "menu bar " + label + ": ";
        for (std::string line; std::getline(lines, line);) {
            // rfind with position 0 only tests whether the line starts with the prefix.
            if (line.rfind(prefix, 0) != 0) continue;
            std::string state = line.substr(prefix.size());
            if (traced.empty() || traced.back() != state) traced.push_back(state);
        }
        return traced;
    }

    // Every test expects exit status 0 from SIGTERM, so a clean shutdown on that signal is checked
    // each time. The wait gives up after kPatienceMs.
    std::optional<int> end_program() {
        kill(m_program->pid(), SIGTERM);
        return m_program->wait(kPatienceMs);
    }

    fs::path m_dir;
    // This server serves /menu.html, and every test's pages post their reports to it.
    LoopbackServer m_server;
    std::string m_display;
    std::unique_ptr<ChildProcess> m_xvfb;
    std::unique_ptr<ChildProcess> m_window_manager;
    std::unique_ptr<X11Probe> m_x11;
    std::unique_ptr<ChildProcess> m_program;
};

// A bar of one item and one submenu set on "main" by the page; set_as_window_menu reports the
// inner height before and after, so the bar's height is known to the test.
const char* kBarSetup = R"(
  const before = innerHeight;
  const [bar, barId] = await I.invoke('plugin:menu|new', { kind: 'Menu', handler, options: { id: 'bar', items: BAR_ITEMS } });
  const previous = await I.invoke('plugin:menu|set_as_window_menu', { rid: bar });
  for (let i = 0; i < 100 && innerHeight === before; i++) await sleep(50);
)";

// "BAR_ITEMS" is 9 characters long, so the replace swaps exactly that token for the items. The
// `before` snippet goes first and must define `handler`, because the setup refers to it; the quit
// test sets it to undefined. The `after` snippet can use before, bar, barId and previous. The
// setup loop waits up to 100 × 50 ms for innerHeight to change.
std::string with_bar(const std::string& items, const std::string& before,
                     const std::string& after) {
    std::string setup = kBarSetup;
    setup.replace(setup.find("BAR_ITEMS"), 9, items);
    return before + setup + after;
}

// Reports in order: 0 is the bar setup, 1 the click on Save, 2 the accelerator. The second `heard`
// opens the context menu at (100, 120), which gives report 3. Choosing Show Grid gives report 4
// (heard) and report 5 (its checked state).
TEST_F(MenuGuiTest, BarClickAcceleratorContextMenuAndCheckItemReachThePageChannel) {
    start_program(with_bar(R"([{ id: 'save', text: 'Save', accelerator: 'CmdOrCtrl+Shift+S' },
                               { id: 'view', text: 'View', items: [{ id: 'zoom', text: 'Zoom' }] }])",
                           R"(
      const heard = [];
      let ctx = 0;
      const handler = I.transformCallback(async (id) => {
        heard.push(id);
        await report({ heard: id });
        if (heard.length === 2) {
          await I.invoke('plugin:menu|popup', { rid: ctx, kind: 'Menu', at: { x: 100, y: 120 } });
          await report({ step: 'popup' });
        }
        if (id === 'grid') {
          const [grid] = await I.invoke('plugin:menu|get', { rid: ctx, kind: 'Menu', id: 'grid' });
          await report({ checked: await I.invoke('plugin:menu|is_checked', { rid: grid, kind: 'Check' }) });
        }
      });
    )",
                           R"(
      [ctx] = await I.invoke('plugin:menu|new', { kind: 'Menu', handler, options: { items: [
        { id: 'grid', text: 'Show Grid', checked: false }, { id: 'open', text: 'Open' }] } });
      await report({ step: 'bar', before, after: innerHeight, previous, barId, body: document.body.offsetHeight });
    )"));
    Json bar = report(0);
    // No window menu was set before, so set_as_window_menu answers null for the previous one.
    EXPECT_EQ(bar["previous"], nullptr);
    EXPECT_EQ(bar["barId"], "bar");
    // The window keeps its size; the web view gives the bar the top of the client area.
    WindowFacts window = main_window();
    EXPECT_EQ(window.height, 800);
    const int bar_height = bar["before"].get<int>() - bar["after"].get<int>();
    EXPECT_GT(bar_height, 10) << bar.dump();
    EXPECT_LT(bar_height, 80) << bar.dump();
    EXPECT_EQ(bar["before"].get<int>(), window.height) << bar.dump();

    click_first_bar_item(window, bar);
    EXPECT_EQ(report(1), Json({{"heard", "save"}}));

    // The click gives the web view keyboard focus, so the key chord reaches the program's window.
    m_x11->click(window.id, window.width / 2, window.height / 2);  // focus in the web view
    m_x11->press_keys({"Control_L", "Shift_L", "s"});
    EXPECT_EQ(report(2), Json({{"heard", "save"}}));

    EXPECT_EQ(report(3), Json({{"step", "popup"}}));
    std::vector<X11Probe::Rect> popups;
    // The lambda keeps the list it saw, so popups[0] below is the popup found when the wait
    // succeeded.
    ASSERT_TRUE(wait_until([&] { return !(popups = m_x11->popups()).empty(); }, kPatienceMs));
    const auto origin = m_x11->root_position(window.id);
    ASSERT_TRUE(origin);
    // Popup coordinates are relative to the window, so on screen the popup sits at the window's
    // root position plus (100, 120).
    EXPECT_EQ(popups[0].x, origin->first + 100);
    EXPECT_EQ(popups[0].y, origin->second + 120);
    // Two items of one height: the first is the check item.
    m_x11->slow_click(popups[0].id, 20, popups[0].height / 4, 700);
    EXPECT_EQ(report(4), Json({{"heard", "grid"}}));
    // Show Grid was created with checked: false; choosing it turned it true before the handler
    // read it.
    EXPECT_EQ(report(5), Json({{"checked", true}}));
    // Choosing an item closes the popup.
    EXPECT_TRUE(wait_until([&] { return m_x11->popups().empty(); }, kPatienceMs));
    EXPECT_EQ(end_program(), 0);
}

// Quit ends the program with status 0. The log must contain the plain exit event and not the
// exit-requested one. The handler is undefined here because no channel is needed.
TEST_F(MenuGuiTest, PredefinedQuitEndsTheProgramWithZeroAndTheExitEvent) {
    start_program(with_bar(R"([{ item: 'Quit' }])", "const handler = undefined;",
                           "await report({ before, after: innerHeight });"));
    Json bar = report(0);
    click_first_bar_item(main_window(), bar);
    EXPECT_EQ(m_program->wait(kPatienceMs), 0);
    const std::string log = m_program->output();
    EXPECT_NE(log.find("run event: exit\n"), std::string::npos) << log;
    // Quit ends the loop without closing the windows first.
    EXPECT_EQ(log.find("run event: exit requested"), std::string::npos) << log;
}

TEST_F(MenuGuiTest, PredefinedCloseWindowAsksThePageWhichMayVetoIt) {
    start_program(with_bar(R"([{ item: 'CloseWindow' }])", R"(
      const handler = undefined;
      const veto = I.transformCallback(() => report({ closeRequested: true }));
      await I.invoke('plugin:event|listen', { event: 'shell://close-requested',
                                              target: { kind: 'Window', label: 'main' }, handler: veto });
    )",
                           "await report({ before, after: innerHeight });"));
    Json bar = report(0);
    WindowFacts window = main_window();
    click_first_bar_item(window, bar);
    EXPECT_EQ(report(1), Json({{"closeRequested", true}}));
    // The absence of a close cannot be waited for, so the test pauses 1.5 s before checking that
    // the program and its window are still there.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(m_program->running()) << m_program->output();
    EXPECT_TRUE(m_x11->window_exists("TallowCrest"));
    EXPECT_EQ(end_program(), 0);
}

// A menu's channel belongs to the page that passed it. The hosted page hears its accelerator,
// then navigates to a page of another site (127.0.0.2), which watches for any channel
// delivery by patching a built-in the page script uses. The accelerator still works (its
// check item flips, as the hosted page finds on its return) but delivers nothing there.
TEST_F(MenuGuiTest, AMenuChannelDeliversNothingToThePageOfAnotherSiteThatCameNext) {
    LoopbackServer other("127.0.0.2");
    other.serve("/away.html", HttpReply{200, "text/html", {}, page(R"(
      const seen = [];
      const realGet = Map.prototype.get;
      Map.prototype.get = function (key) {
        if (typeof key === 'number') seen.push(key);
        return realGet.call(this, key);
      };
      addEventListener('keydown', async (event) => {
        if (event.key !== 'x') return;
        await sleep(1500);
        await report({ seen });
        location.href = ')" + m_server.origin() + R"(/back.html';
      });
      await report({ ready: true });
    )")});
    m_server.serve("/back.html", HttpReply{200, "text/html", {}, page(R"(
      const rid = Number(localStorage.getItem('item'));
      await report({ checked: await I.invoke('plugin:menu|is_checked', { rid, kind: 'Check' }) });
    )")});
    // Reports on m_server: 0 is the setup, 1 the first accelerator press (after which the handler
    // leaves for away.html), and 2 comes from back.html. Save is a check item starting unchecked,
    // so two presses bring it back to false.
    start_program(with_bar(
        R"([{ id: 'save', text: 'Save', checked: false, accelerator: 'CmdOrCtrl+Shift+S' }])",
        R"(
      const handler = I.transformCallback(async (id) => {
        await report({ heard: id });
        location.href = ')" +
            other.origin() + R"(/away.html';
      });
    )",
        R"(
      const [item] = await I.invoke('plugin:menu|get', { rid: bar, kind: 'Menu', id: 'save' });
      localStorage.setItem('item', String(item));
      await report({ before, after: innerHeight, handler });
    )"));
    // The reported `handler` is the channel id that transformCallback returned. The away page's
    // recorded keys are compared with it.
    Json bar = report(0);
    const Json handler = bar["handler"];
    ASSERT_TRUE(handler.is_number()) << bar.dump();
    WindowFacts window = main_window();
    m_x11->click(window.id, window.width / 2, window.height / 2);  // focus in the web view
    m_x11->press_keys({"Control_L", "Shift_L", "s"});
    EXPECT_EQ(report(1), Json({{"heard", "save"}}));

    // The away page's `ready` report is waited for, so the second press happens while that page is
    // shown. The 'x' then makes it report what it saw 1.5 s later and go back.
    ASSERT_TRUE(other.wait_for_reports(1, kPatienceMs)) << m_program->output();
    m_x11->press_keys({"Control_L", "Shift_L", "s"});
    m_x11->press_keys({"x"});
    ASSERT_TRUE(other.wait_for_reports(2, kPatienceMs)) << m_program->output();
    Json away = Json::parse(other.reports()[1]);
    ASSERT_TRUE(away["seen"].is_array()) << away.dump();
    // No key the away page looked up may equal the channel id.
    for (const Json& key : away["seen"]) EXPECT_NE(key, handler) << "delivered: " << away.dump();

    // Two presses flipped the check item twice: the second press was taken by the menu.
    EXPECT_EQ(report(2), Json({{"checked", false}}));
    EXPECT_EQ(end_program(), 0);
}

// The structure commands against the records (what `items` answers) and against the native
// bar (the widget tree GTK holds, traced by the test build after each change).
TEST_F(MenuGuiTest, StructureCommandsKeepTheRecordsAndTheNativeBarInStep) {
    // Each step runs, waits 150 ms and records ok, value and a render of m's records. After a
    // failing step, the render shows whether anything changed, including partly: the append of x
    // together with [s, 'MenuItem'] fails as a whole, so x never appears.
    start_program(R"(
      const call = (cmd, args) => outcome('plugin:menu|' + cmd, args);
      async function render(rid, kind) {
        const parts = [];
        for (const [r, id, k] of await I.invoke('plugin:menu|items', { rid, kind })) {
          parts.push(k === 'Submenu' ? id + '[' + await render(r, k) + ']' : id);
        }
        return parts.join(',');
      }
      const [m] = await I.invoke('plugin:menu|new', { kind: 'Menu', options: { id: 'm', items: [{ id: 'a', text: 'A' }] } });
      const [b] = await I.invoke('plugin:menu|new', { kind: 'MenuItem', options: { id: 'b', text: 'B' } });
      const [s] = await I.invoke('plugin:menu|new', { kind: 'Submenu', options: { id: 's', text: 'S', items: [{ id: 'c', text: 'C' }] } });
      await I.invoke('plugin:menu|set_as_window_menu', { rid: m });
      const steps = [
        ['append', { rid: m, kind: 'Menu', items: [[b, 'MenuItem']] }],
        ['prepend', { rid: m, kind: 'Menu', items: [{ id: 'p', text: 'P' }] }],
        ['insert', { rid: m, kind: 'Menu', items: [[s, 'Submenu']], position: 2 }],
        ['append', { rid: s, kind: 'Submenu', items: { id: 'd', text: 'D', checked: true } }],
        ['remove', { rid: m, kind: 'Menu', item: [b, 'MenuItem'] }],
        ['remove_at', { rid: m, kind: 'Menu', position: 0 }],
        ['remove_at', { rid: m, kind: 'Menu', position: 9 }],
        ['get', { rid: m, kind: 'Menu', id: 'd' }],
        ['get', { rid: m, kind: 'Menu', id: 'zz' }],
        ['append', { rid: m, kind: 'Bogus', items: [] }],
        ['append', { rid: m, kind: 'Submenu', items: [] }],
        ['append', { rid: m, kind: 'Menu', items: [[b, 'Bogus']] }],
        ['append', { rid: m, kind: 'Menu', items: [{ id: 'x', text: 'X' }, [s, 'MenuItem']] }],
        ['insert', { rid: m, kind: 'Menu', items: [{ id: 'x', text: 'X' }], position: 7 }],
        ['append', { rid: s, kind: 'Submenu', items: [[s, 'Submenu']] }],
        ['append', { rid: s, kind: 'Submenu', items: [[m, 'Menu']] }],
        ['remove', { rid: m, kind: 'Menu', item: [b, 'MenuItem'] }],
        ['append', { rid: b, kind: 'MenuItem', items: [] }],
        ['append', { rid: 999999, kind: 'Menu', items: [] }],
        ['new', { kind: 'Predefined', options: { item: 'Bogus' } }],
        ['set_as_windows_menu_for_nsapp', { rid: 999999 }],
        ['set_as_help_menu_for_nsapp', { rid: 999999 }],
        ['set_as_help_menu_for_nsapp', { rid: s }],
      ];
      const results = [];
      for (const [cmd, args] of steps) {
        const result = await call(cmd, args);
        await sleep(150);
        results.push({ cmd, ok: result.ok, value: result.value, render: await render(m, 'Menu') });
      }
      await report({ results, ids: { m, b, s } });
    )");
    Json result = report(0);
    const Json& ids = result["ids"];
    const auto rid = [&](const char* name) { return ids[name].get<int>(); };
    const std::string b_rid = std::to_string(rid("b")), s_rid = std::to_string(rid("s"));
    (void)s_rid;
    // One row per step, in the same order. `value` is JSON text for a success and the exact error
    // text for a failure. Trace of the renders: a → a,b → p,a,b → p,a,s[c],b → p,a,s[c,d],b →
    // p,a,s[c,d] → a,s[c,d]. After that the state stays put.
    static const struct {
        bool ok;
        const char* value;  // JSON, or the error text
        const char* render;
    } cases[] = {
        {true, "null", "a,b"},
        {true, "null", "p,a,b"},
        {true, "null", "p,a,s[c],b"},
        {true, "null", "p,a,s[c,d],b"},
        {true, "null", "p,a,s[c,d]"},
        {true, "[\"p\",\"MenuItem\"]", "a,s[c,d]"},
        {true, "null", "a,s[c,d]"},
        {true, "[\"d\",\"Check\"]", "a,s[c,d]"},
        {true, "null", "a,s[c,d]"},
        {false, "invalid args `kind` for command `append`: unknown menu item kind `Bogus`",
         "a,s[c,d]"},
        {false, "MENU_NOT_SUBMENU", "a,s[c,d]"},
        {false, "invalid args `items` for command `append`: unknown menu item kind `Bogus`",
         "a,s[c,d]"},
        {false, "S_NOT_MENUITEM", "a,s[c,d]"},
        {false, "position 7 is out of range for a menu of 2 items", "a,s[c,d]"},
        {false, "submenu `s` cannot be added into itself or into one of its own submenus",
         "a,s[c,d]"},
        {false, "menu `m` is a Menu and cannot be an item of another menu", "a,s[c,d]"},
        {false, "item `b` is not in this menu", "a,s[c,d]"},
        {false, "a MenuItem holds no items", "a,s[c,d]"},
        {false, "no resource with id 999999", "a,s[c,d]"},
        {false, "invalid args `options` for command `new`: unknown predefined item `Bogus`",
         "a,s[c,d]"},
        {false, "no resource with id 999999", "a,s[c,d]"},
        {false, "no resource with id 999999", "a,s[c,d]"},
        {true, "null", "a,s[c,d]"},
    };
    const Json& results = result["results"];
    ASSERT_EQ(results.size(), std::size(cases)) << result.dump();
    std::vector<std::string> renders;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const Json& got = results[i];
        EXPECT_EQ(got["ok"], c.ok) << i << ": " << got.dump();
        std::string expected = c.value;
        // These two error texts include a resource id that is known only from this run's report,
        // so they are built from the reported ids.
        if (expected == "MENU_NOT_SUBMENU")
            expected = "resource id " + std::to_string(rid("m")) + " is a Menu, not a Submenu";
        if (expected == "S_NOT_MENUITEM")
            expected = "resource id " + std::to_string(rid("s")) + " is a Submenu, not a MenuItem";
        if (c.ok) {
            Json value = got["value"];
            // Item descriptions carry a rid first; the rest is checked here.
            if (value.is_array()) {
                EXPECT_TRUE(value[0].is_number()) << i;
                value.erase(0);
            }
            EXPECT_EQ(value, Json::parse(expected)) << i;
        } else {
            EXPECT_EQ(got["value"], expected) << i;
        }
        EXPECT_EQ(got["render"], c.render) << i;
        // The distinct states, in order, are those the native bar should have been traced through.
        if (renders.empty() || renders.back() != c.render) renders.push_back(c.render);
    }
    // The native bar went through the same states, and through no other.
    ASSERT_TRUE(wait_until(
        [&] { return m_program->output().find("menu bar main: a,s[c,d]\n") != std::string::npos; },
        kPatienceMs));
    std::vector<std::string> traced = traced_bars("main");
    // "a" is the bar as set_as_window_menu first showed it, before any step ran. It has no row in
    // the cases.
    std::erase(traced, "a");  // the bar as first set
    // Equality means the native bar passed through exactly the render states: none skipped and no
    // extra ones from refused calls.
    EXPECT_EQ(traced, renders) << m_program->output();
    EXPECT_EQ(end_program(), 0);
}

// At scale factor 2, so the icon is painted at twice the menus' 16 logical pixels. The bar is
// built after the page closed the first image: the item shows its own copy of the pixels.
TEST_F(MenuGuiTest, IconItemShowsItsImageWhichSetIconReplacesOrRemoves) {
    // Paint starts with the blue 48×24 image, which the page closes before the bar is shown.
    // set_icon then goes through null, red, blue (already closed) and bar (the wrong kind). That
    // gives two successes and two refusals.
    start_program(R"(
      const solid = (w, h, px) => Array.from({ length: w * h }, () => px).flat();
      const image = (w, h, px) => I.invoke('plugin:image|new', { rgba: solid(w, h, px), width: w, height: h });
      const red = await image(16, 16, [255, 0, 0, 255]);
      const blue = await image(48, 24, [0, 0, 255, 255]);
      const [bar] = await I.invoke('plugin:menu|new', { kind: 'Menu', options: { items: [{ id: 'tools', text: 'Tools',
        items: [{ id: 'paint', text: 'Paint', icon: blue, accelerator: 'Ctrl+P' }] }] } });
      const [paint] = await I.invoke('plugin:menu|get', { rid: bar, kind: 'Menu', id: 'paint' });
      await I.invoke('plugin:resources|close', { rid: blue });
      const before = innerHeight;
      await I.invoke('plugin:menu|set_as_window_menu', { rid: bar });
      for (let i = 0; i < 100 && innerHeight === before; i++) await sleep(50);
      const after = innerHeight;
      const results = [];
      for (const icon of [null, red, blue, bar]) {
        await sleep(150);
        results.push(await outcome('plugin:menu|set_icon', { rid: paint, kind: 'Icon', icon }));
      }
      await report({ before, after, results, blue, bar });
    )",
                  {{"GDK_SCALE", "2"}});
    // The rids of blue and bar go into the expected error texts.
    Json result = report(0);
    const std::string blue = std::to_string(result["blue"].get<int>()),
                      bar = std::to_string(result["bar"].get<int>());
    const Json expected = {
        {{"cmd", "plugin:menu|set_icon"}, {"ok", true}, {"value", nullptr}},
        {{"cmd", "plugin:menu|set_icon"}, {"ok", true}, {"value", nullptr}},
        {{"cmd", "plugin:menu|set_icon"}, {"ok", false}, {"value", "no resource with id " + blue}},
        {{"cmd", "plugin:menu|set_icon"},
         {"ok", false},
         {"value", "resource " + bar + " is of kind `menu item`, not `image`"}},
    };
    // At scale 2 the 16 logical pixels become 32 device pixels. 48×24 fits as 32×16, red 16×16 as
    // 32×32, and null removes the icon.
    EXPECT_EQ(result["results"], expected);
    // Device pixels: 48 x 24 fitted into 32 x 32 keeps its shape; the refused calls changed
    // nothing.
    const std::vector<std::string> states = {"tools[paint<icon 32x16>]", "tools[paint]",
                                             "tools[paint<icon 32x32>]"};
    // The traced states must match exactly. The two refused set_icon calls would otherwise have
    // added or repeated a state.
    EXPECT_TRUE(wait_until([&] { return traced_bars("main") == states; }, kPatienceMs))
        << m_program->output();

    // On screen: the opened submenu shows the red icon.
    click_first_bar_item(main_window(), result, /*open_submenu=*/true);
    std::vector<X11Probe::Rect> popups;
    ASSERT_TRUE(wait_until([&] { return !(popups = m_x11->popups()).empty(); }, kPatienceMs));
    // Samples every second pixel of at most the top-left 120×80 of the popup, up to 60×40 = 2400
    // reads, looking for pure red in RGB form.
    const auto has_red = [&] {
        for (int y = 0; y < std::min(popups[0].height, 80); y += 2) {
            for (int x = 0; x < std::min(popups[0].width, 120); x += 2) {
                if (m_x11->pixel(popups[0].id, x, y) == 0xff0000u) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(wait_until(has_red, kPatienceMs));
    // Escape closes the open submenu before the program is ended.
    m_x11->press_keys({"Escape"});
    EXPECT_EQ(end_program(), 0);
}

}  // namespace
}  // namespace tc::testing
