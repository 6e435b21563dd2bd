// The program's window and its roads out, seen from outside: the program runs as a child
// process on an Xvfb server of its own (so tests can run side by side) with real WebKitGTK,
// the page comes from a loopback HTTP server on 127.0.0.1, and the window is found and
// closed through the X server like a user would. The real program takes every road it can
// be led down from outside; a build with test seams takes the ones only a seam provokes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <thread>

#include "tests/common/child_process.h"
#include "tests/gui/loopback_server.h"
#include "tests/gui/program_fixture.h"
#include "tests/gui/x11_probe.h"

namespace tc::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kPatienceMs = 60000;
// The served page paints itself in this colour, so pixels show that it was rendered.
constexpr std::uint32_t kPageColour = 0x2A6FD1;

// Each of `lines` occurs in `log`, in this order.
void expect_in_order(const std::string& log, std::initializer_list<const char*> lines) {
    std::size_t previous = 0;
    for (const char* line : lines) {
        const auto at = log.find(line, previous);
        EXPECT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        if (at == std::string::npos) return;
        previous = at + 1;
    }
}

class ShellWindowTest : public ProgramFixture<> {
protected:
    ShellWindowTest() : ProgramFixture("tc-gui") {}

    void SetUp() override {
        ProgramFixture::SetUp();
        m_server.serve(
            "/",
            HttpReply{200,
                      "text/html",
                      {},
                      "<!doctype html><html><head><title>hosted</title></head>"
                      "<body style=\"margin:0;background:#2a6fd1;height:100vh\"></body></html>"});

        m_x11 = std::make_unique<X11Probe>(m_display);
        ASSERT_TRUE(m_x11->connected());
    }

    void TearDown() override {
        m_program.reset();
        m_x11.reset();
        ProgramFixture::TearDown();
    }

    // `program` is TC_PROGRAM (the real one) or TC_SEAM_PROGRAM (with test seams).
    void start_program(const char* program, const ChildEnvironment& extra = {}) {
        ChildOptions options{
            .environment = {{"TALLOWCREST_TEST_DISTRIBUTION_URL", m_server.origin() + "/"},
                            {"TALLOWCREST_TEST_TRACE_RUN_EVENTS", "1"},
                            {"XDG_DATA_HOME", (m_dir / "data").string()},
                            {"DISPLAY", m_display}},
            .merge_output = true};
        options.environment.insert(options.environment.end(), extra.begin(), extra.end());
        m_program = std::make_unique<ChildProcess>(std::vector<std::string>{program}, options);
    }

    // Waits for "main" with the served page painted in it.
    WindowFacts wait_for_main_window() {
        auto window = m_x11->wait_for_window("TallowCrest", kPatienceMs);
        EXPECT_TRUE(window) << m_program->output();
        if (!window) return {};
        EXPECT_TRUE(wait_until(
            [&] {
                return m_x11->pixel(window->id, window->width / 2, window->height / 2) ==
                       kPageColour;
            },
            kPatienceMs))
            << "the served page was not painted";
        return *window;
    }

    bool requested(const std::string& path) {
        const auto paths = m_server.requested_paths();
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    }

    LoopbackServer m_server;
    std::unique_ptr<X11Probe> m_x11;
};

TEST_F(ShellWindowTest, OpensMainOnTheHostedPageAndClosingItExitsWithZeroAfterTheExitEvent) {
    start_program(TC_PROGRAM);
    WindowFacts window = wait_for_main_window();
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 800);
    EXPECT_EQ(window.min_width, 900);
    EXPECT_EQ(window.min_height, 600);
    EXPECT_TRUE(requested("/"));
    // The web view keeps its data under the identifier's folder in the user's data directory.
    EXPECT_TRUE(wait_until([&] { return !fs::is_empty(m_dir / "data"); }, 10000));

    m_x11->request_close(window.id);
    EXPECT_EQ(m_program->wait(kPatienceMs), 0);
    expect_in_order(m_program->output(), {"run event: exit requested", "run event: exit\n"});
}

// A click is a user's gesture, so the engine's own pop-up blocker lets both requests through
// to the window layer, which must refuse them.
TEST_F(ShellWindowTest, NewWindowRequestsOpenNothingWhileTheWindowItselfNavigates) {
    constexpr std::uint32_t kOpenerColour = 0xD12A6F;
    m_server.serve("/",
                   HttpReply{200,
                             "text/html",
                             {},
                             "<!doctype html><html><head><title>opener</title></head>"
                             "<body style=\"margin:0;background:#d12a6f;height:100vh\"><script>"
                             "addEventListener('click', () => {"
                             "  window.open('/opened-by-script');"
                             "  const link = document.createElement('a');"
                             "  link.href = '/opened-by-link'; link.target = '_blank';"
                             "  document.body.appendChild(link); link.click();"
                             "  setTimeout(() => { location.href = '/second'; }, 300);"
                             "});</script></body></html>"});
    m_server.serve(
        "/second",
        HttpReply{200,
                  "text/html",
                  {},
                  "<!doctype html><html><head><title>second</title></head>"
                  "<body style=\"margin:0;background:#2a6fd1;height:100vh\"></body></html>"});
    start_program(TC_PROGRAM);
    auto window = m_x11->wait_for_window("TallowCrest", kPatienceMs);
    ASSERT_TRUE(window) << m_program->output();
    const auto colour = [&] {
        return m_x11->pixel(window->id, window->width / 2, window->height / 2);
    };
    ASSERT_TRUE(wait_until([&] { return colour() == kOpenerColour; }, kPatienceMs));
    m_x11->click(window->id, window->width / 2, window->height / 2);
    // /second painted in this window: the navigation was allowed.
    EXPECT_TRUE(wait_until([&] { return colour() == kPageColour; }, kPatienceMs))
        << m_program->output();
    // A window opened by mistake would have fetched its page by now.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    EXPECT_TRUE(requested("/second"));
    EXPECT_FALSE(requested("/opened-by-script"));
    EXPECT_FALSE(requested("/opened-by-link"));
    EXPECT_EQ(m_x11->top_level_titles(), std::vector<std::string>{"TallowCrest"});
    kill(m_program->pid(), SIGTERM);
    EXPECT_EQ(m_program->wait(kPatienceMs), 0);
}

