// Pages' dialogs and print requests end to end: the real program under a private Xvfb with a
// window manager and real WebKitGTK, the hosted pages on 127.0.0.1 with frames of another site
// on 127.0.0.2, the user's clicks and keys through the X server. What the user sees is read
// back from the test build's dialog trace.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/common/child_process.h"
#include "tests/gui/loopback_server.h"
#include "tests/gui/program_fixture.h"
#include "tests/gui/x11_probe.h"

namespace tc::testing {
namespace {

constexpr int kPatienceMs = 60000;
// "Within a couple of seconds", with a wide margin for a loaded machine.
constexpr int kEndMs = 10000;

HttpReply html(const std::string& body) {
    return HttpReply{200, "text/html; charset=utf-8", {}, body};
}

// A page (or frame) that is one big button; a click runs `on_click`.
std::string button_page(const std::string& on_click, const std::string& script = "") {
    return R"(<body style="margin:0"><button style="width:400px;height:300px">Go</button>
      <script>
        const report = (text) => fetch('/report', { method: 'POST', body: String(text) });
        document.querySelector('button').addEventListener('click', () => {)" +
           on_click + "});" + script + "</script></body>";
}

std::string frame_of(const LoopbackServer& server, const std::string& path) {
    return "<body style=\"margin:0\"><iframe src=\"" + server.origin() + path +
           "\" style=\"border:0;width:400px;height:300px\"></iframe></body>";
}

class PageDialogs : public DesktopFixture<> {
protected:
    PageDialogs() : DesktopFixture("tc-dialogs") {}

    // Starts the program on `page` of the hosted server; answers the main window once the
    // server saw `loaded` asked for (the page itself, or its frame on another server).
    WindowFacts start_program(const std::string& page, LoopbackServer* frame_server = nullptr,
                              const std::string& loaded = "/page.html") {
        m_server.serve("/page.html", html(page));
        m_program = std::make_unique<ChildProcess>(
            std::vector<std::string>{TC_PROGRAM},
            ChildOptions{.environment = {{"TALLOWCREST_TEST_DISTRIBUTION_URL",
                                          m_server.origin() + "/page.html"},
                                         {"TALLOWCREST_TEST_TRACE_DIALOGS", "1"},
                                         {"TALLOWCREST_TEST_TRACE_RUN_EVENTS", "1"},
                                         {"HOME", (m_dir / "home").string()},
                                         {"XDG_CONFIG_HOME", (m_dir / "config").string()},
                                         {"XDG_DATA_HOME", (m_dir / "data").string()},
                                         {"XDG_CACHE_HOME", (m_dir / "cache").string()},
                                         {"DISPLAY", m_display}},
                         .merge_output = true});
        auto window = m_x11->wait_for_window("TallowCrest", kPatienceMs);
        EXPECT_TRUE(window) << m_program->output();
        LoopbackServer& server = frame_server ? *frame_server : m_server;
        EXPECT_TRUE(wait_until(
            [&] {
                auto paths = server.requested_paths();
                return std::find(paths.begin(), paths.end(), loaded) != paths.end();
            },
            kPatienceMs));
        // The document has run its first scripts.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return window.value_or(WindowFacts{});
    }

    bool output_has(const std::string& text, int timeout_ms = kPatienceMs) {
        return wait_until([&] { return m_program->output().find(text) != std::string::npos; },
                          timeout_ms);
    }

    std::size_t count_of(const std::string& text) {
        const std::string output = m_program->output();
        std::size_t count = 0;
        for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
            ++count;
        return count;
    }

    // The process ended by itself within the bound, the orderly way: exit code 0 after the
    // exit event.
    void expect_orderly_end() {
        EXPECT_EQ(m_program->wait(kEndMs), std::optional<int>(0)) << m_program->output();
        EXPECT_NE(m_program->output().find("run event: exit\n"), std::string::npos)
            << m_program->output();
    }

    LoopbackServer m_server;
};

TEST_F(PageDialogs, AFramesPrintLoopShowsNoDialogAndTheSessionEndsAtOnce) {
    LoopbackServer other("127.0.0.2");
    other.serve("/frame.html", html("<script>setInterval(() => print(), 200);</script>"));
    start_program(frame_of(other, "/frame.html"), &other, "/frame.html");

    ASSERT_TRUE(output_has("print refused: a frame of " + other.origin() +
                           " asked without a user action\n"))
        << m_program->output();
    ASSERT_TRUE(output_has("dialog main refused: print\n")) << m_program->output();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(m_program->output().find("dialog main shown"), std::string::npos)
        << m_program->output();
    EXPECT_FALSE(m_x11->window_exists("Print"));
    kill(m_program->pid(), SIGTERM);
    expect_orderly_end();
}

// The hosted page's own print button: one dialog per click, and none forced on the user while
// one is open or right after they closed it.
TEST_F(PageDialogs, APagePrintsAfterAClickButNotAgainRightAfterTheDialogClosed) {
    const auto window = start_program(
        button_page("print(); if (!self.again) self.again = setInterval(print, 300);"));
    m_x11->click(window.id, 200, 150);
    ASSERT_TRUE(output_has("dialog main shown: print “Print”\n")) << m_program->output();
    ASSERT_TRUE(m_x11->wait_for_window("Print", kPatienceMs));
    m_x11->press_keys({"Escape"});
    ASSERT_TRUE(output_has("print refused: " + m_server.origin() +
                           " asked again right after the print dialog was closed\n"))
        << m_program->output();
    EXPECT_EQ(count_of("dialog main shown: print"), 1u) << m_program->output();

    // A new click prints again.
    ASSERT_TRUE(wait_until([&] { return !m_x11->window_exists("Print"); }, kPatienceMs));
    m_x11->click(window.id, 200, 150);
    ASSERT_TRUE(wait_until([&] { return count_of("dialog main shown: print") == 2; }, kPatienceMs))
        << m_program->output();
    ASSERT_TRUE(m_x11->wait_for_window("Print", kPatienceMs));
    kill(m_program->pid(), SIGTERM);
    expect_orderly_end();
}

TEST_F(PageDialogs, AFramesPromptIsRefusedWithoutAUserActionAndNamesItsSiteAfterOne) {
    LoopbackServer other("127.0.0.2");
    other.serve("/frame.html",
                html(button_page("report(prompt('Your session has expired. Enter your password'));",
                                 "prompt('Your session has expired. Enter your password');")));
    const auto window = start_program(frame_of(other, "/frame.html"), &other, "/frame.html");

    ASSERT_TRUE(output_has("dialog refused: a frame of " + other.origin() +
                           " asked for prompt without a user action\n"))
        << m_program->output();
    EXPECT_EQ(m_program->output().find("dialog main shown"), std::string::npos)
        << m_program->output();

    // The user clicks the frame's button: its prompt names the frame's site, never the hosted
    // one, and the answer goes back to the frame.
    m_x11->click(window.id, 200, 150);
    const std::string title = other.origin() + " says";
    ASSERT_TRUE(output_has("dialog main shown: prompt “" + title + "”\n")) << m_program->output();
    ASSERT_TRUE(m_x11->wait_for_window(title, kPatienceMs));
    for (const char* key : {"s", "e", "c", "r", "e", "t", "Return"}) m_x11->press_keys({key});
    ASSERT_TRUE(other.wait_for_reports(1, kPatienceMs)) << m_program->output();
    EXPECT_EQ(other.reports(), std::vector<std::string>{"secret"});
    EXPECT_TRUE(output_has("dialog main closed: prompt “" + title + "”\n"));
    kill(m_program->pid(), SIGTERM);
    expect_orderly_end();
}

// The top document's alerts are shown, titled with its site; a page that keeps reopening them
// as soon as they close is stopped after a few.
TEST_F(PageDialogs, TheTopPagesAlertNamesItsSiteAndADialogLoopIsStopped) {
    start_program(R"(<script>
      addEventListener('load', () => {
        for (let i = 0; i < 8; ++i) alert('again ' + i);
        fetch('/report', { method: 'POST', body: 'done' });
      });</script>)");
    const std::string shown = "dialog main shown: alert “" + m_server.origin() + " says”\n";
    for (std::size_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(wait_until([&] { return count_of(shown) == i; }, kPatienceMs))
            << m_program->output();
        ASSERT_TRUE(m_x11->wait_for_window(m_server.origin() + " says", kPatienceMs));
        m_x11->press_keys({"Escape"});
    }
    ASSERT_TRUE(m_server.wait_for_reports(1, kPatienceMs)) << m_program->output();
    EXPECT_EQ(count_of(shown), 3u) << m_program->output();
    EXPECT_TRUE(output_has("dialog refused: the page at " + m_server.origin() +
                           " opens dialogs in a loop; it gets no more until it is left\n"));
    kill(m_program->pid(), SIGTERM);
    expect_orderly_end();
}

// Whatever dialog the user opened, the session's end and the window's close box end the
// program at once, the usual way.
struct OpenDialog {
    const char* name;
    const char* on_click;
    const char* title;  // the dialog's window; "" for the page's own site
    const char* road;   // SIGTERM, SIGHUP or close
};

void PrintTo(const OpenDialog& dialog, std::ostream* out) { *out << dialog.name; }

class DialogAtTheEnd : public PageDialogs, public ::testing::WithParamInterface<OpenDialog> {};

TEST_P(DialogAtTheEnd, EndsTheProgramAtOnce) {
    const OpenDialog& c = GetParam();
    const auto window = start_program(
        std::string(
            R"(<body style="margin:0"><input type="file" style="display:block;width:400px;height:300px">
          <button style="display:block;width:400px;height:300px">Go</button><script>
          document.querySelector('button').addEventListener('click', () => {)") +
        c.on_click + "});</script></body>");
    // The button is below the file input.
    const bool file = std::string(c.name).rfind("file", 0) == 0;
    m_x11->click(window.id, 200, file ? 150 : 450);
    const std::string title = *c.title ? c.title : m_server.origin() + " says";
    ASSERT_TRUE(m_x11->wait_for_window(title, kPatienceMs))
        << ::testing::PrintToString(m_x11->top_level_titles());
    const std::string road = c.road;
    if (road == "close") {
        m_x11->request_close(window.id);
    } else {
        kill(m_program->pid(), road == "SIGHUP" ? SIGHUP : SIGTERM);
    }
    expect_orderly_end();
}

INSTANTIATE_TEST_SUITE_P(
    PageDialogs, DialogAtTheEnd,
    ::testing::Values(OpenDialog{"print_sigterm", "print();", "Print", "SIGTERM"},
                      OpenDialog{"print_close", "print();", "Print", "close"},
                      OpenDialog{"alert_sighup", "alert('hi');", "", "SIGHUP"},
                      OpenDialog{"confirm_close", "confirm('sure?');", "", "close"},
                      OpenDialog{"file_sigterm", "", "Select File", "SIGTERM"},
                      OpenDialog{"file_close", "", "Select File", "close"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tc::testing
