// The origin strip end to end: the program under a private Xvfb with a window manager (for
// keyboard focus) and real WebKitGTK, the hosted app on 127.0.0.1 and another site on
// 127.0.0.2, a plain link followed by a real click, Alt+Left and the strip's own button typed
// and clicked through the X server. The strip is read back through the test build's trace.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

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

class OriginStripTest : public ProgramFixture<> {
protected:
    OriginStripTest() : ProgramFixture("tc-strip") {}

    void SetUp() override {
        ProgramFixture::SetUp();
        m_window_manager = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/openbox"},
            ChildOptions{.environment = {{"DISPLAY", m_display}}, .merge_output = true});
        m_x11 = std::make_unique<X11Probe>(m_display);
        ASSERT_TRUE(m_x11->connected());
    }

    void TearDown() override {
        m_program.reset();
        m_x11.reset();
        m_window_manager.reset();
        ProgramFixture::TearDown();
    }

    void start_program(const std::string& url) {
        m_program = std::make_unique<ChildProcess>(
            std::vector<std::string>{TC_PROGRAM},
            ChildOptions{.environment = {{"TALLOWCREST_TEST_DISTRIBUTION_URL", url},
                                         {"TALLOWCREST_TEST_TRACE_ORIGIN_STRIP", "1"},
                                         {"XDG_DATA_HOME", (m_dir / "data").string()},
                                         {"DISPLAY", m_display}},
                         .merge_output = true});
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

    std::unique_ptr<ChildProcess> m_window_manager;
    std::unique_ptr<X11Probe> m_x11;
};

TEST_F(OriginStripTest, AnotherSitesDocumentGetsTheStripUntilTheHostedOriginIsBack) {
    LoopbackServer local;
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
    start_program(local.origin() + "/index.html");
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

    kill(m_program->pid(), SIGTERM);
    EXPECT_EQ(m_program->wait(kPatienceMs), 0);
}

}  // namespace
}  // namespace tc::testing