TEST_F(ShellWindowTest, SessionEndBySignalRunsTheExitEventAndExitsWithZero) {
    for (int signal : {SIGTERM, SIGHUP}) {
        start_program(TC_PROGRAM);
        wait_for_main_window();
        kill(m_program->pid(), signal);
        EXPECT_EQ(m_program->wait(kPatienceMs), 0) << "signal " << signal;
        const std::string log = m_program->output();
        EXPECT_NE(log.find("run event: exit\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("run event: exit requested"), std::string::npos) << log;
    }
}

// The listener as the event group records it, without a page script; a real page that
// listens is the bridge end-to-end test's.
TEST_F(ShellWindowTest, AListenerForCloseRequestedKeepsTheWindowOpen) {
    start_program(TC_SEAM_PROGRAM, {{"SHELL_TEST_APP_CLOSE_LISTENER", "1"}});
    WindowFacts window = wait_for_main_window();
    m_x11->request_close(window.id);
    // The close request is handled at once; give the loop time to act on it wrongly.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(m_program->running());
    EXPECT_TRUE(m_x11->window_exists("TallowCrest"));
    kill(m_program->pid(), SIGTERM);
    EXPECT_EQ(m_program->wait(kPatienceMs), 0);
}

TEST_F(ShellWindowTest, AnExitAskedWithACodeEndsWithTheFirstCode) {
    start_program(TC_SEAM_PROGRAM, {{"SHELL_TEST_APP_EXIT_WITH", "3"}});
    EXPECT_EQ(m_program->wait(kPatienceMs), 3);
    // Asked from the main thread during set-up, yet handled through the queue: after ready.
    expect_in_order(m_program->output(),
                    {"run event: ready", "run event: exit requested", "run event: exit\n"});
}

TEST_F(ShellWindowTest, AStopInALoopCallbackReportsOnceAndExitsWith101WithoutTheExitEvent) {
    start_program(TC_SEAM_PROGRAM, {{"SHELL_TEST_APP_STOP_ON_CLOSE", "1"}});
    WindowFacts window = wait_for_main_window();
    m_x11->request_close(window.id);
    EXPECT_EQ(m_program->wait(kPatienceMs), 101);
    const std::string log = m_program->output();
    EXPECT_EQ(count_of(log, "panicked at"), 1u) << log;
    EXPECT_NE(log.find("test stop in a loop callback"), std::string::npos);
    EXPECT_EQ(log.find("run event: exit"), std::string::npos) << log;
}

TEST_F(ShellWindowTest, AStopInAWebviewCallbackAbortsWithoutUnwinding) {
    start_program(TC_SEAM_PROGRAM, {{"SHELL_TEST_APP_STOP_ON_PAGE_LOAD", "1"}});
    EXPECT_EQ(m_program->wait(kPatienceMs), std::nullopt);  // ended by a signal, no exit code
    EXPECT_FALSE(m_program->running());
    EXPECT_EQ(m_program->signal(), SIGABRT);
    const std::string log = m_program->output();
    EXPECT_NE(log.find("test stop in a web view callback"), std::string::npos) << log;
    EXPECT_NE(log.find("thread caused non-unwinding panic. aborting."), std::string::npos) << log;
    EXPECT_EQ(log.find("run event: exit"), std::string::npos) << log;
}

TEST_F(ShellWindowTest, MissingWebviewRuntimeShowsTheDialogThenStopsWith101) {
    start_program(TC_PROGRAM, {{"TALLOWCREST_TEST_WEBVIEW_RUNTIME_MISSING", "1"}});
    auto dialog = m_x11->wait_for_window("Error", kPatienceMs);
    ASSERT_TRUE(dialog) << m_program->output();
    EXPECT_FALSE(m_x11->window_exists("TallowCrest"));
    EXPECT_TRUE(m_program->running());
    m_x11->request_close(dialog->id);
    EXPECT_EQ(m_program->wait(kPatienceMs), 101);
    const std::string log = m_program->output();
    EXPECT_NE(log.find("Failed to setup app: runtime error: Could not find the webview runtime, "
                       "make sure it is installed\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("run event: ready"), std::string::npos);
    EXPECT_EQ(log.find("run event: exit"), std::string::npos);
    EXPECT_FALSE(requested("/"));
}

}  // namespace
}  // namespace tc::testing
